// Constructors, destructors and list operations of the schema classes. The
// constructors live here, in the library, so every text member starts on
// this module's empty block whoever creates the object.
#include <vector>

#include "MarkupInternal.h"
#include "markup/P3DO.h"
#include "markup/PCatalog.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"

using markup::deleteAll;

// ------------------------------------------------------ the shared parts
markup::PNamed::PNamed() = default;
markup::PNamed::~PNamed() = default;
markup::PSourced::PSourced() = default;
markup::PSourced::~PSourced() = default;
markup::PTypedSource::PTypedSource() = default;
markup::PTypedSource::~PTypedSource() = default;
markup::PDescribed::PDescribed() = default;
markup::PDescribed::~PDescribed() = default;
markup::PDocument::PDocument() = default;
markup::PDocument::~PDocument() = default;
markup::PTracking::PTracking() = default;
markup::PTracking::~PTracking() = default;
markup::PTrackedObject::PTrackedObject() = default;
// The list holds raw pointers, which the array does not free itself, so the channels have to be
// deleted here.
markup::PTrackedObject::~PTrackedObject() {
    removeAll();
}
void markup::PTrackedObject::removeAll() {
    deleteAll(m_positionList);
}

// ------------------------------------------------------------------ P3DO
P3DO::PPositioning::PPositioning() = default;
// Inside a P3DO this runs after P3DO::removeAll has already been through the same list. The second
// pass is harmless only because deleteAll leaves a list without its deleted pointers, which any
// change to deleteAll must keep.
P3DO::PPositioning::~PPositioning() {
    deleteAll(m_positionList);
}
P3DO::PBlend::PBlend() = default;
P3DO::PBlend::~PBlend() = default;
P3DO::PSmoothing::PSmoothing() = default;
P3DO::PSmoothing::~PSmoothing() = default;
P3DO::P3DO() = default;
P3DO::~P3DO() {
    removeAll();
}

void P3DO::removeAll() {
    deleteAll(m_skeletonList);
    deleteAll(m_animationList);
    deleteAll(m_blendList);
    deleteAll(m_expressionList);
    // The positioning is a member held by value and outlives this call, so its destructor cannot
    // be relied on here and its channels are deleted through its list.
    deleteAll(*m_positioning.getPositionList());
}

// ---------------------------------------------------------------- PScene
PScene::PComponents::PComponents() = default;
PScene::PComponents::~PComponents() {
    removeAll();
}

void PScene::PComponents::removeAll() {
    deleteAll(m_cameraList);
    deleteAll(m_lightList);
    deleteAll(m_positionList);
    deleteAll(m_backgroundList);
}

PScene::PVideoInput::PFormat::PFormat() = default;
PScene::PVideoInput::PFormat::~PFormat() = default;
PScene::PView::PView() = default;
// Objects belong to their view. Deleting a view from the scene's list therefore deletes that
// view's objects too, and PScene::removeAll need not visit them.
PScene::PView::~PView() {
    deleteAll(m_objectList);
}
PScene::POutput::POutput() = default;
PScene::POutput::~POutput() = default;
PScene::PScene() = default;
PScene::~PScene() {
    removeAll();
}

void PScene::removeAll() {
    deleteAll(m_objectList);
    deleteAll(m_videoInputList);
    deleteAll(m_viewList);
    deleteAll(m_outputList);
    deleteAll(m_smileyList);
    // The components are embedded in the scene rather than listed, so they are emptied in place
    // and remain usable afterwards.
    m_components.removeAll();
}

// ----------------------------------------------------------- PSmoothings
PSmoothings::PSmoothing::PLevel::PLevel() = default;
PSmoothings::PSmoothing::PLevel::~PLevel() {
    delete[] m_factors;
}

// Hands out the level's own array, not a copy. The pointer is null when the count is 0, and it
// dangles after the next setFactors or once the level is destroyed, so callers must neither free
// nor keep it.
void PSmoothings::PSmoothing::PLevel::getFactors(float*& factors, int& count) {
    factors = m_factors;
    count = m_count;
}

