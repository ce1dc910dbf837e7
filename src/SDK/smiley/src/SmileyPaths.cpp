// Path rules of smiley content (see smiley/SmileyPaths.h).
#include "smiley/SmileyPaths.h"

#include <string>

#include "base/Path.h"
#include "base/Unicode.h"

namespace smiley {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

bool isConfinedName(const CStringA& name) {
    return !name.IsEmpty() && dova::isConfinedRelative(name.str());
}

// Returns the folder right below the first whole "Smileys" component, but only if something
// follows it: "R\Smileys\Fun\Set" gives "Fun", while "R\Smileys\Fun" gives an empty string. The
// match is case-sensitive.
CStringA avatarsSubfolder(const CStringA& collectionFolder) {
    const std::string f = collectionFolder.str();
    static const std::string kSmileys = "Smileys";
    for (size_t pos = f.find(kSmileys); pos != std::string::npos; pos = f.find(kSmileys, pos + 1)) {
        const size_t after = pos + kSmileys.size();
        // A hit must have separators on both sides, so "MySmileys\" or "Smileys2\" is passed over
        // and the search goes on.
        if (pos == 0 || !isSeparator(f[pos - 1]) || after >= f.size() || !isSeparator(f[after])) continue;
        const std::string rest = f.substr(after + 1);
        size_t sep = 0;
        while (sep < rest.size() && !isSeparator(rest[sep])) ++sep;
        if (sep > 0 && sep < rest.size()) return CStringA(rest.substr(0, sep));
        return CStringA();
    }
    return CStringA();
}

// With root "R", collection "R\Smileys\Fun\Set" and source "Hat" the result is
// "R\Avatars\Fun\Hat\". An unconfined source gives an empty string, which callers must take as no
// folder.
CStringA accessoryFolder(const CStringA& root, const CStringA& collectionFolder, const CStringA& source) {
    if (!isConfinedName(source)) return CStringA();
    CStringA a = root + "\\Avatars";
    const CStringA n = avatarsSubfolder(collectionFolder);
    if (!n.IsEmpty()) a += "\\" + n;
    a += "\\" + source + "\\";
    return a;
}

CStringA collectionFile(const CStringA& collectionFolder, const CStringA& source) {
    if (!isConfinedName(source)) return CStringA();
    return collectionFolder + "\\" + source;
}

// Changes the file name only, so a folder called "x.png" keeps its name. Lower-case extensions are
// replaced wherever they occur in the name; ".PNG" stays as it is.
CStringA toProtectedImageName(const CStringA& path) {
    std::string p = path.str();
    size_t nameStart = p.find_last_of("\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::string name = p.substr(nameStart);
    const auto replaceAll = [&name](const std::string& from, const std::string& to) {
        // The search resumes behind the inserted text, so a replacement is never scanned again.
        for (size_t at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size()))
            name.replace(at, from.size(), to);
    };
    replaceAll(".png", ".dpv");
    replaceAll(".jpg", ".djv");
    return CStringA(p.substr(0, nameStart) + name);
}

CStringA protectedImagePath(const CStringA& collectionFolder, const CStringA& source) {
    const CStringA path = collectionFile(collectionFolder, source);
    return path.IsEmpty() ? path : toProtectedImageName(path);
}

// A plain prefix test that ignores case: no separator is required after the prefix. The -1 leaves
// out the terminating zero of the array.
bool isFaceBuilderAccessory(const CStringA& source) {
    static const char kPrefix[] = "KVAAccessories";
    const std::string s = source.str();
    return s.size() >= sizeof(kPrefix) - 1 && dova::equalsNoCase(s.substr(0, sizeof(kPrefix) - 1), kPrefix);
}

// An empty folder becomes "/", so a caller that means "no folder" has to check before calling.
CStringA withTrailingSeparator(const CStringA& folder) {
    const int n = folder.GetLength();
    if (n > 0 && isSeparator(folder[n - 1])) return folder;
    return folder + "/";
}

}  // namespace smiley
