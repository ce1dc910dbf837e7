// Smoothing documents.
#include "DocumentIO.h"
#include "markup/PXML.h"

using namespace markup;

namespace {

// The three readers below share this one description. The second and third members are the warning
// formats for reading from a file and from a string, and each %s takes a tag name.
const DocumentKind kSmoothing = {"Smoothing", "[PXML::parseSmoothingsXML]Warning Tag %s is incorrect\n",
                                 "[PXML::parseSmoothingsXMLFromString] Warning Tag %s is incorrect\n"};

// Replaces the table's content with the levels under root, in document order. Children with
// another tag are passed over without failing the read.
bool readSmoothings(PSmoothings* t, CXML* root) {
    // Without this, reading into a filled table would append the new levels to the old ones.
    t->removeAll();
    t->setMaxSmoothingThreshold(root->GetAttributeFloat("max_smoothing_threshold"));
    for (CXML* c = root->FirstChild(); c; c = root->NextChild()) {
        if (!tagIs(c, "level")) continue;
        auto* s = new PSmoothings::PSmoothing;
        s->getLevel()->setValue(c->GetAttributeInt("value"));
        s->getLevel()->setFactors(textOf(c, "factor"));
        // From here the table owns the level and deletes it in its removeAll.
        t->getSmoothingList()->Add(s);
    }
    return true;
}

void fillSmoothings(PSmoothings* t, CXML* root) {
    root->SetAttributeFloat("max_smoothing_threshold", t->getMaxSmoothingThreshold());
    auto* list = t->getSmoothingList();
    for (INT_PTR i = 0; i < list->GetSize(); ++i) {
        PSmoothings::PSmoothing* s = (*list)[i];
        // The list may hold null entries. They get no element, so they are gone after a round
        // trip.
        if (!s) continue;
        CXML* e = addElement(root, "Level");
        e->SetAttributeInt("value", s->getLevel()->getValue());
        setText(e, "factor", s->getLevel()->getFactors());
    }
}

}  // namespace

bool PXML::parseSmoothingsXML(PSmoothings* table, CStringA path) {
    return readDocumentFile(table, path, kSmoothing, readSmoothings);
}

bool PXML::parseSmoothingsXMLFromString(PSmoothings* table, CStringA text) {
    return readDocumentString(table, text, kSmoothing, readSmoothings);
}

bool PXML::parseSmoothingsXMLEncrypted(PSmoothings* table, const char* path, const char* key) {
    return readDocumentEncrypted(table, path, key, kSmoothing, readSmoothings);
}

bool PXML::composeSmoothingsXML(PSmoothings* table, CStringA path) {
    return writeDocumentFile(table, path, "Smoothing", fillSmoothings);
}