// Stores a private copy of the factors and rebuilds the text form from it, so that array, count
// and text agree. A negative count, or a null array with a positive count, is treated as an empty
// list, which clears all three.
void PSmoothings::PSmoothing::PLevel::setFactors(float* factors, int count) {
    if (count < 0 || (count > 0 && factors == nullptr)) count = 0;
    // Copy first: the caller may hand back the level's own array.
    float* copy = count > 0 ? new float[static_cast<size_t>(count)] : nullptr;
    for (int i = 0; i < count; ++i) copy[i] = factors[i];
    // The old array may be the one passed in, so it can go only after the loop above has read it.
    delete[] m_factors;
    m_factors = copy;
    m_count = count;
    // "%lf" per factor, joined by ", ", in the C locale.
    std::string text;
    // The text is made from the stored floats, not from what the caller typed. Factors 0.5 and
    // 0.25 become "0.500000, 0.250000", and an empty list leaves an empty text.
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += markup::formatSixDecimals(copy[i]);
    }
    m_factorText = CStringA(text);
}

// Splits a comma-separated list and passes the numbers to the array overload, which also
// normalises the text. For "0.5, 0.25" the first comma is at index 3, so 0.5 is stored and " 0.25"
// remains; with no comma left, the remainder is trimmed and stored as the last of two values.
void PSmoothings::PSmoothing::PLevel::setFactors(CStringA textIn) {
    std::vector<float> values;
    std::string rest = textIn.str();
    size_t comma = rest.find(',');
    // A comma at the very start of the remainder ends the loop as well, so after an empty item the
    // remaining text is converted as a single piece.
    while (comma != std::string::npos && comma > 0) {
        values.push_back(markup::atofC(markup::trimmed(rest.substr(0, comma))));
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
    }
    std::string last = markup::trimmed(rest);
    // The check keeps a trailing comma from adding a value: "0.5," leaves an empty remainder and
    // gives one factor.
    if (!last.empty()) values.push_back(markup::atofC(last));
    // The vector may be passed directly because the overload copies it before returning. With no
    // values, null and 0 clear the level.
    setFactors(values.empty() ? nullptr : values.data(), static_cast<int>(values.size()));
}

PSmoothings::PSmoothing::PSmoothing() = default;
PSmoothings::PSmoothing::~PSmoothing() = default;
PSmoothings::PSmoothings() = default;
PSmoothings::~PSmoothings() {
    removeAll();
}

// Looks for an exact match on the level's value, not the nearest one. If several entries share the
// value, the first in the list wins; null entries are skipped, and null is returned when nothing
// matches. The table keeps ownership of the result.
PSmoothings::PSmoothing* PSmoothings::getSmoothing(int level) {
    for (INT_PTR i = 0; i < m_smoothingList.GetSize(); ++i) {
        PSmoothing* s = m_smoothingList[i];
        if (s && s->getLevel()->getValue() == level) return s;
    }
    return nullptr;
}

void PSmoothings::removeAll() {
    deleteAll(m_smoothingList);
}

// -------------------------------------------------------------- PSmileys
PSmileys::PDefinition::PEffects::PEffect::PEffect() = default;
PSmileys::PDefinition::PEffects::PEffect::~PEffect() = default;
PSmileys::PDefinition::PEffects::PEffects() = default;
PSmileys::PDefinition::PEffects::~PEffects() {
    removeAll();
}
void PSmileys::PDefinition::PEffects::removeAll() {
    deleteAll(m_effectList);
}
PSmileys::PDefinition::PObjects::PObjects() = default;
PSmileys::PDefinition::PObjects::~PObjects() {
    removeAll();
}
void PSmileys::PDefinition::PObjects::removeAll() {
    deleteAll(m_objectList);
}
PSmileys::PDefinition::PDefinition() = default;
PSmileys::PDefinition::~PDefinition() = default;  // the lists delete their entries
void PSmileys::PDefinition::removeAll() {}

