// CSmiley: construction, the build from the timeline, start, stop, destruction and
// the small public operations. The play modes are in SmileyTimed.cpp and
// SmileyManual.cpp, the accessories in SmileyAccessories.cpp.
#include "smiley/Smiley.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Unicode.h"
#include "dsound/SoundManager.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXObject.h"
#include "graphics/GFXViewManager.h"

namespace {
// Longest key setAccessoryKey takes, not counting the closing zero. The copy writes one byte more,
// so m_szKey has to hold 260.
constexpr size_t kMaxKey = 259;
constexpr double kDefaultFactor = 2.0;
}  // namespace

// An item owns its key frames but not what it shows: the accessory and the 3D object are let go by
// CSmiley's release methods, which have to run before the item is deleted.
CSmileyControlItem::~CSmileyControlItem() {
    removeAllKeyFrames();
}

void CSmileyControlItem::removeAllKeyFrames() {
    for (CSmileyKeyFrame* k : m_arrKeyFrames) delete k;
    m_arrKeyFrames.clear();
}

CSmiley::CSmiley(PScene* scene, GFXView* view, GFXObject* object, GFXViewManager* manager)
    : m_pScene(scene), m_pView(view), m_pObject(object), m_pViewManager(manager) {}

// releaseItems still works on the view, the tracked object and the view manager, so these have to
// outlive the smiley. Leaving the layer order matters because layOutTrackingRow of another smiley
// follows the pointers in that shared list.
CSmiley::~CSmiley() {
    deleteSound();
    releaseItems();
    removeFromLayerOrder();
}

CStringA CSmiley::getName() const {
    return m_pSmiley ? m_pSmiley->getName() : CStringA();
}

// Gives a definition only when it lists at least one accessory, so a caller such as
// addToLayerOrder can ask for entry 0 without looking at the size.
PSmileys::PSmiley::PDefinition* CSmiley::getDefinition() const {
    if (!m_pSmiley) return nullptr;
    PSmileys::PSmiley::PDefinition* def = m_pSmiley->getDefinition();
    return def && def->getAccessoryList()->GetSize() > 0 ? def : nullptr;
}

// The static cast checks nothing at run time; the test for type 2 is what makes it valid. Null
// also stands for a tracked object of another type.
GFX3DObject* CSmiley::tracked3DObject() const {
    return m_pObject && m_pObject->getType() == 2 ? static_cast<GFX3DObject*>(m_pObject) : nullptr;
}

int CSmiley::trackedStatusForAccessories() const {
    if (!m_pObject) return -2;
    GFX3DObject* o = tracked3DObject();
    return o ? o->get3DObjectStatus() : 0;
}

// ---- build ----------------------------------------------------------------

bool CSmiley::setPSmiley(PSmileys::PSmiley* definition) {
    // A null definition or an empty timeline changes nothing, and the result then tells whether a
    // definition from an earlier call is in place. Set the key before a build, because loading
    // animations and making accessories read m_szKey.
    if (!definition || definition->getControl()->getTimeLineList()->GetSize() == 0)
        return m_pSmiley != nullptr;
    m_pSmiley = definition;
    auto* timeLines = definition->getControl()->getTimeLineList();
    for (INT_PTR i = 0; i < timeLines->GetSize(); ++i) {
        auto* timeLine = timeLines->GetAt(i);
        if (!timeLine) continue;
        // Controls are handed on in timeline order, which is the order key frames reach an item.
        // interpolateWeight looks between neighbouring frames and so needs their times to ascend.
        const double t = static_cast<double>(timeLine->getTime());
        auto* controls = timeLine->getObjectControlList();
        for (INT_PTR j = 0; j < controls->GetSize(); ++j)
            if (controls->GetAt(j)) addControlItem(t, controls->GetAt(j));
    }
    return true;
}

CSmileyControlItem* CSmiley::findControlItem(const CStringA& name) const {
    const std::string n = name.str();
    for (CSmileyControlItem* item : m_items)
        if (item && dova::equalsNoCase(item->getName().str(), n)) return item;
    return nullptr;
}

void CSmiley::addControlItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control) {
    // One name means one item: the first control creates it, and a later one of that name,
    // whatever its type, only adds a key frame and moves the end. Blend controls at 0, 500 and
    // 1000 make one item with three key frames, start 0 and end 1000.
    if (CSmileyControlItem* item = findControlItem(control->getName())) {
        item->addKeyFrame(t, control->getWeight());
        item->setEnd(t);
        return;
    }
    switch (control->getType()) {
        case ITEM_ACCESSORY:
            createAccessoryItem(t, control);
            break;
        case ITEM_ANIMATION:
            createAnimationItem(t, control);
            break;
        case ITEM_BLEND:
            createBlendItem(t, control);
            break;
        default:
            break;  // camera, background and light controls make no item
    }
}

