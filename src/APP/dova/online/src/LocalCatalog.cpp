#include "online/LocalCatalog.h"

#include <algorithm>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PXML.h"
#include "shell/Log.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace dova::online {
namespace {

struct InstalledKind {
    int type;
    const char* folder;
    const char* document;
    const char* category;
};
// The type numbers steer documentReads as well, which sends any type other than 4 and 3 to the 3DO
// parser; a new kind needs a branch there.
constexpr InstalledKind kKinds[] = {{4, "Scenes", "Scene.xml", "Scenes"},
                                    {3, "Smileys", "Smileys.xml", "Smileys"},
                                    {2, "Avatars", "3DO.xml", "Avatars"}};

// The parsed object is thrown away; only whether the document parses counts, so a folder with a
// broken document is not listed as installed.
bool documentReads(int type, const std::string& path) {
    const CStringA p(path.c_str());
    if (type == 4) {
        PScene scene;
        return PXML::parseSceneXML(&scene, p);
    }
    if (type == 3) {
        PSmileys smileys;
        return PXML::parseSmileysXML(&smileys, p);
    }
    P3DO object;
    return PXML::parse3DOXML(&object, p);
}

std::string sameSeparators(std::string url) {
    for (char& c : url)
        if (c == '/') c = '\\';
    return url;
}

bool listsUrl(PCatalog& catalog, const std::string& url) {
    // Both sides are brought to backslashes and compared without case, so "u1/Cat" finds "U1\cat".
    const std::string wanted = sameSeparators(url);
    for (int p = 0; p < catalog.getPackageListSize(); ++p) {
        PCatalog::PPackage* package = catalog.getPackageList()->GetAt(p);
        for (int f = 0; f < package->getFileListSize(); ++f)
            if (dova::equalsNoCase(sameSeparators(package->getFileList()->GetAt(f)->getURL().str()), wanted))
                return true;
    }
    return false;
}

// "<path>.damaged-<n>" with the first n not taken.
std::string keepAside(const std::string& path) {
    const std::string resolved = dova::resolvePath(path);
    // Tries the numbers 1 to 999. An empty result means that all are taken or that the move to the
    // first free name failed.
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = resolved + ".damaged-" + std::to_string(n);
        if (dova::pathExists(aside)) continue;
        return dova::moveFile(resolved, aside, false) ? aside : std::string();
    }
    return {};
}

}  // namespace

int addUnlistedInstalledItems(PCatalog& catalog, const std::string& rootPath, const std::string& user) {
    int added = 0;
    for (const InstalledKind& kind : kKinds) {
        const std::string folder = dova::joinPath(dova::joinPath(rootPath, kind.folder), user);
        for (const dova::DirEntry& e : dova::listDirectory(dova::resolvePath(folder))) {
            if (!e.isDirectory || e.name == "." || e.name == "..") continue;
            const std::string document = dova::joinPath(dova::joinPath(folder, e.name), kind.document);
            const std::string url = user + "\\" + e.name;
            // The parse comes last because it is the costly test: folders without a document or
            // already listed never reach it.
            if (!dova::fileExists(dova::resolvePath(document)) || listsUrl(catalog, url) ||
                !documentReads(kind.type, document))
                continue;
            // The catalogue takes over the new package, and the package its file; whoever removes
            // the package from the list later has to delete it, as dropStandInsCoveredBy does.
            auto* package = new PCatalog::PPackage();
            package->setName(CStringA(e.name.c_str()));
            package->setCategory(CStringA(kind.category));
            auto* file = new PCatalog::PPackage::PFile();
            file->setName(CStringA(e.name.c_str()));
            file->setType(kind.type);
            file->setURL(CStringA(url.c_str()));
            // No version is read from the disk, so a fixed 1 is stored. adoptStandIns carries it
            // over into the numbered entry.
            file->setVersion(1);
            file->setStatus(1);
            file->setGroup("Default");
            package->getFileList()->Add(file);
            catalog.addPPackage(package);
            ++added;
        }
    }
    return added;
}

