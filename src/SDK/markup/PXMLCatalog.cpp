// Catalogue documents: plain, as a string and encrypted.
#include "DocumentIO.h"
#include "dovacrypt/DovaCrypto.h"
#include "markup/DocumentCheck.h"
#include "markup/PXML.h"

using namespace markup;

namespace {

// The root name is used twice: by the shared readers and by isCutCatalog, so both look for the
// same element. The two compose methods spell "PCatalog" themselves and have to be kept in step
// with it.
const DocumentKind kCatalog = {"PCatalog", "[PXML::parsePCatalogXML]Warning Tag %s is incorrect\n",
                               "[PXML::parseCatalogXMLFromString]Warning Tag %s is incorrect\n"};

// Replaces the packages held with those of the tree. Because removeAll runs at once, a text that
// must not cost the user the old list has to be turned away before this is called; isCutCatalog
// does that in the parse methods.
bool readCatalog(PCatalog* cat, CXML* root) {
    cat->removeAll();
    for (CXML* c = root->FirstChild(); c; c = root->NextChild()) {
        if (!tagIs(c, "Package")) continue;
        auto* p = new PCatalog::PPackage;
        int id = c->GetAttributeInt("id");
        // A zero id is not stored: the package keeps the id its constructor gave it. The thumbnail
        // version below follows the same rule, while the numbers of a file are stored as they
        // come, zero included.
        if (id != 0) p->setID(id);
        p->setName(textOf(c, "name"));
        p->setDescription(textOf(c, "description"));
        p->setCategory(textOf(c, "category"));
        p->setThumbnail(textOf(c, "thumbnail"));
        int tv = c->GetAttributeInt("thumbnailversion");
        if (tv != 0) p->setThumbnailVersion(tv);
        p->setLoaded(flagOf(c, "loaded"));
        for (CXML* f = c->FirstChild(); f; f = c->NextChild()) {
            if (!tagIs(f, "File")) continue;
            auto* file = new PCatalog::PPackage::PFile;
            file->setID(f->GetAttributeInt("id"));
            file->setName(textOf(f, "name"));
            file->setVersion(f->GetAttributeInt("version"));
            file->setURL(textOf(f, "url"));
            file->setType(f->GetAttributeInt("type"));
            file->setStatus(f->GetAttributeInt("status"));
            file->setGroup(textOf(f, "group"));
            p->getFileList()->Add(file);
        }
        // The package joins the catalogue after its files have been read, so the list never holds
        // a half-filled one.
        cat->getPackageList()->Add(p);
    }
    return true;
}

// Used for the file, the string and, through the string, the encrypted form, so an attribute added
// here reaches all three. Null packages and files are skipped without leaving an element.
void fillCatalog(PCatalog* cat, CXML* root) {
    auto* pl = cat->getPackageList();
    for (INT_PTR i = 0; i < pl->GetSize(); ++i) {
        PCatalog::PPackage* p = (*pl)[i];
        if (!p) continue;
        CXML* pe = addElement(root, "Package");
        pe->SetAttributeInt("id", p->getID());
        setText(pe, "name", p->getName());
        setText(pe, "description", p->getDescription());
        setText(pe, "category", p->getCategory());
        setText(pe, "thumbnail", p->getThumbnail());
        pe->SetAttributeInt("thumbnailversion", p->getThumbnailVersion());
        setFlag(pe, "loaded", p->isLoaded());
        auto* fl = p->getFileList();
        for (INT_PTR k = 0; k < fl->GetSize(); ++k) {
            PCatalog::PPackage::PFile* f = (*fl)[k];
            if (!f) continue;
            CXML* fe = addElement(pe, "File");
            setText(fe, "name", f->getName());
            fe->SetAttributeInt("id", f->getID());
            fe->SetAttributeInt("version", f->getVersion());
            setText(fe, "url", f->getURL());
            fe->SetAttributeInt("type", f->getType());
            fe->SetAttributeInt("status", f->getStatus());
            setText(fe, "group", f->getGroup());
        }
    }
}

// A catalogue cut short reads as one without its last packages, which the user's list would
// lose when it is written back: a text that holds the catalogue's root but does not run whole
// to its end is not read (the packages held stay).
bool isCutCatalog(std::string_view text, const char* reader) {
    CXML root;
    CMarkupFile file(CMarkupFile::Borrowed{}, text);
    // Two cases count as not cut: a text without the catalogue's root, which is left to the normal
    // reader to judge, and a text that is complete. Only root found and end missing gives true.
    if (!root.FindRoot(file, kCatalog.root) || isCompleteDocument(text)) return false;
    std::printf("[%s]Warning the catalogue ends before its elements are closed\n", reader);
    return true;
}

}  // namespace