void CSmiley::createAccessoryItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control) {
    auto* item = new CSmileyControlItem(control->getType(), control->getName());
    item->setStart(t);
    item->setEnd(t + control->getDuration());
    item->setDuration(control->getDuration());
    // On success the set-up has put the item into m_items, which then owns it. A set-up method
    // must return false only while the item is not in the list, or this delete would leave a
    // dangling entry.
    if (!setUpAccessory(item)) delete item;
}

bool CSmiley::setUpAccessory(CSmileyControlItem* item) {
    PSmileys::PSmiley::PDefinition::PAccessory* a = findDefinitionAccessory(item->getName());
    if (!a) return false;
    // Set before the type is looked at, since the 3D and image set-ups do not store the definition
    // themselves.
    item->setDefinition(a);
    const std::string type = a->getType().str();
    if (type == "3DO") return setUp3DAccessory(item, a);
    if (type == "FLASH") return setUpFlashAccessory(item, a);
    if (type == "WAV") return setUpWaveAccessory(item, a);
    if (type == "IMAGE") return setUpImageAccessory(item, a);
    return false;
}

PSmileys::PSmiley::PDefinition::PAccessory* CSmiley::findDefinitionAccessory(const CStringA& name) const {
    if (!m_pSmiley) return nullptr;
    auto* list = m_pSmiley->getDefinition()->getAccessoryList();
    // An empty name stands for the first accessory. Otherwise the comparison is exact, unlike
    // findControlItem, which ignores case.
    if (name.IsEmpty()) return list->GetSize() > 0 ? list->GetAt(0) : nullptr;
    for (INT_PTR i = 0; i < list->GetSize(); ++i) {
        auto* a = list->GetAt(i);
        if (a && a->getName().str() == name.str()) return a;
    }
    return nullptr;
}

void CSmiley::createAnimationItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control) {
    auto* item = new CSmileyControlItem(ITEM_ANIMATION, control->getName());
    item->setStart(t);
    item->setEnd(t + control->getDuration());
    item->setDuration(control->getDuration());
    if (loadItemAnimation(item))
        m_items.push_back(item);
    else
        delete item;
}

bool CSmiley::loadItemAnimation(CSmileyControlItem* item) {
    GFX3DObject* o = tracked3DObject();
    if (!o || !m_pViewManager || !m_pView) return false;
    return m_pViewManager->loadAnimation(item->getName(), o, m_szKey[0] ? m_szKey : nullptr) != nullptr;
}

void CSmiley::unloadItemAnimation(CSmileyControlItem* item) {
    GFX3DObject* o = tracked3DObject();
    if (o && m_pViewManager) m_pViewManager->unloadAnimation(item->getName(), o);
}

void CSmiley::createBlendItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control) {
    auto* item = new CSmileyControlItem(ITEM_BLEND, control->getName());
    item->setStart(t);
    // The end equals the start until addControlItem adds further key frames. With one frame alone
    // interpolateWeight gives 0, as it needs a pair.
    item->setEnd(t);
    item->addKeyFrame(t, control->getWeight());
    m_items.push_back(item);
}

// ---- start and stop ---------------------------------------------------------

bool CSmiley::start() {
    m_bSoundStarted = false;
    // A stop asked before this start must not end the new play (the player marks
    // smileys by its own key, which a smiley made without one does not share).
    m_bStopFlash.store(false);
    // Each start tries again what did not open (a package update may have mended it).
    for (CSmileyControlItem* item : m_items)
        if (item) item->setRefused(false);
    // With a key set, the first Flash movie not yet open is opened ahead; showFlashAccessory opens
    // the others. This follows the clearing of the refused marks, or a mark set here would be
    // lost.
    if (m_szKey[0] != '\0') {
        for (CSmileyControlItem* item : m_items) {
            GFXAccessory* a = item ? item->getAccessory() : nullptr;
            if (a && dova::equalsNoCase(item->getAccessoryType().str(), "FLASH") && !a->isInited()) {
                if (!a->initialize() && !a->isInited()) item->setRefused(true);
                break;
            }
        }
    }
    m_bRunning.store(true);
    return true;
}

bool CSmiley::stop() {
    if (m_bRunning.load()) {
        stopByMode();
        // Zero tells update to take its next tick as the new origin; otherwise a second play would
        // go on counting from the old start.
        m_fStartTime = 0.0;
        m_fLastUpdate = 0.0;
        m_bStopFlash.store(false);
    }
    return !m_bRunning.load();
}

