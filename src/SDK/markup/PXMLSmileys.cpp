// Smileys documents.
#include "DocumentIO.h"
#include "markup/PXML.h"

using namespace markup;

namespace {

using Smiley = PSmileys::PSmiley;
using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;
using TimeLine = PSmileys::PSmiley::PControl::PTimeLine;
using ObjectControl = PSmileys::PSmiley::PControl::PTimeLine::PObjectControl;

// The root name is repeated as a literal in composeSmileysXML, and both must agree. The two
// messages serve file and string parsing and each has one %s slot for the tag.
const DocumentKind kSmileys = {"Smileys", "[PXML::parseSmileysXML] Warning Tag %s is incorrect\n",
                               "[PXML::parseSmileysXMLFromString] Warning Tag %s is incorrect\n"};

// Object control types by element name, as read (any case) and written.
const char* const kControlTags[] = {nullptr,  "Accessory",  "Animation", "Blend",
                                    "Camera", "Background", "Light"};

// Allocates an accessory and returns it to readSmiley, which puts it in the definition's list.
// Children are matched by tag in any order; a part whose element is absent keeps its constructed
// state.
Accessory* readAccessory(CXML* e) {
    auto* a = new Accessory;
    a->setName(textOf(e, "name"));
    a->setType(textOf(e, "type"));
    a->setSource(textOf(e, "source"));
    a->setFrame(e->GetAttributeInt("frame"));
    a->setDuration(e->GetAttributeFloat("duration"));
    // A number here, while the mode child below has a text attribute that is also called "layer".
    // They are stored in different places and must not be mixed up.
    a->setLayer(e->GetAttributeFloat("layer"));
    for (CXML* c = e->FirstChild(); c; c = e->NextChild()) {
        if (tagIs(c, "size")) {
            a->getSize()->setHeight(c->GetAttributeInt("height"));
            a->getSize()->setWidth(c->GetAttributeInt("width"));
        } else if (tagIs(c, "node")) {
            // Nodes are the one repeatable child of an accessory, so each gets its own allocation.
            // Size, mode, offset and effect are single sub-objects, and a repeated element
            // overwrites them.
            auto* n = new Accessory::PNode;
            n->setX(c->GetAttributeInt("x"));
            n->setY(c->GetAttributeInt("y"));
            n->setName(textOf(c, "name"));
            a->getNodeList()->Add(n);
        } else if (tagIs(c, "mode")) {
            a->getMode()->setLayer(textOf(c, "layer"));
            a->getMode()->setTracking(textOf(c, "tracking"));
            a->getMode()->setFullScreen(flagOf(c, "fullscreen"));
            a->getMode()->setNode(textOf(c, "node"));
        } else if (tagIs(c, "offset")) {
            a->getOffset()->setX(c->GetAttributeFloat("x"));
            a->getOffset()->setY(c->GetAttributeFloat("y"));
            a->getOffset()->setScale(c->GetAttributeFloat("scale"));
            a->getOffset()->setRotation(c->GetAttributeFloat("rotation"));
        } else if (tagIs(c, "Effect")) {
            // The attribute names mix cases, as in "arrival_Animation", and fillAccessory uses the
            // same spelling. Keep the two in step.
            Accessory::PEffect* f = a->getEffect();
            f->setSource(textOf(c, "source"));
            f->setType(textOf(c, "type"));
            f->setArrivalAnimation(textOf(c, "arrival_Animation"));
            f->setArrivalDuration(c->GetAttributeFloat("arrival_Duration"));
            f->setExitAnimation(textOf(c, "exit_Animation"));
            f->setExitDuration(c->GetAttributeFloat("exit_Duration"));
        }
    }
    return a;
}

// Builds a complete smiley and returns a new object; the caller adds it to the collection.
// Attributes are read first, then the definition, settings and control children, each of which is
// optional.
Smiley* readSmiley(CXML* e) {
    auto* s = new Smiley;
    s->setID(e->GetAttributeInt("id"));
    s->setName(textOf(e, "name"));
    s->setDescription(textOf(e, "description"));
    s->setHotKey(textOf(e, "hotkey"));
    s->setThumbnail(textOf(e, "thumbnail"));
    s->setSpeed(e->GetAttributeFloat("speed"));
    s->setDuration(e->GetAttributeFloat("duration"));
    s->setMode(textOf(e, "mode"));
    s->setGroup(textOf(e, "group"));
    s->setCategory(textOf(e, "category"));
    s->setLayerName(textOf(e, "layer_name"));
    for (CXML* c = e->FirstChild(); c; c = e->NextChild()) {
        // This definition belongs to one smiley and holds accessories. The collection's own
        // Definition element, handled by readDefinition, holds effects and objects instead.
        if (tagIs(c, "definition")) {
            for (CXML* a = c->FirstChild(); a; a = c->NextChild())
                if (tagIs(a, "accessory")) s->getDefinition()->getAccessoryList()->Add(readAccessory(a));
        } else if (tagIs(c, "settings")) {
            for (CXML* x = c->FirstChild(); x; x = c->NextChild()) {
                if (!tagIs(x, "setting")) continue;
                auto* st = new Smiley::PSetting;
                st->setName(textOf(x, "name"));
                st->setEnable(flagOf(x, "enable"));
                st->setValue(x->GetAttributeInt("value"));
                s->getSettingList()->Add(st);
            }
        } else if (tagIs(c, "control")) {
            for (CXML* t = c->FirstChild(); t; t = c->NextChild()) {
                if (!tagIs(t, "timeline")) continue;
                // Time lines are added in document order and are not sorted by time, so code that
                // needs ascending times cannot rely on this reader to provide them.
                auto* tl = new TimeLine;
                tl->setTime(t->GetAttributeInt("time"));
                for (CXML* oc = t->FirstChild(); oc; oc = t->NextChild()) {
                    // The element name decides the control type, which is its index in
                    // kControlTags. For example, a "blend" element matches entry 3, so type
                    // becomes 3. Zero means no match.
                    int type = 0;
                    // Starts at 1 because entry 0 is a null placeholder. The names are all
                    // different, so at most one can match and no break is needed. The bound 6 is
                    // the last index and has to grow with the table.
                    for (int k = 1; k <= 6; ++k)
                        if (tagIs(oc, kControlTags[k])) type = k;
                    // Checked before the allocation, so an unknown element costs nothing and
                    // leaves no entry in the time line.
                    if (type == 0) continue;
                    auto* o = new ObjectControl;
                    o->setType(type);
                    o->setName(textOf(oc, "name"));
                    // Type 3 is Blend, which carries an integer weight in place of a duration. The
                    // other five types take a duration, and type 2, Animation, also has a position
                    // name. These numbers follow the table order, so reordering the table would
                    // change their meaning.
                    if (type == 3) {
                        o->setWeight(oc->GetAttributeInt("weight"));
                    } else {
                        o->setDuration(oc->GetAttributeFloat("duration"));
                        if (type == 2) o->setPosition(textOf(oc, "position"));
                    }
                    tl->getObjectControlList()->Add(o);
                }
                s->getControl()->getTimeLineList()->Add(tl);
            }
        }
    }
    return s;
}

// Reads the collection-wide definition, with Effects and Objects as its two groups. Entries are
// appended to what the definition already holds, and a group that appears twice adds to the same
// list.
void readDefinition(PSmileys* sm, CXML* def) {
    for (CXML* c = def->FirstChild(); c; c = def->NextChild()) {
        if (tagIs(c, "Effects")) {
            for (CXML* e = c->FirstChild(); e; e = c->NextChild()) {
                if (!tagIs(e, "effect")) continue;
                auto* f = new PSmileys::PDefinition::PEffects::PEffect;
                f->setName(textOf(e, "name"));
                f->setSource(textOf(e, "source"));
                f->setDuration(e->GetAttributeFloat("duration"));
                f->setType(textOf(e, "type"));
                sm->getDefinition()->getEffects()->getEffectList()->Add(f);
            }
        } else if (tagIs(c, "Objects")) {
            for (CXML* e = c->FirstChild(); e; e = c->NextChild()) {
                if (!tagIs(e, "Object")) continue;
                using Obj = PSmileys::PDefinition::PObjects::PObject;
                // This object has the same layout as a scene object, with one tracking part and a
                // list of positions, but it is a distinct type, so the scene reader cannot fill
                // it.
                auto* o = new Obj;
                o->setName(textOf(e, "name"));
                o->setSource(textOf(e, "source"));
                for (CXML* x = e->FirstChild(); x; x = e->NextChild()) {
                    if (tagIs(x, "tracking")) {
                        o->getTracking()->setMode(textOf(x, "mode"));
                        o->getTracking()->setSource(textOf(x, "source"));
                    } else if (tagIs(x, "position")) {
                        auto* p = new Obj::PPosition;
                        p->setName(textOf(x, "name"));
                        p->setEnable(flagOf(x, "enable"));
                        p->setFactor(x->GetAttributeFloat("factor"));
                        p->setMinimum(x->GetAttributeFloat("minimum"));
                        p->setMaximum(x->GetAttributeFloat("maximum"));
                        o->getPositionList()->Add(p);
                    }
                }
                sm->getDefinition()->getObjects()->getObjectList()->Add(o);
            }
        }
    }
}

// Callback for the three smileys read functions. It returns true for every document that reaches
// it; elements it does not recognise are ignored and do not count as failure.
bool readSmileys(PSmileys* sm, CXML* root) {
    sm->removeAll();  // the collection-wide definition keeps what it has
    sm->setName(textOf(root, "name"));
    sm->setDescription(textOf(root, "description"));
    sm->setUpdated(textOf(root, "updated"));
    sm->setURL(textOf(root, "url"));
    // Smiley elements sit directly under the root here, next to Definition, with no enclosing
    // group element as in a scene document.
    for (CXML* c = root->FirstChild(); c; c = root->NextChild()) {
        if (tagIs(c, "smiley"))
            sm->getSmileyList()->Add(readSmiley(c));
        else if (tagIs(c, "Definition"))
            readDefinition(sm, c);
    }
    return true;
}

// Fills an element the caller has already attached. Size, mode, offset and effect are written for
// every accessory because they are fixed parts of it, while node elements appear once per list
// entry.
void fillAccessory(CXML* ae, Accessory* a) {
    setText(ae, "name", a->getName());
    setText(ae, "type", a->getType());
    setText(ae, "source", a->getSource());
    ae->SetAttributeInt("frame", a->getFrame());
    ae->SetAttributeFloat("duration", a->getDuration());
    ae->SetAttributeFloat("layer", a->getLayer());
    CXML* size = addElement(ae, "Size");
    size->SetAttributeInt("width", a->getSize()->getWidth());
    size->SetAttributeInt("height", a->getSize()->getHeight());
    // Written in lower case, unlike "Size" above. Matching on reading ignores case, so the mixture
    // does no harm there.
    CXML* mode = addElement(ae, "mode");
    setText(mode, "layer", a->getMode()->getLayer());
    setText(mode, "tracking", a->getMode()->getTracking());
    setFlag(mode, "fullscreen", a->getMode()->getFullScreen());
    setText(mode, "node", a->getMode()->getNode());
    CXML* off = addElement(ae, "offset");
    off->SetAttributeFloat("x", a->getOffset()->getX());
    off->SetAttributeFloat("y", a->getOffset()->getY());
    off->SetAttributeFloat("scale", a->getOffset()->getScale());
    off->SetAttributeFloat("rotation", a->getOffset()->getRotation());
    auto* nodes = a->getNodeList();
    for (INT_PTR i = 0; i < nodes->GetSize(); ++i) {
        Accessory::PNode* n = (*nodes)[i];
        if (!n) continue;
        CXML* ne = addElement(ae, "node");
        setText(ne, "name", n->getName());
        ne->SetAttributeInt("x", n->getX());
        ne->SetAttributeInt("y", n->getY());
    }
    Accessory::PEffect* f = a->getEffect();
    CXML* fe = addElement(ae, "effect");
    setText(fe, "source", f->getSource());
    setText(fe, "type", f->getType());
    setText(fe, "arrival_Animation", f->getArrivalAnimation());
    fe->SetAttributeFloat("arrival_Duration", f->getArrivalDuration());
    setText(fe, "exit_Animation", f->getExitAnimation());
    fe->SetAttributeFloat("exit_Duration", f->getExitDuration());
}

// Writes the attributes, then Definition, Settings and Control in that order. The three containers
// are created even when their lists are empty.
void fillSmiley(CXML* se, Smiley* s) {
    se->SetAttributeInt("id", s->getID());
    setText(se, "name", s->getName());
    setText(se, "description", s->getDescription());
    setText(se, "hotkey", s->getHotKey());
    setText(se, "thumbnail", s->getThumbnail());
    se->SetAttributeFloat("speed", s->getSpeed());
    se->SetAttributeFloat("duration", s->getDuration());
    setText(se, "mode", s->getMode());
    setText(se, "group", s->getGroup());
    setText(se, "category", s->getCategory());
    setText(se, "layer_name", s->getLayerName());

    CXML* def = addElement(se, "Definition");
    auto* accessories = s->getDefinition()->getAccessoryList();
    // The null test comes before addElement; otherwise a null entry would leave an empty Accessory
    // tag that reads back as a blank accessory.
    for (INT_PTR i = 0; i < accessories->GetSize(); ++i)
        if ((*accessories)[i]) fillAccessory(addElement(def, "Accessory"), (*accessories)[i]);

    CXML* settings = addElement(se, "Settings");
    auto* sl = s->getSettingList();
    for (INT_PTR i = 0; i < sl->GetSize(); ++i) {
        Smiley::PSetting* st = (*sl)[i];
        if (!st) continue;
        CXML* e = addElement(settings, "Setting");
        setText(e, "name", st->getName());
        setFlag(e, "enable", st->getEnable());
        e->SetAttributeInt("value", st->getValue());
    }

    CXML* control = addElement(se, "Control");
    auto* tll = s->getControl()->getTimeLineList();
    for (INT_PTR i = 0; i < tll->GetSize(); ++i) {
        TimeLine* tl = (*tll)[i];
        if (!tl) continue;
        CXML* te = addElement(control, "TimeLine");
        te->SetAttributeInt("time", tl->getTime());
        auto* ocl = tl->getObjectControlList();
        for (INT_PTR k = 0; k < ocl->GetSize(); ++k) {
            ObjectControl* o = (*ocl)[k];
            // The range check protects the table lookup on the next line. Type 0 would pass a null
            // name to addElement, and 7 would read past the last of the seven entries. The null
            // test has to stay first, since the others dereference o.
            if (!o || o->getType() < 1 || o->getType() > 6) continue;
            CXML* oe = addElement(te, kControlTags[o->getType()]);
            setText(oe, "name", o->getName());
            // The same split by type as on reading: a Blend control stores its weight and the
            // other types store a duration.
            if (o->getType() == 3)
                oe->SetAttributeInt("weight", o->getWeight());
            else
                oe->SetAttributeFloat("duration", o->getDuration());
        }
    }
}

// Writes the collection attributes and the shared Definition first, then one Smiley element per
// list entry straight under the root, where readSmileys looks for them.
void fillSmileys(PSmileys* sm, CXML* root) {
    setText(root, "name", sm->getName());
    setText(root, "updated", sm->getUpdated());
    setText(root, "description", sm->getDescription());
    setText(root, "url", sm->getURL());
    CXML* def = addElement(root, "Definition");
    CXML* effects = addElement(def, "Effects");
    auto* el = sm->getDefinition()->getEffects()->getEffectList();
    for (INT_PTR i = 0; i < el->GetSize(); ++i) {
        PSmileys::PDefinition::PEffects::PEffect* f = (*el)[i];
        if (!f) continue;
        CXML* fe = addElement(effects, "Effect");
        setText(fe, "name", f->getName());
        setText(fe, "source", f->getSource());
        fe->SetAttributeFloat("duration", f->getDuration());
        setText(fe, "type", f->getType());
    }
    auto* list = sm->getSmileyList();
    for (INT_PTR i = 0; i < list->GetSize(); ++i)
        if ((*list)[i]) fillSmiley(addElement(root, "Smiley"), (*list)[i]);
}

}  // namespace

// Like the two functions below, it supplies only the smileys-specific parts, kSmileys and
// readSmileys, and leaves loading to the shared document helper.
bool PXML::parseSmileysXML(PSmileys* smileys, CStringA path) {
    return readDocumentFile(smileys, path, kSmileys, readSmileys);
}

bool PXML::parseSmileysXMLFromString(PSmileys* smileys, CStringA text) {
    return readDocumentString(smileys, text, kSmileys, readSmileys);
}

// Differs from the plain version only in the helper it calls and the key it forwards; the elements
// are interpreted by the same readSmileys.
bool PXML::parseSmileysXMLEncrypted(PSmileys* smileys, const char* path, const char* key) {
    return readDocumentEncrypted(smileys, path, key, kSmileys, readSmileys);
}

// Takes the root name as a plain string and not as a DocumentKind, because the warning texts in
// that struct are for parsing.
bool PXML::composeSmileysXML(PSmileys* smileys, CStringA path) {
    return writeDocumentFile(smileys, path, "Smileys", fillSmileys);
}