bool PXML::parseCatalogXML(PCatalog* catalog, CStringA path) {
    if (!catalog) return false;
    std::string text;
    const std::string p = path.str();
    // The file is read here just for the check; readDocumentFile opens it again by its path. If it
    // cannot be read, the check is skipped and readDocumentFile decides the result.
    if (readWholeFile(p, text) && isCutCatalog(text, "PXML::parsePCatalogXML")) {
        setFileOrigin(catalog, p);
        return false;
    }
    return readDocumentFile(catalog, path, kCatalog, readCatalog);
}

bool PXML::parseCatalogXMLFromString(PCatalog* catalog, CStringA text) {
    // The view is built with the explicit length, so it covers the whole string even if a zero
    // byte lies inside. It points into text, which lives until the method returns.
    const std::string_view view(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (catalog && isCutCatalog(view, "PXML::parseCatalogXMLFromString")) {
        // A string comes from no file, so folder and name are emptied even though the packages
        // stay.
        catalog->setFolderPath(CStringA());
        catalog->setFileName(CStringA());
        return false;
    }
    return readDocumentString(catalog, text, kCatalog, readCatalog);
}

bool PXML::composeCatalogXML(PCatalog* catalog, CStringA path) {
    return writeDocumentFile(catalog, path, "PCatalog", fillCatalog);
}

// An empty catalogue still gives a text, the bare root element; false comes only from a null
// catalogue.
bool PXML::composeCatalogXMLToString(PCatalog* catalog, CStringA& text) {
    if (!catalog) return false;
    CXML root;
    root.SetTag("PCatalog");
    fillCatalog(catalog, &root);
    root.WriteToString(text, 0);
    return true;
}

bool PXML::composeCatalogXMLEncrypted(PCatalog* catalog, CStringA path) {
    CStringA text;
    if (!composeCatalogXMLToString(catalog, text)) return false;
    std::string cipher;
    if (!text.IsEmpty()) cipher = DovaCrypto::EncryptString(text.GetString());
    if (cipher.empty()) {
        // Nothing to store: keep the old file rather than empty it.
        DebugPrint("[composeCatalogXMLEncrypted] Contents is empty.");
        return false;
    }
    // Written as a text-mode file would be: each "\n" becomes "\r\n".
    std::string bytes;
    // Each line break grows by one byte, so the two spare bytes cover two breaks; with more of
    // them the string simply grows.
    bytes.reserve(cipher.size() + 2);
    for (char c : cipher) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    // The old file is replaced only once the new bytes are complete, so a failed write does not
    // cost the stored catalogue.
    if (!writeFileAtomic(path.str(), bytes)) {
        DebugPrint("[composeCatalogXMLEncrypted] Compose failed.");
        return false;
    }
    return true;
}

bool PXML::parseCatalogXMLEncrypted(PCatalog* catalog, CStringA path) {
    if (!catalog) return false;
    const std::string p = path.str();
    std::string bytes;
    if (!readWholeFile(p, bytes)) return false;
    // Line by line, line ends removed, each line followed by "\r\n".
    std::string content;
    size_t start = 0;
    while (start < bytes.size()) {
        // Example with "ab\r\ncd": the first '\n' is at 3, next becomes 4, and the '\r' at 2 is
        // dropped, giving "ab\r\n". The second round finds no '\n', so end and next are 6 and
        // "cd\r\n" is added.
        size_t end = bytes.find('\n', start);
        size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos) end = bytes.size();
        size_t lineEnd = end;
        // The comparison with start keeps an empty line from looking at the byte before it, which
        // belongs to the previous line or lies before the buffer.
        if (lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
        content.append(bytes, start, lineEnd - start);
        content += "\r\n";
        start = next;
    }
    std::string plain;
    if (!content.empty()) plain = DovaCrypto::DecryptString(content.c_str());
    if (plain.empty()) DebugPrint("[parseCatalogXMLEncrypted] Contents is empty. [%s]", plain.c_str());
    // The order matters: the check has to look at plain before it is moved into the reader, and &&
    // guarantees that. A cut text ends here with the packages untouched.
    bool result = !isCutCatalog(plain, "PXML::parseCatalogXMLFromString") &&
                  readDocumentText(catalog, std::move(plain), kCatalog, readCatalog);
    // Set after reading and whatever the result, so the catalogue refers to this path even when
    // its content was refused. Only an unreadable file returns earlier, without it.
    setFileOrigin(catalog, p);
    return result;
}
