// 3DO documents.
#include "DocumentIO.h"
#include "markup/PXML.h"

using namespace markup;

namespace {

// The file, string and encrypted readers at the end all receive this one record, so they look for
// the same kind of document. compose3DOXML passes the name "3DO" as its own literal, so a change
// of the root name has to be made in both places or written files no longer match what is looked
// for.
const DocumentKind k3DO = {"3DO", nullptr, "[PXML::parse3DOXMLFromString] Warning Tag %s is incorrect\n"};

// Shared by positions and expressions, which carry the same five attributes; any type with these
// five setters fits. All five are assigned whatever the element holds, so nothing set on the
// object beforehand survives.
template <class Channel>
void readChannel(Channel* c, CXML* e) {
    c->setName(textOf(e, "name"));
    c->setEnable(flagOf(e, "enable"));
    c->setFactor(e->GetAttributeFloat("factor"));
    c->setMinimum(e->GetAttributeFloat("minimum"));
    c->setMaximum(e->GetAttributeFloat("maximum"));
}

// Counterpart of readChannel, with the parameters the other way round: element first, object
// second. An attribute added to one has to be added to the other, or it is lost between writing
// and reading.
template <class Channel>
void writeChannel(CXML* e, Channel* c) {
    setFlag(e, "enable", c->getEnable());
    e->SetAttributeFloat("factor", c->getFactor());
    e->SetAttributeFloat("maximum", c->getMaximum());
    e->SetAttributeFloat("minimum", c->getMinimum());
    setText(e, "name", c->getName());
}

// Fills the positioning object that the document already owns. The children are walked with a
// cursor kept in the parent: FirstChild starts it and NextChild on the same parent moves it on. A
// second walk over the same element inside this loop would therefore disturb the first.
void readPositioning(P3DO::PPositioning* p, CXML* e) {
    p->setRotation(textOf(e, "rotation"));
    p->setX(e->GetAttributeFloat("xR"));
    p->setY(e->GetAttributeFloat("yR"));
    p->setZ(e->GetAttributeFloat("zR"));
    for (CXML* c = e->FirstChild(); c; c = e->NextChild()) {
        if (tagIs(c, "offset")) {
            // There is one offset object, fetched and overwritten in place. If the element occurs
            // twice, the later one replaces all nine values of the earlier one; the root offset
            // below behaves the same way.
            P3DO::PPositioning::POffset* o = p->getOffset();
            o->setX(c->GetAttributeFloat("x"));
            o->setY(c->GetAttributeFloat("y"));
            o->setZ(c->GetAttributeFloat("z"));
            o->setAX(c->GetAttributeFloat("aX"));
            o->setAY(c->GetAttributeFloat("aY"));
            o->setAZ(c->GetAttributeFloat("aZ"));
            o->setSX(c->GetAttributeFloat("sX"));
            o->setSY(c->GetAttributeFloat("sY"));
            o->setSZ(c->GetAttributeFloat("sZ"));
        } else if (tagIs(c, "Root_Offset")) {
            P3DO::PPositioning::PRootOffset* r = p->getRootOffset();
            r->setX(c->GetAttributeFloat("x"));
            r->setY(c->GetAttributeFloat("y"));
            r->setZ(c->GetAttributeFloat("z"));
            r->setScale(c->GetAttributeFloat("scale"));
        } else if (tagIs(c, "position")) {
            // Positions are a list, unlike the two offsets, so each element gets an object of its
            // own and repeated elements add up. The list stores the pointer, which is why the
            // object is made with new and not on the stack.
            auto* pos = new P3DO::PPositioning::PPosition;
            readChannel(pos, c);
            p->getPositionList()->Add(pos);
        }
    }
}

// Turns the element tree into the object, section by section. The sections may come in any order
// and tags not listed here are passed over. fill3DO writes capitalised tags such as "Positioning"
// where this compares with "positioning", so a round trip relies on tagIs matching regardless of
// case.
bool read3DO(P3DO* o, CXML* root) {
    // Clearing comes first because the lists below are only appended to: without it, reading into
    // an object already in use would mix the old entries with the new.
    o->removeAll();
    o->setName(textOf(root, "name"));
    o->setDescription(textOf(root, "description"));
    o->setUpdated(textOf(root, "updated"));
    o->setType(textOf(root, "type"));
    o->setURL(textOf(root, "url"));
    o->setBigHead(flagOf(root, "bighead"));
    // Width is the one root attribute that is set only when it is present and not empty; otherwise
    // the object keeps the width it has after removeAll, rather than taking a number made from an
    // empty text.
    if (!root->GetAttributeText("width").empty()) o->setWidth(root->GetAttributeFloat("width"));
    for (CXML* c = root->FirstChild(); c; c = root->NextChild()) {
        if (tagIs(c, "positioning")) {
            readPositioning(o->getPositioning(), c);
        } else if (tagIs(c, "skeleton_control")) {
            // Each nesting level moves the cursor of its own parent: root for the sections, c for
            // the skeletons, s for the parts of one skeleton. Calling NextChild on the wrong one
            // would skip elements or never finish the inner loop.
            for (CXML* s = c->FirstChild(); s; s = c->NextChild()) {
                if (!tagIs(s, "skeleton")) continue;
                auto* sk = new P3DO::PSkeleton;
                sk->setName(textOf(s, "name"));
                sk->setEnable(flagOf(s, "enable"));
                for (CXML* f = s->FirstChild(); f; f = s->NextChild()) {
                    if (tagIs(f, "flag")) {
                        // Flag and factor are parts of the skeleton itself, so they are filled
                        // through getters and not added. Flag axes are whole numbers, factor axes
                        // are floats. A skeleton without one of these elements keeps the values it
                        // was constructed with.
                        sk->getFlag()->setX(f->GetAttributeInt("x"));
                        sk->getFlag()->setY(f->GetAttributeInt("y"));
                        sk->getFlag()->setZ(f->GetAttributeInt("z"));
                    } else if (tagIs(f, "factor")) {
                        sk->getFactor()->setX(f->GetAttributeFloat("x"));
                        sk->getFactor()->setY(f->GetAttributeFloat("y"));
                        sk->getFactor()->setZ(f->GetAttributeFloat("z"));
                    }
                }
                o->getSkeletonList()->Add(sk);
            }
        } else if (tagIs(c, "animations")) {
            for (CXML* a = c->FirstChild(); a; a = c->NextChild()) {
                if (!tagIs(a, "animation")) continue;
                auto* an = new P3DO::PAnimation;
                an->setName(textOf(a, "name"));
                an->setSource(textOf(a, "source"));
                an->setDuration(a->GetAttributeFloat("duration"));
                o->getAnimationList()->Add(an);
            }
        } else if (tagIs(c, "expressions")) {
            for (CXML* x = c->FirstChild(); x; x = c->NextChild()) {
                if (!tagIs(x, "expression")) continue;
                auto* ex = new P3DO::PExpression;
                // An expression has no attributes beyond the channel ones, so the shared reader
                // fills it completely.
                readChannel(ex, x);
                o->getExpressionList()->Add(ex);
            }
        } else if (tagIs(c, "Blends")) {
            for (CXML* b = c->FirstChild(); b; b = c->NextChild()) {
                if (!tagIs(b, "blend")) continue;
                auto* bl = new P3DO::PBlend;
                bl->setID(b->GetAttributeInt("id"));
                bl->setExpression(textOf(b, "expression"));
                o->getBlendList()->Add(bl);
            }
        } else if (tagIs(c, "smoothing")) {
            // Each child sets one level and leaves the others alone, so a missing child means that
            // level stays as removeAll left it.
            P3DO::PSmoothing* sm = o->getSmoothing();
            for (CXML* l = c->FirstChild(); l; l = c->NextChild()) {
                if (tagIs(l, "position"))
                    sm->setPositionLevel(l->GetAttributeInt("level"));
                else if (tagIs(l, "rotation"))
                    sm->setRotationLevel(l->GetAttributeInt("level"));
                else if (tagIs(l, "eye"))
                    sm->setEyeLevel(l->GetAttributeInt("level"));
                else if (tagIs(l, "mouth"))
                    sm->setMouthLevel(l->GetAttributeInt("level"));
            }
        }
    }
    // Nothing found in the tree makes the read fail: missing sections, unknown tags and empty
    // lists all end here.
    return true;
}

// Mirror of read3DO: whatever is written here under a tag and attribute is looked up there under
// the same name. Null list entries are skipped before their element is created, so they leave no
// empty element behind.
void fill3DO(P3DO* o, CXML* root) {
    setFlag(root, "bighead", o->getBigHead());
    setText(root, "description", o->getDescription());
    setText(root, "name", o->getName());
    setText(root, "type", o->getType());
    setText(root, "updated", o->getUpdated());
    setText(root, "url", o->getURL());

    // Positioning and its two offsets are single objects, so their elements are written every
    // time, even if nothing was ever set in them.
    P3DO::PPositioning* p = o->getPositioning();
    CXML* pos = addElement(root, "Positioning");
    setText(pos, "rotation", p->getRotation());
    pos->SetAttributeFloat("xR", p->getX());
    pos->SetAttributeFloat("yR", p->getY());
    pos->SetAttributeFloat("zR", p->getZ());
    P3DO::PPositioning::POffset* off = p->getOffset();
    CXML* oe = addElement(pos, "Offset");
    oe->SetAttributeFloat("aX", off->getAX());
    oe->SetAttributeFloat("aY", off->getAY());
    oe->SetAttributeFloat("aZ", off->getAZ());
    oe->SetAttributeFloat("sX", off->getSX());
    oe->SetAttributeFloat("sY", off->getSY());
    oe->SetAttributeFloat("sZ", off->getSZ());
    oe->SetAttributeFloat("x", off->getX());
    oe->SetAttributeFloat("y", off->getY());
    oe->SetAttributeFloat("z", off->getZ());
    P3DO::PPositioning::PRootOffset* ro = p->getRootOffset();
    CXML* re = addElement(pos, "Root_Offset");
    re->SetAttributeFloat("scale", ro->getScale());
    re->SetAttributeFloat("x", ro->getX());
    re->SetAttributeFloat("y", ro->getY());
    re->SetAttributeFloat("z", ro->getZ());
    auto* positions = p->getPositionList();
    // The null test has to stay in front of the call, because addElement runs while the arguments
    // are evaluated and would already have put an empty "Position" into the tree.
    for (INT_PTR i = 0; i < positions->GetSize(); ++i)
        if ((*positions)[i]) writeChannel(addElement(pos, "Position"), (*positions)[i]);

    // The section element is made before the loop, so an object with no skeletons still gets an
    // empty section, which read3DO walks without adding anything. Animations, expressions and
    // blends are written the same way.
    CXML* sc = addElement(root, "Skeleton_Control");
    auto* skeletons = o->getSkeletonList();
    for (INT_PTR i = 0; i < skeletons->GetSize(); ++i) {
        P3DO::PSkeleton* s = (*skeletons)[i];
        if (!s) continue;
        CXML* se = addElement(sc, "Skeleton");
        setFlag(se, "enable", s->getEnable());
        setText(se, "name", s->getName());
        CXML* fl = addElement(se, "Flag");
        fl->SetAttributeInt("x", s->getFlag()->getX());
        fl->SetAttributeInt("y", s->getFlag()->getY());
        fl->SetAttributeInt("z", s->getFlag()->getZ());
        CXML* fa = addElement(se, "Factor");
        fa->SetAttributeFloat("x", s->getFactor()->getX());
        fa->SetAttributeFloat("y", s->getFactor()->getY());
        fa->SetAttributeFloat("z", s->getFactor()->getZ());
    }

    CXML* an = addElement(root, "Animations");
    auto* animations = o->getAnimationList();
    for (INT_PTR i = 0; i < animations->GetSize(); ++i) {
        P3DO::PAnimation* a = (*animations)[i];
        if (!a) continue;
        CXML* ae = addElement(an, "Animation");
        ae->SetAttributeFloat("duration", a->getDuration());
        setText(ae, "name", a->getName());
        setText(ae, "source", a->getSource());
    }

    CXML* ex = addElement(root, "Expressions");
    auto* expressions = o->getExpressionList();
    for (INT_PTR i = 0; i < expressions->GetSize(); ++i)
        if ((*expressions)[i]) writeChannel(addElement(ex, "Expression"), (*expressions)[i]);

    CXML* bl = addElement(root, "Blends");
    auto* blends = o->getBlendList();
    for (INT_PTR i = 0; i < blends->GetSize(); ++i) {
        P3DO::PBlend* b = (*blends)[i];
        if (!b) continue;
        CXML* be = addElement(bl, "Blend");
        setText(be, "expression", b->getExpression());
        be->SetAttributeInt("id", b->getID());
    }

    P3DO::PSmoothing* sm = o->getSmoothing();
    CXML* se = addElement(root, "Smoothing");
    // addElement returns the element it has just added, so the level can be set on it directly.
    // Each of the four levels gets its own child, the form read3DO expects.
    addElement(se, "Position")->SetAttributeInt("level", sm->getPositionLevel());
    addElement(se, "Rotation")->SetAttributeInt("level", sm->getRotationLevel());
    addElement(se, "Eye")->SetAttributeInt("level", sm->getEyeLevel());
    addElement(se, "Mouth")->SetAttributeInt("level", sm->getMouthLevel());
}

}  // namespace

bool PXML::parse3DOXML(P3DO* object, CStringA path) {
    return readDocumentFile(object, path, k3DO, read3DO);
}

// Uses the same reader callback as the file version, so a document gives the same object whether
// it comes from disk or from memory.
bool PXML::parse3DOXMLFromString(P3DO* object, CStringA text) {
    return readDocumentString(object, text, k3DO, read3DO);
}

// Path and key are handed on unchanged; only the way to the text differs from the other two, the
// element tree is again read by read3DO.
bool PXML::parse3DOXMLEncrypted(P3DO* object, const char* path, const char* key) {
    return readDocumentEncrypted(object, path, key, k3DO, read3DO);
}

// fill3DO only builds the tree below the root; the root's name and the writing to the path are
// left to writeDocumentFile.
bool PXML::compose3DOXML(P3DO* object, CStringA path) {
    return writeDocumentFile(object, path, "3DO", fill3DO);
}