bool CSmiley::stop(bool restoreBackground) {
    // Stored first because restoreSceneBackground reads it. The value stays for later calls of
    // stop() without an argument.
    m_bRestoreBackground = restoreBackground;
    return stop();
}

void CSmiley::stopByMode() {
    m_bRunning.store(false);
    if (!m_pSmiley) return;
    const std::string mode = m_pSmiley->getMode().str();
    if (dova::equalsNoCase(mode, "MANUAL"))
        stopManual();
    else if (dova::equalsNoCase(mode, "TIMEBASED"))
        stopTimeBased();
    else
        removeFromLayerOrder();  // a smiley of no mode never stands there, but stay safe
}

void CSmiley::update(double nowMs) {
    if (!m_bRunning.load()) return;
    // A stop asked from another thread is carried out by whatever tick comes first.
    if (m_bStopFlash.load()) {
        stop();
        return;
    }
    if (!m_pSmiley) return;
    const std::string mode = m_pSmiley->getMode().str();
    const bool timed = dova::equalsNoCase(mode, "TIMEBASED");
    // A start time of 0 means no tick yet, so the first one gives t = 0. While a movie opens, the
    // start moves by the whole gap and t stands still: with start 1000, last tick 1500 and now
    // 1530, the start becomes 1030 and the difference stays 500.
    if (m_fStartTime == 0.0) {
        m_fStartTime = nowMs;
    } else if (timed && m_fLastUpdate > 0.0 && nowMs > m_fLastUpdate && movieOpening()) {
        // A timed play's clock waits while one of its movies still opens: a busy machine opens
        // it later, and the play would end before, or soon after, its movie showed.
        m_fStartTime += nowMs - m_fLastUpdate;
    }
    m_fLastUpdate = nowMs;
    // The factor makes play time run faster than the clock: 250 ms after the start, factor 2 gives
    // t = 500.
    const double t = (nowMs - m_fStartTime) * m_fFactor;
    if (timed)
        updateTimeBased(t);
    else if (dova::equalsNoCase(mode, "MANUAL"))
        updateManual(t);
}

bool CSmiley::movieOpening() const {
    for (const CSmileyControlItem* item : m_items) {
        const GFXAccessory* a = item ? item->getAccessory() : nullptr;
        if (a && item->isActive() && a->isOpening()) return true;
    }
    return false;
}

void CSmiley::removeFromLayerOrder() {
    // The list is shared with other smileys. addToLayerOrder adds without looking for an earlier
    // entry, so every occurrence of this smiley is taken out.
    if (!m_pLayerOrder) return;
    m_pLayerOrder->erase(std::remove(m_pLayerOrder->begin(), m_pLayerOrder->end(), this),
                         m_pLayerOrder->end());
}

void CSmiley::notifyItemEnded() {
    if (!m_pListener) return;
    ISmileyListener* listener = m_pListener;
    // Cleared before the call, so the listener hears of the first ended item only, and a call back
    // into this smiley cannot report a second time.
    m_pListener = nullptr;
    listener->itemEnded();
}

// ---- destruction ------------------------------------------------------------

void CSmiley::releaseItems() {
    m_bRunning.store(false);
    // Every mode releases its items; only a timed smiley has applied its blends.
    const bool timed = m_pSmiley && dova::equalsNoCase(m_pSmiley->getMode().str(), "TIMEBASED");
    for (CSmileyControlItem* item : m_items) {
        if (!item) continue;
        switch (item->getType()) {
            case ITEM_ACCESSORY:
                releaseAccessory(item);
                break;
            case ITEM_ANIMATION:
                unloadItemAnimation(item);
                break;
            case ITEM_BLEND:
                if (timed) releaseBlendItem(item);
                break;
            default:
                break;
        }
        delete item;
    }
    m_items.clear();
}

void CSmiley::releaseBlendItem(CSmileyControlItem* item) {
    item->removeAllKeyFrames();
    if (GFX3DObject* o = tracked3DObject()) {
        // Weight 0 takes the blend off the face before tracking drives the expressions again. The
        // index is the item's name read as a number.
        o->setBlend(blendIndexOf(item->getName()), 0.0f);
        o->enableExpressionsFromTracking(true);
    }
    notifyItemEnded();
}

void CSmiley::deleteSound() {
    delete m_pSound;
    m_pSound = nullptr;
}

// ---- small operations -----------------------------------------------------------

void CSmiley::setFactor(float factor) {
    // A factor of 1 or less becomes 2, while 1.5 stays 1.5. show3DAccessory divides by the factor,
    // so it must not become 0.
    m_fFactor = factor > 1.0f ? factor : kDefaultFactor;
}