// False means that there is no catalogue file, and the catalogue is then left untouched. True
// comes after a plain read as well as after a rebuild; only the recovery record tells them apart,
// and it is reset on each call.
bool readLocalCatalog(PCatalog& catalog, const std::string& path, const std::string& rootPath,
                      const std::string& user, const std::string& seedPath, CatalogRecovery* recovery) {
    CatalogRecovery local;
    CatalogRecovery& r = recovery ? *recovery : local;
    r = CatalogRecovery{};
    const std::string resolved = dova::resolvePath(path);
    if (!dova::fileExists(resolved)) return false;
    if (PXML::parseCatalogXMLEncrypted(&catalog, CStringA(path.c_str()))) return true;

    r.recovered = true;
    // Has to happen before the rebuilt list is written, since that goes to the same path. If the
    // move fails, the rebuild goes on and the empty keptAs makes the notice say so.
    r.keptAs = keepAside(path);
    if (r.keptAs.empty())
        logError("[LocalCatalog] The damaged catalogue [%s] cannot be moved aside", resolved.c_str());
    else
        logError("[LocalCatalog] The catalogue [%s] is damaged; kept as [%s]", resolved.c_str(),
                 r.keptAs.c_str());
    // The failed parse may have left some packages behind, and they must not mix with the rebuilt
    // ones.
    catalog.removeAll();
    // A seed path that resolves to the catalogue itself is skipped, as that is the file that just
    // failed. A seed that does not parse is cleared again, so the rebuild starts from nothing.
    if (!seedPath.empty() && dova::resolvePath(seedPath) != resolved &&
        !PXML::parseCatalogXMLEncrypted(&catalog, CStringA(seedPath.c_str())))
        catalog.removeAll();
    r.foundInstalled = addUnlistedInstalledItems(catalog, rootPath, user);
    dova::createDirectories(dova::folderOf(resolved));
    // An empty catalogue has nothing to store; the next install writes one.
    r.written = catalog.getPackageListSize() > 0 &&
                PXML::composeCatalogXMLEncrypted(&catalog, CStringA(path.c_str()));
    logError("[LocalCatalog] Rebuilt [%s]: %d packages, %d installed items found", resolved.c_str(),
             catalog.getPackageListSize(), r.foundInstalled);
    return true;
}

void dropStandInsCoveredBy(PCatalog& catalog, PCatalog::PPackage* package) {
    if (!package || package->getFileListSize() == 0) return;
    // A catalogue holding just this package lets listsUrl search it alone.
    PCatalog only;
    only.addPPackage(package);
    // Counts down because removing entry p shifts the ones behind it.
    for (int p = catalog.getPackageListSize() - 1; p >= 0; --p) {
        PCatalog::PPackage* candidate = catalog.getPackageList()->GetAt(p);
        // The package may already be in this catalogue and must not remove itself. A candidate
        // without files is passed over, since the loop below would find nothing uncovered and
        // delete it.
        if (candidate == package || candidate->getID() != 0 || candidate->getFileListSize() == 0) continue;
        bool covered = true;
        for (int f = 0; f < candidate->getFileListSize() && covered; ++f)
            covered = listsUrl(only, candidate->getFileList()->GetAt(f)->getURL().str());
        if (!covered) continue;
        // Taking the package off the list hands it back to this code, which then has to delete it.
        catalog.removePPackageAt(p);
        delete candidate;
    }
    only.removePPackageAt(0);  // the package stays the caller's
}

namespace {

// The names under which a server's file entry may name an installed item.
bool namesItem(PCatalog::PPackage::PFile* offered, const std::string& itemName) {
    // Three forms match the item "Cat": the name itself, "cat.zip" without its last four
    // characters, and a URL ending in "\Cat". A bare ".zip" is not cut, as nothing would be left
    // to compare.
    std::string name = offered->getName().str();
    if (dova::equalsNoCase(name, itemName)) return true;
    if (name.size() > 4 && dova::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".zip") &&
        dova::equalsNoCase(std::string_view(name).substr(0, name.size() - 4), itemName))
        return true;
    const std::string url = sameSeparators(offered->getURL().str());
    const size_t slash = url.rfind('\\');
    return !url.empty() &&
           dova::equalsNoCase(slash == std::string::npos ? url : url.substr(slash + 1), itemName);
}

}  // namespace

