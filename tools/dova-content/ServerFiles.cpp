/*
 * Lays out the folder the fake content server runs from, offering one scene package and an update
 * of a few program files. writeServerFiles drives it: it writes the scene's folder, describes the
 * package in a catalogue, zips the items, writes the pages and update documents and ends with the
 * script that ties addresses to these files. The list from offeredFiles feeds the catalogue, the
 * zips, the page and the script, which keeps ids and names in step. The install has to be written
 * beforehand, because the avatar, smileys, hashes and sizes are taken from it.
 */
#include "ServerFiles.h"

#include <openssl/evp.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Documents.h"
#include "XModel.h"
#include "markup/PCatalog.h"
#include "markup/PXML.h"

namespace content {

namespace fs = std::filesystem;

namespace {

bool makeDir(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// Binary mode keeps the bytes exact for hashing and zipping. An empty file gives an empty string
// and counts as read.
bool readBytes(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Hashes with MD5 unless another kind is given, and returns lower-case hex: 32 digits for MD5, 64
// for SHA-256. A failed digest gives an empty string.
std::string md5Hex(const std::string& bytes, const EVP_MD* kind = EVP_md5()) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &n, kind, nullptr)) return "";
    std::string hex;
    char b[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", digest[i]);
        hex += b;
    }
    return hex;
}

// A zip of `folder` whose entries start with the folder's own name, as a package holds its item.
bool zipFolder(const std::string& folder, const std::string& zipPath) {
    const fs::path top = fs::path(folder).filename();
    // libzip does not copy these bytes; it reads them when the archive is closed. The vector is
    // therefore filled completely before the first source points into it, and it has to outlive
    // zip_close.
    std::vector<std::pair<std::string, std::string>> entries;  // name, bytes
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;  // an item missing from the install
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) return false;
    std::sort(files.begin(), files.end());  // the same archive every build
    for (const fs::path& f : files) {
        std::string bytes;
        if (!readBytes(f.string(), bytes)) return false;
        // Gives names such as Scene_Winter/Scene.xml, with forward slashes as the zip format
        // requires on every platform.
        entries.emplace_back((top / fs::relative(f, folder)).generic_string(), std::move(bytes));
    }
    fs::remove(zipPath);
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!src) {
            ok = false;
            break;
        }
        zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // Once added, the source belongs to the archive; after a failed add it is still ours to
        // free.
        if (index < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
        zip_file_set_mtime(archive, zip_uint64_t(index), 1182729600, 0);  // 2007-06-25: no build time inside
    }
    if (!ok) {
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

// The files of the offered package: the scene and what it names that a user's own folders do not
// hold (a server scene is installed under "Scenes/<user>", its avatar and smileys under
// "Avatars/<user>" and "Smileys/<user>"). Each zip holds one item in a folder of the zip's name.
struct OfferedFile {
    int id;
    std::string item;    // the zip's name and its top folder
    int type;            // 4 scene, 2 avatar, 3 smiley collection
    std::string source;  // the folder zipped
};

// The scene is zipped from the server's packages folder, the other items from the install. The
// offer uses fileId and the three ids after it, so other packages must keep clear of that range.
std::vector<OfferedFile> offeredFiles(const ServerOffer& offer, const std::string& packages,
                                      const std::string& contentRoot) {
    return {
        {offer.fileId, offer.scene, 4, packages + "/" + offer.scene},
        {offer.fileId + 1, "Default", 2, contentRoot + "/Avatars/Default/Default"},
        {offer.fileId + 2, "Smiley_Accessories", 3, contentRoot + "/Smileys/Default/Smiley_Accessories"},
        {offer.fileId + 3, "Smiley_Standard", 3, contentRoot + "/Smileys/Default/Smiley_Standard"},
    };
}

bool writeOfferCatalogue(const std::string& path, const ServerOffer& offer,
                         const std::vector<OfferedFile>& files) {
    PCatalog cat;
    auto* p = new PCatalog::PPackage;
    p->setID(offer.packageId);
    p->setName(offer.scene);
    p->setDescription("A winter scene from the content server");
    p->setCategory("Scenes");
    for (const OfferedFile& offered : files) {
        auto* f = new PCatalog::PPackage::PFile;
        f->setID(offered.id);
        f->setName((offered.item + ".zip").c_str());
        f->setType(offered.type);
        f->setVersion(1);
        // The bare item name, no address; where the zip is fetched from is set by the file-url
        // lines of server.script, which carry the same package and file ids.
        f->setURL(offered.item.c_str());
        f->setStatus(1);
        f->setGroup("Default");
        p->getFileList()->Add(f);
    }
    cat.addPPackage(p);
    return PXML::composeCatalogXML(&cat, path.c_str());
}

// The update document shape: one line, entries of the program folder's files.
struct ListedFile {
    std::string name, folder;
};

bool writeUpdateDocument(const std::string& path, const std::string& contentRoot,
                         const std::vector<ListedFile>& files, bool withUrls) {
    std::string elements;
    int id = 0;
    for (const ListedFile& f : files) {
        std::string bytes;
        const std::string relative = (f.folder.empty() ? "" : f.folder + "/") + f.name;
        if (!readBytes(contentRoot + "/" + relative, bytes)) return false;
        std::string winFolder = ".\\" + (f.folder.empty() ? "" : f.folder + "\\");
        for (char& c : winFolder)
            if (c == '/') c = '\\';
        // An offered file downloads into the program's "Temp" folder (the program takes no other
        // place); the manifest names where the installed file lies.
        const std::string location = withUrls ? ".\\Temp\\" : winFolder;
        char line[1024];
        std::snprintf(
            line, sizeof line,
            "<file id=\"%d\" name=\"%s\" folder=\"%s\" version=\"2.2.6.36\" update_date=\"2007-06-25\" "
            "location=\"%s%s\" size=\"%d\" url=\"%s\" md5=\"%s\" sfx=\"\" />",
            ++id, f.name.c_str(), winFolder.c_str(), location.c_str(), f.name.c_str(), int(bytes.size()),
            withUrls ? ("@HTTP@/update/files/" + relative).c_str() : "", md5Hex(bytes).c_str());
        // Each entry ends in a space, a slash and a bracket; stepping back those three characters
        // puts the SHA-256 attribute inside the tag, after sfx.
        elements += line;
        // The version list vouches for each file by its SHA-256 (the list is signed).
        if (withUrls) elements.insert(elements.size() - 3, " sha256=\"" + md5Hex(bytes, EVP_sha256()) + "\"");
    }
    return xmodel::writeFile(
        path, "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"" +
                  std::to_string(id) + "\">" + elements + "</file_list></auto_update></dova>");
}

// The catalogue page the content browser's Catalog button opens in the desktop's browser: what
// the server offers, each item a link to its package file.
bool writeCataloguePage(const std::string& path, const ServerOffer& offer,
                        const std::vector<OfferedFile>& files) {
    static const char* const kKinds[] = {"", "", "avatar", "smiley collection", "scene"};
    std::string items;
    for (const OfferedFile& f : files)
        items += "<li><a href=\"@HTTP@/packages/" + f.item + ".zip\">" + f.item + "</a> (" +
                 (f.type >= 0 && f.type <= 4 ? kKinds[f.type] : "item") + ")</li>\n";
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>dova catalogue</title></head>\n"
        "<body style=\"font-family:sans-serif\">\n<h2>dova catalogue</h2>\n"
        "<p>What this content server offers. Log in to dova and it installs new packages for you.</p>\n"
        "<h3>" +
        std::string(offer.scene) + "</h3>\n<p>A winter scene from the content server, with:</p>\n<ul>\n" +
        items + "</ul>\n</body></html>\n";
    return xmodel::writeFile(path, page);
}

}  // namespace