void CSmiley::setSmoothingLevel(int level) {
    if (m_items.empty() || !m_items[0] || !dova::equalsNoCase(m_items[0]->getAccessoryType().str(), "3DO"))
        return;
    GFX3DObject* o = m_items[0]->get3DObject();
    if (!o || !m_pSmoothings) return;
    P3DO* def = o->get3DODef();
    if (!def) return;
    def->getSmoothing()->setEyeLevel(level);
    def->getSmoothing()->setMouthLevel(level);
    def->getSmoothing()->setPositionLevel(level);
    def->getSmoothing()->setRotationLevel(level);
    o->setExpressionPositionCalibration(def, m_pSmoothings);
}

GFX3DObject* CSmiley::get3DAccessoryInstanceInSmiley() const {
    if (m_items.size() != 1 || !m_items[0] ||
        !dova::equalsNoCase(m_items[0]->getAccessoryType().str(), "3DO"))
        return nullptr;
    return m_items[0]->get3DObject();
}

bool CSmiley::isStopFlash() const {
    const bool mark = m_bStopFlash.load();
    if (mark) std::printf("\nSTOP FLASH = m_bStopFlash\n\n");
    return mark;
}

void CSmiley::setScene(PScene* scene) {
    if (scene) m_pScene = scene;
}

// The first character of m_szKey tells the other methods whether a key is set. A null or too long
// key leaves the old one in place: 259 characters are taken, 260 are refused.
void CSmiley::setAccessoryKey(const char* key) {
    if (!key) return;
    const size_t n = std::strlen(key);
    if (n > kMaxKey) {
        std::printf("[CSmiley::setAccessoryKey] key over %zu characters refused\n", kMaxKey);
        return;
    }
    std::memcpy(m_szKey, key, n + 1);
}

void CSmiley::updateGFXObject(GFXObject* object) {
    if (!object) return;
    // The accessories leave the old object's listeners: it would go on calling them after
    // this smiley has deleted them. The old object must still exist here.
    if (m_pObject && m_pObject != object) {
        // Taken while m_pObject is still the old object; after the assignment below it would give
        // the new one.
        GFX3DObject* oldTracked = tracked3DObject();
        for (CSmileyControlItem* item : m_items) {
            if (!item || item->getType() != ITEM_ACCESSORY) continue;
            if (GFX3DObject* o = item->get3DObject()) {
                // show3DAccessory may have joined the instance to either listener list, depending
                // on the tracking mode, so it leaves both.
                m_pObject->removeTrackingEventListener(o);
                if (oldTracked) oldTracked->removePositioningEventListener(o);
            }
            if (GFXAccessory* a = item->getAccessory()) m_pObject->removeTrackingEventListener(a);
        }
    }
    m_pObject = object;
    for (CSmileyControlItem* item : m_items) {
        if (!item || item->getType() != ITEM_ACCESSORY || !item->getDefinition()) continue;
        const std::string tracking = item->getDefinition()->getMode()->getTracking().str();
        if (!dova::equalsNoCase(tracking, "Yes") && !dova::equalsNoCase(tracking, "3D")) continue;
        if (item->get3DObject()) object->addTrackingEventListener(item->get3DObject());
        // A shown movie on the face goes on following it.
        if (item->getAccessory() && item->isActive()) object->addTrackingEventListener(item->getAccessory());
    }
}

// Reads a number the way atoi does: leading blanks, one sign, then digits up to the first other
// character. "12x" gives 12, "-7" gives -7 and a name without digits gives 0.
int CSmiley::blendIndexOf(const CStringA& name) {
    const char* p = name.GetString();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > 0x7fffffffLL) break;  // an index that large addresses no blend
    }
    return static_cast<int>(negative ? -value : value);
}

// Weights are percentages and the result is a fraction. With weight 0 at time 0 and weight 80 at
// 1000, t = 250 gives (250 * 80 / 1000 + 0) * 0.01 = 0.2. Before the first frame, after the last,
// or with fewer than two frames the result is 0.
double CSmiley::interpolateWeight(double t, const CSmileyControlItem* item) const {
    const auto& frames = item->getKeyFrames();
    if (frames.size() < 2) return 0.0;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        const double t0 = frames[i]->getTime();
        const double t1 = frames[i + 1]->getTime();
        if (!(t0 <= t && t <= t1)) continue;
        const double w0 = frames[i]->getWeight();
        const double w1 = frames[i + 1]->getWeight();
        // A weight of -1 or less at either end switches the whole span to 0 and is not
        // interpolated from: -1 followed by 50 gives 0 throughout.
        if (w0 <= -1.0 || w1 <= -1.0) return 0.0;
        // Two key frames at one time: the later weight holds (no division by zero).
        if (t1 == t0) return w1 * 0.01;
        return ((t - t0) * (w1 - w0) / (t1 - t0) + w0) * 0.01;
    }
    return 0.0;
}
