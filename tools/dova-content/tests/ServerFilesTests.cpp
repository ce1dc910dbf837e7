// What the fake content server offers a default install: its script loads, the offered package's
// zip unpacks (through the program's unzip) into a scene that parses, the catalogue answer offers a
// package the install does not have, and the version list matches the install's manifest.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ServerFiles.h"
#include "aufile/AUFile.h"
#include "aufile/UpdateFiles.h"
#include "base/Unicode.h"
#include "fakeserver/FakeContentServer.h"
#include "markup/P3DO.h"
#include "markup/PCatalog.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PXML.h"
#include "pzip/Unzipper.h"

namespace fs = std::filesystem;

namespace {

const std::string kServer = DOVA_CONTENT_SERVER_DIR;
const std::string kContent = DOVA_CONTENT_DIR;

std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// name -> (version, size, md5) of an update document.
std::map<std::string, std::string> entries(const std::string& doc) {
    std::map<std::string, std::string> out;
    const std::regex file(
        "<file id=\"\\d+\" name=\"([^\"]+)\" folder=\"([^\"]*)\" version=\"([^\"]+)\"[^>]* size=\"(\\d+)\" "
        "url=\"[^\"]*\" "
        "md5=\"([0-9a-f]{32})\" sfx=\"\"( sha256=\"[0-9a-f]{64}\")? />");
    for (std::sregex_iterator it(doc.begin(), doc.end(), file), end; it != end; ++it)
        out[(*it)[2].str() + (*it)[1].str()] = (*it)[3].str() + " " + (*it)[4].str() + " " + (*it)[5].str();
    return out;
}

}  // namespace

TEST(ServerFiles, ScriptLoadsAndThePackageInstallsAsAScene) {
    dova::fakeserver::FakeContentServer server;
    std::string error;
    ASSERT_TRUE(server.loadScript(kServer + "/server.script", error)) << error;

    const content::ServerOffer& offer = content::serverOffer();
    const std::string target =
        (fs::temp_directory_path() / ("dova_content_unzip_" + std::to_string(::getpid()))).string();
    fs::remove_all(target);
    fs::create_directories(target);
    ASSERT_TRUE(CUnzipper::Unzip(kServer + "/packages/" + offer.scene + ".zip", target, false));
    PScene scene;
    ASSERT_TRUE(PXML::parseSceneXML(&scene, (target + "/" + offer.scene + "/Scene.xml").c_str()));
    EXPECT_EQ(std::string(scene.getName().GetString()), offer.scene);
    EXPECT_EQ(std::string(scene.getURL().GetString()), offer.scene);
    EXPECT_TRUE(fs::is_regular_file(target + "/" + offer.scene + "/Backgrounds/winter.jpg"));
    fs::remove_all(target);

    // The answer offers a scene package the default catalogue does not hold.
    PCatalog answer, local;
    ASSERT_TRUE(PXML::parseCatalogXML(&answer, (kServer + "/catalog-offer.xml").c_str()));
    ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(
        &local, (kContent + "/SceneGallery/Default/LocalPCatalog.dat").c_str()));
    ASSERT_EQ(answer.getPackageList()->GetSize(), 1);
    PCatalog::PPackage* p = (*answer.getPackageList())[0];
    EXPECT_EQ(p->getID(), offer.packageId);
    EXPECT_EQ(PXML::findPPackageIndex(p, &local), -1);
    ASSERT_EQ(p->getFileList()->GetSize(), 4);
    EXPECT_EQ((*p->getFileList())[0]->getType(), 4);
    EXPECT_EQ(std::string((*p->getFileList())[0]->getName().GetString()), std::string(offer.scene) + ".zip");
    // The script answers the sync of a package the default catalogue has.
    EXPECT_NE(PXML::findPPackage(2, &local), nullptr);
}