const ServerOffer& serverOffer() {
    static const ServerOffer offer{30, 301, "Scene_Winter", "demo", "demo1234"};
    return offer;
}

bool writeServerFiles(const std::string& serverRoot, const std::string& contentRoot,
                      const std::string& catalogueXml) {
    const ServerOffer& offer = serverOffer();
    const std::string packages = serverRoot + "/packages";
    const std::string sceneFolder = packages + "/" + offer.scene;
    std::error_code ec;
    // Files left by an earlier build would otherwise be zipped along with the new scene.
    fs::remove_all(sceneFolder, ec);
    const std::vector<OfferedFile> files = offeredFiles(offer, packages, contentRoot);
    // Order matters: the packages folder must exist before the scene goes into it, and the scene
    // must be complete before the loop below zips it.
    if (!makeDir(packages) ||
        !writeSceneFolder(sceneFolder, {offer.scene, "winter", {"Smiley_Accessories", "Smiley_Standard"}, ""},
                          offer.scene) ||
        !writeOfferCatalogue(serverRoot + "/catalog-offer.xml", offer, files))
        return false;
    for (const OfferedFile& f : files)
        if (!zipFolder(f.source, packages + "/" + f.item + ".zip")) return false;

    const std::string gate =
        "<html><head><title>dova</title></head><body style=\"font-family:sans-serif\">"
        "<h3>Welcome to dova</h3><p>Log in to keep your scenes and smileys in step with the server.</p>"
        "</body></html>\n";
    if (!writeCataloguePage(serverRoot + "/catalog.html", offer, files)) return false;
    std::error_code copied;
    fs::copy_file(catalogueXml, serverRoot + "/catalog-new.xml", fs::copy_options::overwrite_existing,
                  copied);
    if (copied) return false;
    // One list for both documents, so the manifest and the version list name the same files. Their
    // serve lines in the script are written out one by one, so a file added here needs a line
    // there too.
    const std::vector<ListedFile> listed{
        {"Language-English.txt", ""}, {"DovaUI.ini", ""}, {"about_dova.jpg", "Images/App"}};
    if (!xmodel::writeFile(serverRoot + "/gate.html", gate) || !makeDir(serverRoot + "/update/1000") ||
        !writeUpdateDocument(serverRoot + "/update/1000/VersionList.xml", contentRoot, listed, true) ||
        !writeUpdateDocument(contentRoot + "/Manifest.xml", contentRoot, listed, false))
        return false;

    // Every local package is answered "nothing new" except the first scene's, which offers the
    // winter scene (a package the install does not have).
    std::string script =
        "# The fake content server for a default install (fake-content-server <this file>).\n"
        "user " +
        std::string(offer.user) + " " + offer.password +
        "\n"
        "catalog 2 4000 catalog-offer.xml\n"
        "catalog 21 4000 catalog-new.xml\n";
    // Two lines an item: file-url names the address for the package and file id, and serve maps
    // that address's path to the zip below serverRoot. Both must spell the name as the zip's own
    // path does.
    for (const OfferedFile& f : files)
        script += "file-url " + std::to_string(offer.packageId) + " " + std::to_string(f.id) +
                  " @HTTP@/packages/" + f.item + ".zip\n" + "serve /packages/" + f.item + ".zip packages/" +
                  f.item + ".zip\n";
    // The program files are not copied: fs::relative gives their path as seen from serverRoot, so
    // the two folders can be moved as long as they keep their places to each other.
    script +=
        "serve /Dova/gate gate.html\n"
        "serve /catalog catalog.html\n"
        "serve /update/1000/VersionList.xml update/1000/VersionList.xml\n"
        "serve /update/files/Language-English.txt " +
        fs::relative(contentRoot + "/Language-English.txt", serverRoot).generic_string() +
        "\n"
        "serve /update/files/DovaUI.ini " +
        fs::relative(contentRoot + "/DovaUI.ini", serverRoot).generic_string() +
        "\n"
        "serve /update/files/Images/App/about_dova.jpg " +
        fs::relative(contentRoot + "/Images/App/about_dova.jpg", serverRoot).generic_string() + "\n";
    // Written last: when an earlier step fails the function returns before it, so a new script
    // appears only after the files it names were written.
    return xmodel::writeFile(serverRoot + "/server.script", script);
}

}  // namespace content