PSmileys::PSmiley::PSetting::PSetting() = default;
PSmileys::PSmiley::PSetting::~PSetting() = default;
PSmileys::PSmiley::PControl::PTimeLine::PObjectControl::PObjectControl() = default;
PSmileys::PSmiley::PControl::PTimeLine::PObjectControl::~PObjectControl() = default;
PSmileys::PSmiley::PControl::PTimeLine::PTimeLine() = default;
// Each time line owns its object controls, so PControl::removeAll frees both layers by deleting
// the time lines alone.
PSmileys::PSmiley::PControl::PTimeLine::~PTimeLine() {
    deleteAll(m_objectControlList);
}
PSmileys::PSmiley::PControl::PControl() = default;
PSmileys::PSmiley::PControl::~PControl() {
    removeAll();
}
void PSmileys::PSmiley::PControl::removeAll() {
    deleteAll(m_timeLineList);
}
PSmileys::PSmiley::PDefinition::PAccessory::PSize::PSize() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PSize::~PSize() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PMode::PMode() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PMode::~PMode() = default;
PSmileys::PSmiley::PDefinition::PAccessory::POffset::POffset() = default;
PSmileys::PSmiley::PDefinition::PAccessory::POffset::~POffset() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PEffect::PEffect() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PEffect::~PEffect() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PNode::PNode() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PNode::~PNode() = default;
PSmileys::PSmiley::PDefinition::PAccessory::PAccessory() = default;
PSmileys::PSmiley::PDefinition::PAccessory::~PAccessory() {
    deleteAll(m_nodeList);
}
PSmileys::PSmiley::PDefinition::PDefinition() = default;
// Deleting an accessory runs its destructor, which in turn deletes its nodes.
PSmileys::PSmiley::PDefinition::~PDefinition() {
    deleteAll(m_accessoryList);
}
// A smiley whose mode is never set reports "TIMEBASED" rather than an empty text.
PSmileys::PSmiley::PSmiley() : m_mode("TIMEBASED") {}
PSmileys::PSmiley::~PSmiley() {
    deleteAll(m_settingList);
}
PSmileys::PSmileys() = default;
PSmileys::~PSmileys() {
    removeAll();
}

// The smiley must come from new, because the list takes it over and removeAll deletes it. Returns
// the index at which it was added.
int PSmileys::addPSmiley(PSmiley* smiley) {
    return static_cast<int>(m_smileyList.Add(smiley));
}
// Only takes the pointers out of the list. The smileys themselves are not deleted, so a caller
// that removes one becomes responsible for it and should fetch its pointer first.
void PSmileys::removePSmileyAt(int index, int count) {
    m_smileyList.RemoveAt(index, count);
}
void PSmileys::removeAll() {
    deleteAll(m_smileyList);
}

// -------------------------------------------------------------- PCatalog
PCatalog::PPackage::PFile::PFile() = default;
PCatalog::PPackage::PFile::~PFile() = default;
PCatalog::PPackage::PPackage() = default;
PCatalog::PPackage::~PPackage() {
    removeAll();
}

// Returns the first file with this id, or null when there is none. The package still owns the
// file, so the pointer lasts only until the package's removeAll.
PCatalog::PPackage::PFile* PCatalog::PPackage::getFile(int id) {
    for (INT_PTR i = 0; i < m_fileList.GetSize(); ++i)
        if (m_fileList[i] && m_fileList[i]->getID() == id) return m_fileList[i];
    return nullptr;
}

void PCatalog::PPackage::removeAll() {
    deleteAll(m_fileList);
}

PCatalog::PCatalog() = default;
PCatalog::~PCatalog() {
    removeAll();
}

PCatalog::PPackage* PCatalog::getPackage(int id) {
    for (INT_PTR i = 0; i < m_packageList.GetSize(); ++i)
        if (m_packageList[i] && m_packageList[i]->getID() == id) return m_packageList[i];
    return nullptr;
}

// Takes over the package, which must come from new, and returns its index in the list. Ids are not
// checked for duplicates, and getPackage finds the first of them.
int PCatalog::addPPackage(PPackage* package) {
    return static_cast<int>(m_packageList.Add(package));
}
// As with smileys, the package leaves the list without being deleted and is the caller's from then
// on.
void PCatalog::removePPackageAt(int index) {
    m_packageList.RemoveAt(index, 1);
}

void PCatalog::removeAll() {
    m_fileSelection.RemoveAll();  // it only borrowed files of the packages
    deleteAll(m_packageList);
}

// Collects the files of one type from one package, in list order. With file types 0, 1, 2, 3, 4,
// 0, 1, 2, asking for type 1 gives the second and seventh file. An unknown package gives an empty
// list, never null.
CArray<PCatalog::PPackage::PFile*, PCatalog::PPackage::PFile*>* PCatalog::getKVAObjectFileList(int packageId,
                                                                                               int type) {
    // The result is a single member reused by each call, so a list obtained earlier changes under
    // its holder with the next call. Its entries still belong to their package and must not be
    // deleted through it.
    m_fileSelection.RemoveAll();
    if (PPackage* p = getPackage(packageId)) {
        CArray<PPackage::PFile*, PPackage::PFile*>* files = p->getFileList();
        for (INT_PTR i = 0; i < files->GetSize(); ++i)
            if ((*files)[i] && (*files)[i]->getType() == type) m_fileSelection.Add((*files)[i]);
    }
    return &m_fileSelection;
}