// Considers offered packages that have a number and files and are not yet in the catalogue. Each
// offered file needs an installed item of its own with the same type and a matching name; until
// all are found, the catalogue is not changed. Returns the number of packages taken over.
int adoptStandIns(PCatalog& catalog, PCatalog& offered) {
    int adopted = 0;
    for (int o = 0; o < offered.getPackageListSize(); ++o) {
        PCatalog::PPackage* server = offered.getPackageList()->GetAt(o);
        if (!server || server->getID() == 0 || server->getFileListSize() == 0 ||
            PXML::findPPackage(server->getID(), &catalog))
            continue;
        std::vector<PCatalog::PPackage::PFile*> installed;
        for (int f = 0; f < server->getFileListSize(); ++f) {
            PCatalog::PPackage::PFile* wanted = server->getFileList()->GetAt(f);
            PCatalog::PPackage::PFile* found = nullptr;
            for (int p = 0; p < catalog.getPackageListSize() && !found; ++p) {
                PCatalog::PPackage* standIn = catalog.getPackageList()->GetAt(p);
                if (standIn->getID() != 0) continue;
                for (int g = 0; g < standIn->getFileListSize() && !found; ++g) {
                    PCatalog::PPackage::PFile* item = standIn->getFileList()->GetAt(g);
                    // The search in installed keeps one item on disk from standing for two files
                    // of the same package.
                    if (item->getType() == wanted->getType() && namesItem(wanted, item->getName().str()) &&
                        std::find(installed.begin(), installed.end(), item) == installed.end())
                        found = item;
                }
            }
            if (!found) break;
            installed.push_back(found);
        }
        // The first file without a match ends the search early: with three files and the second
        // missing, one was found, 1 differs from 3, and the package is left alone.
        if (static_cast<int>(installed.size()) != server->getFileListSize()) continue;
        auto* entry = new PCatalog::PPackage();
        PXML::copyPPackage(server, entry, false);
        for (int f = 0; f < server->getFileListSize(); ++f) {
            PCatalog::PPackage::PFile* from = server->getFileList()->GetAt(f);
            auto* file = new PCatalog::PPackage::PFile();
            file->setID(from->getID());
            file->setName(from->getName());
            file->setType(from->getType());
            file->setStatus(from->getStatus());
            file->setGroup(from->getGroup());
            file->setURL(installed[f]->getURL());
            file->setVersion(installed[f]->getVersion());
            entry->getFileList()->Add(file);
        }
        catalog.addPPackage(entry);
        dropStandInsCoveredBy(catalog, entry);
        logError(
            "[LocalCatalog] The server's package %d [%s] is installed: its rebuilt entries take its number",
            entry->getID(), entry->getName().str().c_str());
        ++adopted;
    }
    return adopted;
}

std::wstring catalogRecoveryNotice(CTessiLanguage* language, const CatalogRecovery& recovery) {
    // Without a language object, or if it gives an empty text, the built-in English text is used.
    std::wstring text = language ? language->getText(L"MSG_LOCAL_CATALOG_REBUILT", L"") : std::wstring();
    if (text.empty())
        text =
            L"The list of your installed content was damaged and has been rebuilt from the content on this "
            L"computer (<count> items found). Content that is no longer on this computer will be offered "
            L"again by the next update.";
    std::wstring result = text;
    const std::wstring count = std::to_wstring(recovery.foundInstalled);
    // Replaces each "<count>", which is 7 characters long. Searching on from the same place ends,
    // because the digits put in never contain the marker.
    for (size_t at = result.find(L"<count>"); at != std::wstring::npos; at = result.find(L"<count>", at))
        result.replace(at, 7, count);
    result += recovery.keptAs.empty()
                  ? L"\nThe damaged file could not be kept."
                  : L"\nThe damaged file was kept as " + toWideString(recovery.keptAs) + L".";
    return result;
}

}  // namespace dova::online
