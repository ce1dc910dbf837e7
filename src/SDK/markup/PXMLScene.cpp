// Scene documents.
#include "DocumentIO.h"
#include "markup/PXML.h"

using namespace markup;

namespace {

// The first string is the same root name that composeSceneXML writes, so the two have to change
// together. Each message has a single %s slot for the tag, and an edit must keep exactly that one.
// The encrypted entry point passes this same struct, so it has no wording of its own.
const DocumentKind kScene = {"Scene", "[PXML::parseSceneXML] Warning Tag %s is incorrect\n",
                             "[PXML::parseSceneXMLFromString] Warning Tag %s is incorrect\n"};

// Works with any type that has the nine setters. The attribute names pair with those fillScene
// writes into its Offset element: "aX" goes to setAX, "sX" to setSX and plain "x" to setX. A name
// changed on one side only would no longer read back.
template <class Offset>
void readOffset(Offset* o, CXML* c) {
    o->setX(c->GetAttributeFloat("x"));
    o->setY(c->GetAttributeFloat("y"));
    o->setZ(c->GetAttributeFloat("z"));
    o->setAX(c->GetAttributeFloat("aX"));
    o->setAY(c->GetAttributeFloat("aY"));
    o->setAZ(c->GetAttributeFloat("aZ"));
    o->setSX(c->GetAttributeFloat("sX"));
    o->setSY(c->GetAttributeFloat("sY"));
    o->setSZ(c->GetAttributeFloat("sZ"));
}

// Serves both the default position and the default rotation of a camera, which expose the same
// three setters.
template <class XYZ>
void readXYZ(XYZ* v, CXML* c) {
    v->setX(c->GetAttributeFloat("x"));
    v->setY(c->GetAttributeFloat("y"));
    v->setZ(c->GetAttributeFloat("z"));
}

// Inverse of readXYZ, but with the element as the first argument and the value object as the
// second. The three attribute names must stay equal in both.
template <class XYZ>
void writeXYZ(CXML* e, XYZ* v) {
    e->SetAttributeFloat("x", v->getX());
    e->SetAttributeFloat("y", v->getY());
    e->SetAttributeFloat("z", v->getZ());
}

// Appends one PObject for each matching child. NextChild takes no argument, so the walk position
// is kept by the parent element itself. The loop body must therefore not start another walk over
// list; walking e is fine because it is a different element. The other readers here rely on the
// same pattern.
void readObjects(PScene* s, CXML* list) {
    for (CXML* e = list->FirstChild(); e; e = list->NextChild()) {
        // The test uses lower case while fillScene writes "Object", so reading back a composed
        // file depends on tagIs ignoring case. Children with another tag are passed over and do
        // not fail the parse.
        if (!tagIs(e, "object")) continue;
        auto* o = new PScene::PObject;
        o->setName(textOf(e, "name"));
        o->setSource(textOf(e, "source"));
        for (CXML* c = e->FirstChild(); c; c = e->NextChild()) {
            // Tracking is a single sub-object reached through a getter, so a second tracking
            // element overwrites the values of the first. Position elements accumulate instead,
            // one list entry each.
            if (tagIs(c, "tracking")) {
                o->getTracking()->setMode(textOf(c, "mode"));
                o->getTracking()->setSource(textOf(c, "source"));
            } else if (tagIs(c, "position")) {
                // Not the same type as PComponents::PPosition: this one carries an enable flag, a
                // factor and a minimum and maximum, while the component one carries an offset.
                auto* p = new PScene::PObject::PPosition;
                p->setName(textOf(c, "name"));
                p->setEnable(flagOf(c, "enable"));
                p->setFactor(c->GetAttributeFloat("factor"));
                p->setMinimum(c->GetAttributeFloat("minimum"));
                p->setMaximum(c->GetAttributeFloat("maximum"));
                o->getPositionList()->Add(p);
            }
        }
        // The object joins the list only after its children are read, and it is added even when it
        // has none. The pointer is handed over here and not deleted in this function.
        s->getObjectList()->Add(o);
    }
}

// Takes the scalar attributes first, then the nested format element. An input without a format
// child is still added, with its format left as the constructor made it.
void readVideoInputs(PScene* s, CXML* list) {
    for (CXML* e = list->FirstChild(); e; e = list->NextChild()) {
        if (!tagIs(e, "video_input")) continue;
        auto* v = new PScene::PVideoInput;
        v->setName(textOf(e, "name"));
        v->setType(textOf(e, "type"));
        v->setSource(textOf(e, "source"));
        v->setTracking(flagOf(e, "tracking"));
        for (CXML* c = e->FirstChild(); c; c = e->NextChild()) {
            // There is one format per input, so if several are present the last one decides width,
            // height and frame rate.
            if (!tagIs(c, "format")) continue;
            v->getFormat()->setWidth(c->GetAttributeInt("width"));
            v->getFormat()->setHeight(c->GetAttributeInt("height"));
            v->getFormat()->setFrameRate(c->GetAttributeFloat("framerate"));
        }
        s->getVideoInputList()->Add(v);
    }
}

// Builds views, which refer to objects, positions, backgrounds, cameras and lights by name only.
// No lookup is made here, so a name that matches nothing in the scene is stored like any other.
void readViews(PScene* s, CXML* list) {
    for (CXML* e = list->FirstChild(); e; e = list->NextChild()) {
        if (!tagIs(e, "view")) continue;
        auto* v = new PScene::PView;
        v->setName(textOf(e, "name"));
        v->setDeviceId(e->GetAttributeInt("device_id"));
        v->setWidth(e->GetAttributeInt("width"));
        v->setHeight(e->GetAttributeInt("height"));
        v->setFrameRate(e->GetAttributeFloat("framerate"));
        v->setVisible(flagOf(e, "visible"));
        for (CXML* c = e->FirstChild(); c; c = e->NextChild()) {
            if (tagIs(c, "object")) {
                // PView::PObject is a separate type from PScene::PObject and holds just a name and
                // one position name; the source and tracking data sit in the scene's own object
                // list.
                auto* o = new PScene::PView::PObject;
                o->setName(textOf(c, "name"));
                // Walks the children of c, leaving the walks over e and list undisturbed. With two
                // position elements the later name replaces the earlier one, since the view object
                // has a single position.
                for (CXML* p = c->FirstChild(); p; p = c->NextChild())
                    if (tagIs(p, "position")) o->getPosition()->setName(textOf(p, "name"));
                // Objects are collected in a list, whereas background, camera and light are single
                // slots in the view that a repeated element overwrites.
                v->getObjectList()->Add(o);
            } else if (tagIs(c, "background")) {
                v->getBackground()->setName(textOf(c, "name"));
            } else if (tagIs(c, "camera")) {
                v->getCamera()->setName(textOf(c, "name"));
            } else if (tagIs(c, "light")) {
                v->getLight()->setName(textOf(c, "name"));
            }
        }
        s->getViewList()->Add(v);
    }
}

// Works on two levels: the outer loop picks a group by its tag and the inner loop reads that
// group's entries. Groups may come in any order, and a group that appears twice simply appends to
// the same list.
void readComponents(PScene* s, CXML* comp) {
    // The components holder is obtained from the scene rather than created here, so only the list
    // entries are allocated in this function.
    PScene::PComponents* pc = s->getComponents();
    for (CXML* group = comp->FirstChild(); group; group = comp->NextChild()) {
        if (tagIs(group, "backgrounds")) {
            for (CXML* e = group->FirstChild(); e; e = group->NextChild()) {
                if (!tagIs(e, "background")) continue;
                auto* b = new PScene::PComponents::PBackground;
                b->setName(textOf(e, "name"));
                b->setType(textOf(e, "type"));
                b->setSource(textOf(e, "source"));
                pc->getBackgroundList()->Add(b);
            }
        } else if (tagIs(group, "cameras")) {
            for (CXML* e = group->FirstChild(); e; e = group->NextChild()) {
                if (!tagIs(e, "camera")) continue;
                auto* cam = new PScene::PComponents::PCamera;
                cam->setName(textOf(e, "name"));
                cam->setSource(textOf(e, "source"));
                // Speed, position and rotation are each optional. A missing child leaves that part
                // of the camera as constructed, because the setters run only when the tag is met.
                for (CXML* c = e->FirstChild(); c; c = e->NextChild()) {
                    if (tagIs(c, "animated"))
                        cam->getAnimated()->setSpeed(c->GetAttributeFloat("speed"));
                    else if (tagIs(c, "default_position"))
                        readXYZ(cam->getDefaultPosition(), c);
                    else if (tagIs(c, "default_rotation"))
                        readXYZ(cam->getDefaultRotation(), c);
                }
                pc->getCameraList()->Add(cam);
            }
        } else if (tagIs(group, "lights")) {
            for (CXML* e = group->FirstChild(); e; e = group->NextChild()) {
                if (!tagIs(e, "light")) continue;
                auto* l = new PScene::PComponents::PLight;
                l->setName(textOf(e, "name"));
                l->setSource(textOf(e, "source"));
                // Lights have the same animated child as cameras but no default position or
                // rotation.
                for (CXML* c = e->FirstChild(); c; c = e->NextChild())
                    if (tagIs(c, "animated")) l->getAnimated()->setSpeed(c->GetAttributeFloat("speed"));
                pc->getLightList()->Add(l);
            }
        } else if (tagIs(group, "positions")) {
            for (CXML* e = group->FirstChild(); e; e = group->NextChild()) {
                if (!tagIs(e, "position")) continue;
                // The offset lives inside the position, so readOffset fills it in place and
                // nothing extra has to be allocated.
                auto* p = new PScene::PComponents::PPosition;
                p->setName(textOf(e, "name"));
                for (CXML* c = e->FirstChild(); c; c = e->NextChild())
                    if (tagIs(c, "offset")) readOffset(p->getOffset(), c);
                pc->getPositionList()->Add(p);
            }
        }
    }
}

// Passed as the callback to the three scene read functions, which is why it has this signature. It
// returns true whatever the content is, so unknown or absent children never make it report
// failure.
bool readScene(PScene* s, CXML* root) {
    // Must come before the readers, since they only append to lists. Without it, a scene object
    // used for a second document would gain the new entries on top of the old ones.
    s->removeAll();
    s->setID(root->GetAttributeInt("id"));
    s->setName(textOf(root, "name"));
    s->setDescription(textOf(root, "description"));
    s->setUpdated(textOf(root, "updated"));
    // The scene keeps this as an integer, so the flag is turned into 1 or 0. On writing, a nonzero
    // value counts as set: a stored 5 would be written as a true flag and read back as 1.
    s->setMyFace(flagOf(root, "my_face") ? 1 : 0);
    // Kept as text, unlike my_face, so the wording in the document is preserved instead of being
    // reduced to a flag.
    s->setCustomizable(textOf(root, "customizable"));
    s->setCategory(textOf(root, "category"));
    s->setURL(textOf(root, "url"));
    // Dispatch is by tag, so the sections need not follow the order in which fillScene writes
    // them. A repeated section adds to the lists already filled.
    for (CXML* c = root->FirstChild(); c; c = root->NextChild()) {
        if (tagIs(c, "objects")) {
            readObjects(s, c);
        } else if (tagIs(c, "video_inputs")) {
            readVideoInputs(s, c);
        } else if (tagIs(c, "views")) {
            readViews(s, c);
        } else if (tagIs(c, "outputs")) {
            for (CXML* e = c->FirstChild(); e; e = c->NextChild()) {
                if (!tagIs(e, "output")) continue;
                auto* o = new PScene::POutput;
                o->setView(textOf(e, "view"));
                o->setTarget(textOf(e, "target"));
                o->setFrameRate(e->GetAttributeFloat("framerate"));
                s->getOutputList()->Add(o);
            }
        } else if (tagIs(c, "components")) {
            readComponents(s, c);
        } else if (tagIs(c, "smileys")) {
            // These entries hold only a name and a source; the full smiley description belongs to
            // the separate Smileys document type.
            for (CXML* e = c->FirstChild(); e; e = c->NextChild()) {
                if (!tagIs(e, "smiley")) continue;
                auto* sm = new PScene::PSmiley;
                sm->setName(textOf(e, "name"));
                sm->setSource(textOf(e, "source"));
                s->getSmileyList()->Add(sm);
            }
        }
    }
    return true;
}

// Writes the scene under a root supplied by the caller. Section elements such as Objects and Views
// are created even when their lists are empty, while null list entries are skipped before an
// element is made for them, so they leave no empty tag behind.
void fillScene(PScene* s, CXML* root) {
    setText(root, "category", s->getCategory());
    setText(root, "customizable", s->getCustomizable());
    setText(root, "description", s->getDescription());
    root->SetAttributeInt("id", s->getID());
    setFlag(root, "my_face", s->getMyFace() != 0);
    setText(root, "name", s->getName());
    setText(root, "updated", s->getUpdated());
    setText(root, "url", s->getURL());

    CXML* objects = addElement(root, "Objects");
    auto* ol = s->getObjectList();
    for (INT_PTR i = 0; i < ol->GetSize(); ++i) {
        PScene::PObject* o = (*ol)[i];
        if (!o) continue;
        CXML* oe = addElement(objects, "Object");
        setText(oe, "name", o->getName());
        setText(oe, "source", o->getSource());
        // Written for every object, even if mode and source were never set, because tracking is
        // part of the object and not an optional list entry.
        CXML* te = addElement(oe, "Tracking");
        setText(te, "mode", o->getTracking()->getMode());
        setText(te, "source", o->getTracking()->getSource());
        auto* pl = o->getPositionList();
        for (INT_PTR k = 0; k < pl->GetSize(); ++k) {
            PScene::PObject::PPosition* p = (*pl)[k];
            if (!p) continue;
            CXML* pe = addElement(oe, "Position");
            setFlag(pe, "enable", p->getEnable());
            pe->SetAttributeFloat("factor", p->getFactor());
            pe->SetAttributeFloat("maximum", p->getMaximum());
            pe->SetAttributeFloat("minimum", p->getMinimum());
            setText(pe, "name", p->getName());
        }
    }

    CXML* inputs = addElement(root, "Video_Inputs");
    auto* vl = s->getVideoInputList();
    for (INT_PTR i = 0; i < vl->GetSize(); ++i) {
        PScene::PVideoInput* v = (*vl)[i];
        if (!v) continue;
        CXML* ve = addElement(inputs, "Video_Input");
        setText(ve, "name", v->getName());
        setText(ve, "source", v->getSource());
        setFlag(ve, "tracking", v->getTracking());
        setText(ve, "type", v->getType());
        CXML* fe = addElement(ve, "Format");
        fe->SetAttributeFloat("framerate", v->getFormat()->getFrameRate());
        fe->SetAttributeInt("height", v->getFormat()->getHeight());
        fe->SetAttributeInt("width", v->getFormat()->getWidth());
    }

    CXML* views = addElement(root, "Views");
    auto* wl = s->getViewList();
    for (INT_PTR i = 0; i < wl->GetSize(); ++i) {
        PScene::PView* v = (*wl)[i];
        if (!v) continue;
        CXML* ve = addElement(views, "View");
        ve->SetAttributeInt("device_id", v->getDeviceId());
        ve->SetAttributeFloat("framerate", v->getFrameRate());
        ve->SetAttributeInt("height", v->getHeight());
        setText(ve, "name", v->getName());
        setFlag(ve, "visible", v->getVisible());
        ve->SetAttributeInt("width", v->getWidth());
        // Each view object becomes an Object element with one nested Position that carries only
        // the name, which is the shape readViews expects.
        auto* vol = v->getObjectList();
        for (INT_PTR k = 0; k < vol->GetSize(); ++k) {
            PScene::PView::PObject* o = (*vol)[k];
            if (!o) continue;
            CXML* oe = addElement(ve, "Object");
            setText(oe, "name", o->getName());
            setText(addElement(oe, "Position"), "name", o->getPosition()->getName());
        }
        // addElement returns the new child, so it can be created and named in one expression. All
        // three elements are written for each view, whether or not a name was set.
        setText(addElement(ve, "Background"), "name", v->getBackground()->getName());
        setText(addElement(ve, "Camera"), "name", v->getCamera()->getName());
        setText(addElement(ve, "Light"), "name", v->getLight()->getName());
    }

    CXML* outputs = addElement(root, "Outputs");
    auto* outl = s->getOutputList();
    for (INT_PTR i = 0; i < outl->GetSize(); ++i) {
        PScene::POutput* o = (*outl)[i];
        if (!o) continue;
        CXML* oe = addElement(outputs, "Output");
        oe->SetAttributeFloat("framerate", o->getFrameRate());
        setText(oe, "target", o->getTarget());
        setText(oe, "view", o->getView());
    }

    CXML* smileys = addElement(root, "Smileys");
    auto* sl = s->getSmileyList();
    for (INT_PTR i = 0; i < sl->GetSize(); ++i) {
        PScene::PSmiley* sm = (*sl)[i];
        if (!sm) continue;
        CXML* se = addElement(smileys, "Smiley");
        setText(se, "name", sm->getName());
        setText(se, "source", sm->getSource());
    }

    // Components nest one level deeper than the other sections: each of the four group elements
    // hangs under Components, and the entries hang under their group.
    PScene::PComponents* pc = s->getComponents();
    CXML* comp = addElement(root, "Components");
    CXML* bgs = addElement(comp, "Backgrounds");
    auto* bl = pc->getBackgroundList();
    for (INT_PTR i = 0; i < bl->GetSize(); ++i) {
        PScene::PComponents::PBackground* b = (*bl)[i];
        if (!b) continue;
        CXML* be = addElement(bgs, "Background");
        setText(be, "name", b->getName());
        setText(be, "source", b->getSource());
        setText(be, "type", b->getType());
    }
    CXML* cams = addElement(comp, "Cameras");
    auto* cl = pc->getCameraList();
    for (INT_PTR i = 0; i < cl->GetSize(); ++i) {
        PScene::PComponents::PCamera* c = (*cl)[i];
        if (!c) continue;
        CXML* ce = addElement(cams, "Camera");
        setText(ce, "name", c->getName());
        setText(ce, "source", c->getSource());
        addElement(ce, "Animated")->SetAttributeFloat("speed", c->getAnimated()->getSpeed());
        // The tag names are what tell position and rotation apart on reading, as both carry the
        // same x, y and z attributes.
        writeXYZ(addElement(ce, "Default_Position"), c->getDefaultPosition());
        writeXYZ(addElement(ce, "Default_Rotation"), c->getDefaultRotation());
    }
    CXML* lights = addElement(comp, "Lights");
    auto* ll = pc->getLightList();
    for (INT_PTR i = 0; i < ll->GetSize(); ++i) {
        PScene::PComponents::PLight* l = (*ll)[i];
        if (!l) continue;
        CXML* le = addElement(lights, "Light");
        setText(le, "name", l->getName());
        setText(le, "source", l->getSource());
        addElement(le, "Animated")->SetAttributeFloat("speed", l->getAnimated()->getSpeed());
    }
    CXML* positions = addElement(comp, "Positions");
    auto* pl = pc->getPositionList();
    for (INT_PTR i = 0; i < pl->GetSize(); ++i) {
        PScene::PComponents::PPosition* p = (*pl)[i];
        if (!p) continue;
        CXML* pe = addElement(positions, "Position");
        setText(pe, "name", p->getName());
        // The nine values are written out by hand here; the names must match those in readOffset
        // exactly as a pair.
        PScene::PComponents::PPosition::POffset* o = p->getOffset();
        CXML* oe = addElement(pe, "Offset");
        oe->SetAttributeFloat("aX", o->getAX());
        oe->SetAttributeFloat("aY", o->getAY());
        oe->SetAttributeFloat("aZ", o->getAZ());
        oe->SetAttributeFloat("sX", o->getSX());
        oe->SetAttributeFloat("sY", o->getSY());
        oe->SetAttributeFloat("sZ", o->getSZ());
        oe->SetAttributeFloat("x", o->getX());
        oe->SetAttributeFloat("y", o->getY());
        oe->SetAttributeFloat("z", o->getZ());
    }
}

}  // namespace

bool PXML::parseSceneXML(PScene* scene, CStringA path) {
    return readDocumentFile(scene, path, kScene, readScene);
}
// The explicit CStringA selects the overload above. Passing the raw char pointer on would match
// this overload again and recurse without end.
bool PXML::parseSceneXML(PScene* scene, char* path) {
    return parseSceneXML(scene, CStringA(path));
}

bool PXML::parseSceneXMLFromString(PScene* scene, CStringA text) {
    return readDocumentString(scene, text, kScene, readScene);
}

// Shares kScene and readScene with the plain entry points, so a new scene field added to readScene
// is picked up by all of them. The key is only passed through.
bool PXML::parseSceneXMLEncrypted(PScene* scene, const char* path, const char* key) {
    return readDocumentEncrypted(scene, path, key, kScene, readScene);
}

// The counterpart of parseSceneXML. A field added to fillScene also needs a matching read in
// readScene to survive a save and reload.
bool PXML::composeSceneXML(PScene* scene, CStringA path) {
    return writeDocumentFile(scene, path, "Scene", fillScene);
}
