// Merging a downloaded smiley collection into the stored one.
#include "MarkupInternal.h"
#include "markup/PXML.h"

using namespace markup;

namespace {

using Smiley = PSmileys::PSmiley;
using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;
using TimeLine = PSmileys::PSmiley::PControl::PTimeLine;
using ObjectControl = PSmileys::PSmiley::PControl::PTimeLine::PObjectControl;

// The caller passes a name that is already trimmed; only the names in the list are trimmed here. "
// Smile " in the list therefore matches "smile".
bool present(CArray<Smiley*, Smiley*>* list, const std::string& name) {
    for (INT_PTR i = 0; i < list->GetSize(); ++i) {
        Smiley* t = (*list)[i];
        if (t && equalsNoCase(trimmed(t->getName().str()), name)) return true;
    }
    return false;
}

// A deep copy as the merge defines it: no accessory effect, no object
// control position, no empty timeline.
Smiley* copySmiley(Smiley* s) {
    auto* n = new Smiley;
    n->setCategory(s->getCategory());
    n->setDescription(s->getDescription());
    n->setDuration(s->getDuration());
    n->setGroup(s->getGroup());
    n->setHotKey(s->getHotKey());
    n->setLayerName(s->getLayerName());
    n->setMode(s->getMode());
    n->setName(s->getName());
    n->setSpeed(s->getSpeed());
    n->setThumbnail(s->getThumbnail());
    // The id is taken over unchanged. The merge compares names only, so a copy may carry an id
    // that another smiley of the target already has.
    n->setID(s->getID());

    auto* al = s->getDefinition()->getAccessoryList();
    for (INT_PTR i = 0; i < al->GetSize(); ++i) {
        Accessory* a = (*al)[i];
        if (!a) continue;
        auto* c = new Accessory;
        c->setName(a->getName());
        c->setSource(a->getSource());
        c->setType(a->getType());
        c->setLayer(a->getLayer());
        c->setFrame(a->getFrame());
        c->setDuration(a->getDuration());
        // Size, mode and offset are objects inside the accessory. Their values are copied one by
        // one into the copy's own objects, so that later changes to one accessory do not show in
        // the other.
        c->getSize()->setWidth(a->getSize()->getWidth());
        c->getSize()->setHeight(a->getSize()->getHeight());
        c->getMode()->setFullScreen(a->getMode()->getFullScreen());
        c->getMode()->setLayer(a->getMode()->getLayer());
        c->getMode()->setNode(a->getMode()->getNode());
        c->getMode()->setTracking(a->getMode()->getTracking());
        c->getOffset()->setRotation(a->getOffset()->getRotation());
        c->getOffset()->setScale(a->getOffset()->getScale());
        c->getOffset()->setX(a->getOffset()->getX());
        c->getOffset()->setY(a->getOffset()->getY());
        auto* nl = a->getNodeList();
        for (INT_PTR k = 0; k < nl->GetSize(); ++k) {
            Accessory::PNode* nd = (*nl)[k];
            if (!nd) continue;
            auto* cn = new Accessory::PNode;
            cn->setName(nd->getName());
            cn->setX(nd->getX());
            cn->setY(nd->getY());
            c->getNodeList()->Add(cn);
        }
        n->getDefinition()->getAccessoryList()->Add(c);
    }

    auto* sl = s->getSettingList();
    for (INT_PTR i = 0; i < sl->GetSize(); ++i) {
        Smiley::PSetting* st = (*sl)[i];
        if (!st) continue;
        auto* c = new Smiley::PSetting;
        c->setName(st->getName());
        c->setEnable(st->getEnable());
        c->setValue(st->getValue());
        n->getSettingList()->Add(c);
    }

    auto* tl = s->getControl()->getTimeLineList();
    for (INT_PTR i = 0; i < tl->GetSize(); ++i) {
        TimeLine* t = (*tl)[i];
        // The timeline is tested before anything is allocated, so one without object controls
        // leaves no trace in the copy.
        if (!t || t->getObjectControlList()->GetSize() == 0) continue;
        auto* c = new TimeLine;
        c->setTime(t->getTime());
        auto* ol = t->getObjectControlList();
        for (INT_PTR k = 0; k < ol->GetSize(); ++k) {
            ObjectControl* o = (*ol)[k];
            if (!o) continue;
            auto* co = new ObjectControl;
            co->setName(o->getName());
            co->setType(o->getType());
            // Only one of the two values is carried over: the weight for type 3, the duration for
            // every other type. The value not copied stays as the new object was constructed.
            if (o->getType() == 3)
                co->setWeight(o->getWeight());
            else
                co->setDuration(o->getDuration());
            c->getObjectControlList()->Add(co);
        }
        n->getControl()->getTimeLineList()->Add(c);
    }
    return n;
}

}  // namespace

// Adds to the target the smileys it lacks by name. Collections with different names are not
// merged, and that comparison is exact, unlike the one for smiley names. Smileys the target
// already has are left as they are, not updated.
bool PXML::mergeSmileys(PSmileys* source, PSmileys* target) {
    if (!target) return false;
    if (source) {
        if (!equalsExact(source->getName(), target->getName())) return false;
        auto* sl = source->getSmileyList();
        auto* tl = target->getSmileyList();
        for (INT_PTR i = 0; i < sl->GetSize(); ++i) {
            Smiley* s = (*sl)[i];
            if (!s) continue;
            // The search runs over the target as it grows, so doubles inside the source are caught
            // too: with "Smile" and " smile " and an empty target, the first is added and the
            // second is then found. The first one wins.
            if (present(tl, trimmed(s->getName().str()))) continue;
            // A copy is added, not the source's own pointer, so the two collections never hold the
            // same smiley object.
            tl->Add(copySmiley(s));
        }
    }
    // True says that the target holds entries, not that something was added. With a null source
    // nothing is merged and the answer depends on the target alone.
    return target->getSmileyList()->GetSize() > 0;
}