// A server scene is installed under the user's own folders, where the default avatar and smileys
// are not: the package carries the avatar and every smiley collection the scene names, each zip
// holding its item in a folder of the zip's name, with every file the script can serve.
TEST(ServerFiles, ThePackageCarriesTheAvatarAndSmileysItsSceneNames) {
    const content::ServerOffer& offer = content::serverOffer();
    PCatalog answer;
    ASSERT_TRUE(PXML::parseCatalogXML(&answer, (kServer + "/catalog-offer.xml").c_str()));
    ASSERT_EQ(answer.getPackageList()->GetSize(), 1);
    auto* files = (*answer.getPackageList())[0]->getFileList();
    PScene scene;
    ASSERT_TRUE(PXML::parseSceneXML(&scene, (kServer + "/packages/" + offer.scene + "/Scene.xml").c_str()));
    ASSERT_EQ(scene.getObjectList()->GetSize(), 1);

    struct Carried {
        int type;
        std::string item, document;
    };
    std::vector<Carried> wanted{{2, (*scene.getObjectList())[0]->getSource().GetString(), "3DO.xml"}};
    for (INT_PTR i = 0; i < scene.getSmileyList()->GetSize(); ++i)
        wanted.push_back({3, (*scene.getSmileyList())[i]->getSource().GetString(), "Smileys.xml"});
    ASSERT_EQ(wanted.size(), 3u);  // the avatar and two collections

    const std::string script = read(kServer + "/server.script");
    const std::string target =
        (fs::temp_directory_path() / ("dova_content_items_" + std::to_string(::getpid()))).string();
    for (const Carried& c : wanted) {
        SCOPED_TRACE(c.item);
        PCatalog::PPackage::PFile* file = nullptr;
        for (INT_PTR i = 0; i < files->GetSize(); ++i)
            if (std::string((*files)[i]->getName().GetString()) == c.item + ".zip") file = (*files)[i];
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getType(), c.type);
        EXPECT_NE(script.find("file-url " + std::to_string(offer.packageId) + " " +
                              std::to_string(file->getID()) + " @HTTP@/packages/" + c.item + ".zip\n"),
                  std::string::npos);
        EXPECT_NE(script.find("serve /packages/" + c.item + ".zip "), std::string::npos);

        fs::remove_all(target);
        fs::create_directories(target);
        ASSERT_TRUE(CUnzipper::Unzip(kServer + "/packages/" + c.item + ".zip", target, false));
        const std::string document = target + "/" + c.item + "/" + c.document;
        if (c.type == 2) {
            P3DO avatar;
            ASSERT_TRUE(PXML::parse3DOXML(&avatar, document.c_str()));
            EXPECT_EQ(std::string(avatar.getName().GetString()), c.item);
            EXPECT_TRUE(fs::is_regular_file(target + "/" + c.item + "/Neutral.x"));
        } else {
            PSmileys collection;
            ASSERT_TRUE(PXML::parseSmileysXML(&collection, document.c_str()));
            EXPECT_EQ(std::string(collection.getName().GetString()), c.item);
            EXPECT_GT(collection.getSmileyList()->GetSize(), 0);
        }
    }
    fs::remove_all(target);
}

TEST(ServerFiles, VersionListMatchesTheInstallsManifest) {
    const auto listed = entries(read(kServer + "/update/1000/VersionList.xml"));
    // The signed list vouches for each file by its SHA-256.
    EXPECT_EQ(std::string::npos, read(kServer + "/update/1000/VersionList.xml").find("sfx=\"\" />"));
    const auto installed = entries(read(kContent + "/Manifest.xml"));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed, installed);  // a default install is up to date
    for (const auto& [location, values] : listed) {
        std::string relative = location.substr(2);  // ".\" prefix
        for (char& c : relative)
            if (c == '\\') c = '/';
        EXPECT_EQ(values.substr(values.find(' ') + 1, values.rfind(' ') - values.find(' ') - 1),
                  std::to_string(fs::file_size(kContent + "/" + relative)))
            << location;
    }
    EXPECT_NE(read(kServer + "/update/1000/VersionList.xml").find("url=\"@HTTP@/update/files/"),
              std::string::npos);
    // The program takes an offered file only when it downloads into its "Temp" folder: it takes
    // every one the server lists.
    int offered = 0;
    ASSERT_TRUE(
        dova::update::visitFileList(kServer + "/update/1000/VersionList.xml", [&](const CAUFile& entry) {
            ++offered;
            std::string why;
            EXPECT_TRUE(entry.isConfined(&why)) << dova::wideToUtf8(entry.m_strName) << ": " << why;
        }));
    EXPECT_EQ(offered, static_cast<int>(listed.size()));
}

// The content browser's Catalog button opens "/catalog" of the content server in the desktop's
// browser: a page (not a download) that names the offered scene and links every package file the
// server serves.
TEST(ServerFiles, CataloguePageListsTheOfferWithWorkingLinks) {
    dova::fakeserver::FakeContentServer server;
    ASSERT_TRUE(server.start());  // first: the script's addresses name its port
    std::string error;
    ASSERT_TRUE(server.loadScript(kServer + "/server.script", error)) << error;
    httplib::Client client("127.0.0.1", server.httpPort());
    const auto page = client.Get("/catalog");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u)
        << page->get_header_value("Content-Type");
    EXPECT_NE(page->body.find(content::serverOffer().scene), std::string::npos);

    const std::regex link("href=\"([^\"]+)\"");
    int links = 0;
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), link), end; it != end; ++it, ++links) {
        const std::string url = (*it)[1].str();
        SCOPED_TRACE(url);
        ASSERT_EQ(url.rfind(server.httpBase(), 0), 0u);
        const auto target = client.Get(url.substr(server.httpBase().size()));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->status, 200);
        EXPECT_GT(target->body.size(), 100u);
    }
    EXPECT_EQ(links, 4);  // the scene, its avatar and its two smiley collections
    server.stop();
}
