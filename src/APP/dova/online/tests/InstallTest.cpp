// Package download and install through the download window, against the fake server,
// with zips built at test time.
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <cstdlib>
#include <thread>

#include "FakeHost.h"
#include "OnlineFixture.h"
#include "base/Path.h"
#include "markup/PXML.h"
#include "online/ContentLock.h"
#include "online/TessiDownloadProgressDlg.h"
#include "shell/Utilities.h"
#include "ui/UiSystem.h"

using namespace online_test;
using dova::fakeserver::HttpFault;
using dova::fakeserver::ZipEntry;

namespace {

// Drives the download window through whole installs: a test offers zips on the fake server,
// describes a package with matching ids and calls downloadPackage. It then looks at the item
// folders, the encrypted local catalogue, the server's acknowledgements and the requests the fake
// host recorded. The fixture logs in as bob first, and the items land in folders named after that
// user. Failure tests compare the list of files below the root before and after the call. Where
// the window itself is tested, a worker thread installs while the test's thread pumps messages.
struct FileSpec {
    int id;
    const char* name;  // also the last component of its address
    int type;
    const char* group;
};

// The files get no url here, and the install has to work out the folder from the document in the
// zip. Files with the same group text form one group, which succeeds or fails together.
std::unique_ptr<PCatalog::PPackage> makePackage(int id, const std::vector<FileSpec>& files) {
    auto p = std::make_unique<PCatalog::PPackage>();
    p->setID(id);
    p->setName("Pack");
    for (const FileSpec& f : files) {
        auto* file = new PCatalog::PPackage::PFile;
        file->setID(f.id);
        file->setName(f.name);
        file->setType(f.type);
        file->setGroup(f.group);
        file->setVersion(3);
        p->getFileList()->Add(file);
    }
    return p;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The zip's folder is Winter but the document's url is winter. The tests expect the lower-case
// folder, which shows that the url decides where the item goes.
const std::vector<ZipEntry> kWinter = {{"Winter/Scene.xml", "<Scene name=\"Winter\" url=\"winter\"/>"},
                                       {"Winter/bg.png", "png bytes"}};
// The url has two parts, so the item lands two levels below the user's folder, in heads/big, and
// its subfolder sub must come along.
const std::vector<ZipEntry> kHead = {{"Head/3DO.xml", "<3DO name=\"Head\" url=\"heads/big\"/>"},
                                     {"Head/sub/head.x", "xof"}};
const std::vector<ZipEntry> kFun = {
    {"Fun/Smileys.xml", "<Smileys name=\"Fun\" url=\"fun\"><smiley id=\"1\" name=\"Wink\"/></Smileys>"},
    {"Fun/wink.png", "w"}};

class Install : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // The user has to be known to the server before the login below, and the dialog is made
        // only once that login has succeeded.
        server.addUser("bob", "pw");
        ASSERT_TRUE(manager->initialize());
        ASSERT_EQ(manager->sendLoginCmd(L"APP", L"bob", L"pw"), 1000);
        host = std::make_unique<FakeHost>(root.wstring(), manager.get());
        dialog = std::make_unique<CTessiDownloadProgressDlg>(host.get());
    }
    void TearDown() override {
        // The dialog was built on the host, and the host on the manager, so the dialog goes first
        // and the base class takes down its own parts last.
        dialog.reset();
        ServerFixture::TearDown();
    }
    // Serves the zip at /p/<name> as the address of (package, file).
    void offer(int package, int file, const std::string& name, const std::vector<ZipEntry>& entries) {
        // The file's ids and the address are tied together here: a download command for (package,
        // file) is answered with the address at which the zip is served.
        server.serveZip("/p/" + name, entries);
        server.setFileUrl(package, file, "@HTTP@/p/" + name);
    }
    fs::path catalogPath() const { return root / "SceneGallery" / "bob" / "LocalPCatalog.dat"; }
    std::unique_ptr<PCatalog> localCatalog() {
        auto c = std::make_unique<PCatalog>();
        // Null stands for a catalogue that is absent or cannot be read, so callers assert the
        // pointer before using it.
        if (!PXML::parseCatalogXMLEncrypted(c.get(), CStringA(catalogPath().string().c_str())))
            return nullptr;
        return c;
    }
    // Everything below the root that is a regular file, relative to it.
    std::vector<std::string> filesBelowRoot() {
        // Links are listed as well, since a link to a folder or to nothing is not a regular file.
        // Folders are left out, so an empty folder left behind makes no difference when two lists
        // are compared. The list holds names, not contents.
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() || e.is_symlink())
                out.push_back(fs::relative(e.path(), root).generic_string());
        // Directory iteration has no fixed order, so the lists are sorted to be comparable.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<FakeHost> host;
    std::unique_ptr<CTessiDownloadProgressDlg> dialog;
};

}  // namespace

TEST_F(Install, SceneAvatarAndSmileysLandInTheUsersFoldersAndTheCatalogue) {
    offer(7, 1, "Winter.zip", kWinter);
    offer(7, 2, "Head.zip", kHead);
    offer(7, 3, "Fun.zip", kFun);
    // An earlier collection of the same url: the new one merges into it.
    fs::create_directories(root / "Smileys" / "bob" / "fun");
    // The old collection holds smiley 2 and the zip holds smiley 1. After the merge both names,
    // Wink and Old, must be in the one document.
    std::ofstream(root / "Smileys" / "bob" / "fun" / "Smileys.xml")
        << "<Smileys name=\"Fun\" url=\"fun\"><smiley id=\"2\" name=\"Old\"/></Smileys>";
    auto package =
        makePackage(7, {{1, "Winter.zip", 4, "A"}, {2, "Head.zip", 2, "A"}, {3, "Fun.zip", 3, "A"}});

    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));

    EXPECT_TRUE(fs::exists(root / "Scenes/bob/winter/Scene.xml"));
    EXPECT_TRUE(fs::exists(root / "Scenes/bob/winter/bg.png"));
    EXPECT_TRUE(fs::exists(root / "Avatars/bob/heads/big/3DO.xml"));
    EXPECT_TRUE(fs::exists(root / "Avatars/bob/heads/big/sub/head.x"));
    const std::string smileys = readText(root / "Smileys/bob/fun/Smileys.xml");
    EXPECT_NE(smileys.find("Wink"), std::string::npos);
    EXPECT_NE(smileys.find("Old"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root / "SceneGallery/Default/Tmp"));

    auto catalog = localCatalog();
    ASSERT_TRUE(catalog);
    PCatalog::PPackage* stored = catalog->getPackage(7);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->getFileListSize(), 3);
    // Keyed by file id, so the check does not depend on the order of the files in the stored
    // package.
    std::map<int, std::pair<std::string, std::string>> urls;
    for (int i = 0; i < 3; ++i) {
        auto* f = (*stored->getFileList())[i];
        urls[f->getID()] = {f->getURL().str(), f->getName().str()};
    }
    // The stored url is the user, a backslash and the document's url, whose own slashes stay:
    // heads/big becomes bob\heads/big. The stored name no longer has the .zip ending.
    EXPECT_EQ(urls[1], (std::pair<std::string, std::string>{"bob\\winter", "Winter"}));
    EXPECT_EQ(urls[2], (std::pair<std::string, std::string>{"bob\\heads/big", "Head"}));
    EXPECT_EQ(urls[3], (std::pair<std::string, std::string>{"bob\\fun", "Fun"}));

    // The package is acknowledged once, not once for each of its three files.
    ASSERT_EQ(server.acknowledgements().size(), 1u);
    EXPECT_EQ(server.acknowledgements()[0].code, 7000);
    EXPECT_EQ(server.acknowledgements()[0].packageId, "7");
    EXPECT_GE(host->lockCount.load(), 1);
    ASSERT_EQ(host->tabUpdates.size(), 1u);
    ASSERT_EQ(host->scenes().size(), 1u);
    EXPECT_NE(host->scenes()[0].find(L"winter"), std::wstring::npos);
    // The flag recorded with the scene is false: the load was not asked for as a posted one.
    EXPECT_FALSE(host->loadPosted[0]);

    // The same package again replaces the entry rather than adding one.
    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));
    // Package 7 is still the one entry after the second install, though the server got a second
    // acknowledgement.
    EXPECT_EQ(localCatalog()->getPackageListSize(), 1);
    EXPECT_EQ(server.acknowledgements().size(), 2u);
}

// Each row damages the same one-file package in another way: the transfer, the document, an
// entry's path or the url inside the document. All must end alike, with the cause Failed, the same
// files as before, no acknowledgement and no catalogue.
TEST_F(Install, FailuresFailTheFileAndLeaveEverythingElseAlone) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        HttpFault fault;
    } cases[] = {
        {"http 404", kWinter, HttpFault::NotFound},
        {"one byte short", kWinter, HttpFault::ShortBody},
        {"unparsable document", {{"Winter/Scene.xml", "this is no scene"}}, HttpFault::None},
        {"no document", {{"Winter/readme.txt", "x"}}, HttpFault::None},
        {"entry ../../x", {{"Winter/Scene.xml", "<Scene url=\"w\"/>"}, {"../../x", "evil"}}, HttpFault::None},
        {"absolute entry",
         {{"Winter/Scene.xml", "<Scene url=\"w\"/>"}, {"/tmp/dova-evil-x", "evil"}},
         HttpFault::None},
        {"symbolic link",
         {{"Winter/Scene.xml", "<Scene url=\"w\"/>"}, {"Winter/link", "/etc/passwd", true}},
         HttpFault::None},
        {"document url ../../../x",
         {{"Winter/Scene.xml", "<Scene name=\"W\" url=\"../../../x\"/>"}},
         HttpFault::None},
        {"absolute document url",
         {{"Winter/Scene.xml", "<Scene name=\"W\" url=\"/tmp/x\"/>"}},
         HttpFault::None},
        // Cut documents read without complaint as far as they go.
        {"document cut inside a tag",
         {{"Winter/Scene.xml", "<Scene name=\"W\" url=\"w\"><Background source=\"bg.png\"/><Came"}},
         HttpFault::None},
        {"document cut before its end tag",
         {{"Winter/Scene.xml", "<Scene name=\"W\" url=\"w\"><Background source=\"bg.png\"/>"}},
         HttpFault::None},
        {"another document of the item cut",
         {{"Winter/Scene.xml", "<Scene name=\"W\" url=\"w\"/>"},
          {"Winter/Lights/light.xml", "<Light a=\"1\""}},
         HttpFault::None},
    };
    // Taken once before the loop, so something left by one row would also show up in the rows
    // after it.
    const auto before = filesBelowRoot();
    for (const auto& c : cases) {
        offer(7, 1, "Winter.zip", c.entries);
        // Set for each row, None included, which clears the fault of the row before.
        server.setHttpFault("/p/Winter.zip", c.fault);
        auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}});
        EXPECT_FALSE(dialog->downloadPackage(package.get(), L"bob")) << c.what;
        EXPECT_EQ(dialog->failureCause(), dova::online::InstallFailure::Failed) << c.what;
        EXPECT_EQ(filesBelowRoot(), before) << c.what;
        EXPECT_TRUE(server.acknowledgements().empty()) << c.what;
        EXPECT_FALSE(fs::exists(catalogPath())) << c.what;
    }
    // filesBelowRoot looks just below the root, so a file written through the absolute entry has
    // to be looked for separately.
    EXPECT_FALSE(fs::exists("/tmp/dova-evil-x"));
    EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "x"));
}

// The content server scripted as an attacker on the download path: each download is refused
// with a log line naming why, and nothing is stored or acknowledged.
TEST_F(Install, HostileDownloadsAreRefusedAndNothingIsStored) {
    dova::fakeserver::FakeContentServer plainServer;
    ASSERT_TRUE(plainServer.start());
    // The target of the redirect is a good archive. If the redirect were followed the install
    // could succeed, so the refusal must come from the redirect itself.
    plainServer.serveZip("/p/Winter.zip", kWinter);
    // The limit is 65536 bytes and the filler below 204800. As the filler does not compress, the
    // zip stays well above the limit.
    manager->setDownloadLimit(64 * 1024);
    std::string big(200 * 1024, '\0');  // bytes that do not compress
    unsigned state = 12345;
    // A linear congruential generator with a fixed seed, so each run gets the same bytes. The
    // unsigned product wraps at 32 bits and the top 8 bits are used, as the low bits of such a
    // generator repeat quickly. The first state is 3554416254, which gives the byte 0xD3.
    for (char& b : big) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    struct Case {
        const char* what;
        std::string url;
        const char* reason;
    } cases[] = {
        {"downgrade redirect", "@HTTP@/p/down.zip", "redirect leaves https"},
        {"oversized, announced", "@HTTP@/p/big.zip", "larger than"},
        {"oversized, unannounced", "@HTTP@/p/big-chunked.zip", "larger than"},
    };
    server.redirect("/p/down.zip", plainServer.url("/p/Winter.zip"));
    server.serveZip("/p/big.zip", {{"Winter/Scene.xml", "<Scene url=\"w\"/>"}, {"Winter/big.bin", big}});
    server.serveZip("/p/big-chunked.zip",
                    {{"Winter/Scene.xml", "<Scene url=\"w\"/>"}, {"Winter/big.bin", big}});
    // The same content as big.zip, but without its size given in advance, so the limit has to be
    // kept while the bytes arrive.
    server.setHttpFault("/p/big-chunked.zip", HttpFault::Unannounced);
    const auto before = filesBelowRoot();
    for (const auto& c : cases) {
        server.setFileUrl(7, 1, c.url);
        auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}});
        // Capturing starts anew for each row and is ended before the checks, so a reason logged
        // for an earlier row cannot satisfy a later one.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(dialog->downloadPackage(package.get(), L"bob")) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("Refused: ")), std::string::npos) << c.what << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << out;
        EXPECT_EQ(filesBelowRoot(), before) << c.what;
        EXPECT_TRUE(server.acknowledgements().empty()) << c.what;
    }
    // The refusal came before any request to the second server, not after fetching from it.
    EXPECT_EQ(plainServer.httpRequestCount("/p/Winter.zip"), 0);
}

// The groups A and B are installed independently. A fails and leaves no folder, B is stored and
// acknowledged, and the catalogue's package 7 holds file 2 alone.
TEST_F(Install, TwoGroupsTheFirstFailing) {
    offer(7, 1, "Winter.zip", kWinter);
    offer(7, 2, "Head.zip", kHead);
    server.setHttpFault("/p/Winter.zip", HttpFault::ServerError);
    auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}, {2, "Head.zip", 2, "B"}});
    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));  // the last group's result
    EXPECT_FALSE(fs::exists(root / "Scenes/bob/winter"));
    EXPECT_TRUE(fs::exists(root / "Avatars/bob/heads/big/3DO.xml"));
    ASSERT_EQ(server.acknowledgements().size(), 1u);
    auto catalog = localCatalog();
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->getPackage(7)->getFileListSize(), 1);
    EXPECT_EQ((*catalog->getPackage(7)->getFileList())[0]->getID(), 2);
}

// The document lies one folder deeper in the zip, yet Scene.xml ends up directly in
// Scenes/bob/Autumn: the folder holding the document becomes the item's folder, without the part
// named deep.
TEST_F(Install, AnItemWithoutUrlGoesUnderItsDocumentName) {
    offer(7, 1, "Autumn.zip", {{"Autumn/deep/Scene.xml", "<Scene name=\"Autumn\" url=\"\"/>"}});
    auto package = makePackage(7, {{1, "Autumn.zip", 4, "A"}});
    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));
    EXPECT_TRUE(fs::exists(root / "Scenes/bob/Autumn/Scene.xml"));
    EXPECT_EQ((*localCatalog()->getPackage(7)->getFileList())[0]->getURL().str(), "bob\\Autumn");
}

// A damaged catalogue is never overwritten: it is kept aside, the new one lists what is installed
// and the package, and the user is told once.
TEST_F(Install, ADamagedLocalCatalogueIsKeptAsideAndRebuiltFromWhatIsInstalled) {
    offer(7, 1, "Winter.zip", kWinter);
    PCatalog good;
    auto* pack = new PCatalog::PPackage();
    pack->setID(5);
    auto* file = new PCatalog::PPackage::PFile();
    file->setType(4);
    file->setURL("bob\\old");
    pack->getFileList()->Add(file);
    good.addPPackage(pack);
    const fs::path whole = root / "whole.dat";
    // Written to a file of its own to get real encrypted bytes, whose first half serves as a cut
    // catalogue below.
    ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(&good, CStringA(whole.string().c_str())));
    const std::string cipher = readText(whole);
    struct Case {
        const char* what;
        // The random row passes its length, as it contains a zero byte at which a plain C string
        // would end: 7 odd bytes and 16 of text make 23.
        std::string bytes;
    } cases[] = {
        {"random bytes", std::string("\x8f\x01zq\xff\x00\x13 not a catalogue", 23)},
        {"the first half of a catalogue", cipher.substr(0, cipher.size() / 2)},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This also removes the copy kept aside by the row before, so the numbering starts again
        // and each row can expect .damaged-1.
        fs::remove_all(root / "SceneGallery/bob");
        fs::remove_all(root / "Scenes/bob");
        fs::create_directories(catalogPath().parent_path());
        std::ofstream(catalogPath(), std::ios::binary) << c.bytes;
        // Installed before the damage: a scene and a smiley collection of the user.
        fs::create_directories(root / "Scenes/bob/Mine");
        std::ofstream(root / "Scenes/bob/Mine/Scene.xml") << "<Scene name=\"Mine\" url=\"Mine\"/>";
        fs::create_directories(root / "Smileys/bob/Grins");
        std::ofstream(root / "Smileys/bob/Grins/Smileys.xml") << "<Smileys name=\"Grins\" url=\"Grins\"/>";
        dova::ui::clearMessageBoxAnswers();
        // The log runs on through the rows, so the number of boxes is compared with its size
        // before the call.
        const size_t boxes = dova::ui::messageBoxLog().size();
        auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}});
        EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));
        // The copy kept aside must equal the damaged bytes exactly, also for the empty file.
        EXPECT_EQ(readText(catalogPath().string() + ".damaged-1"), c.bytes);
        auto catalog = localCatalog();
        ASSERT_TRUE(catalog);
        std::vector<std::string> urls;
        for (int p = 0; p < catalog->getPackageListSize(); ++p)
            for (int f = 0; f < catalog->getPackageList()->GetAt(p)->getFileListSize(); ++f)
                urls.push_back(catalog->getPackageList()->GetAt(p)->getFileList()->GetAt(f)->getURL().str());
        std::sort(urls.begin(), urls.end());
        // Mine and Grins were found on disk and winter comes from the package. The url bob\old was
        // listed just in the good catalogue and has no folder, so it must not appear.
        EXPECT_EQ(urls, (std::vector<std::string>{"bob\\Grins", "bob\\Mine", "bob\\winter"}));
        ASSERT_EQ(dova::ui::messageBoxLog().size(), boxes + 1);
        EXPECT_NE(dova::ui::messageBoxLog().back().find(L"damaged"), std::wstring::npos);
    }
}

// A package from the server takes the place of the entries a rebuild made for its folders.
TEST_F(Install, AServerPackageReplacesTheRebuiltEntryOfItsFolder) {
    offer(7, 1, "Winter.zip", kWinter);
    PCatalog catalog;
    auto* standIn = new PCatalog::PPackage();  // id 0: made from a folder found on disk
    auto* file = new PCatalog::PPackage::PFile();
    file->setType(4);
    // The url differs from the installed bob\winter in both its slash and its letter case, and
    // still has to count as the same folder.
    file->setURL("bob/Winter");
    standIn->getFileList()->Add(file);
    catalog.addPPackage(standIn);
    fs::create_directories(catalogPath().parent_path());
    ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(&catalog, CStringA(catalogPath().string().c_str())));
    auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}});
    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));
    auto stored = localCatalog();
    ASSERT_TRUE(stored);
    // One package with id 7 remains: the entry with id 0 is gone rather than listed beside the new
    // one.
    ASSERT_EQ(stored->getPackageListSize(), 1);
    EXPECT_EQ(stored->getPackageList()->GetAt(0)->getID(), 7);
}

// A group is installed whole or not at all: nothing of it reaches the item folders until every
// file arrived, and an item folder being updated keeps its old content when the update fails.
TEST_F(Install, AGroupIsInstalledWholeOrNotAtAll) {
    fs::create_directories(root / "Scenes/bob/winter");
    std::ofstream(root / "Scenes/bob/winter/Scene.xml") << "<Scene name=\"Winter\" url=\"winter\"/>";
    std::ofstream(root / "Scenes/bob/winter/bg.png") << "old png";
    const auto before = filesBelowRoot();
    offer(7, 1, "Winter.zip",
          {{"Winter/Scene.xml", "<Scene name=\"Winter\" url=\"winter\"/>"}, {"Winter/bg.png", "new png"}});
    offer(7, 2, "Head.zip", kHead);
    offer(7, 3, "Fun.zip", kFun);
    // The third file fails after two good ones are offered, so an install that wrote each file to
    // its folder at once would already have changed the scene.
    server.setHttpFault("/p/Fun.zip", HttpFault::NotFound);
    auto package =
        makePackage(7, {{1, "Winter.zip", 4, "A"}, {2, "Head.zip", 2, "A"}, {3, "Fun.zip", 3, "A"}});
    EXPECT_FALSE(dialog->downloadPackage(package.get(), L"bob"));
    EXPECT_EQ(filesBelowRoot(), before);
    // filesBelowRoot compares names alone, and bg.png exists before and after, so its content has
    // to be read to see that it is the old one.
    EXPECT_EQ(readText(root / "Scenes/bob/winter/bg.png"), "old png");
    EXPECT_FALSE(fs::exists(catalogPath()));
    // The same group once every file arrives: all of it, the old folder's other files kept.
    std::ofstream(root / "Scenes/bob/winter/mine.txt") << "the user's";
    // Clears the fault, so the same package goes through whole this time. The zip does not contain
    // mine.txt, and it must survive the update.
    server.setHttpFault("/p/Fun.zip", HttpFault::None);
    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));
    EXPECT_EQ(readText(root / "Scenes/bob/winter/bg.png"), "new png");
    EXPECT_EQ(readText(root / "Scenes/bob/winter/mine.txt"), "the user's");
    EXPECT_TRUE(fs::exists(root / "Avatars/bob/heads/big/3DO.xml"));
    EXPECT_TRUE(fs::exists(root / "Smileys/bob/fun/Smileys.xml"));
    EXPECT_TRUE(fs::is_empty(root / "SceneGallery/Default/Tmp"));
}

// What a killed install leaves goes at the next start, unless another program installs now; a
// program sharing the content folder waits for the other's install before it downloads.
TEST_F(Install, LeftoversOfAKilledInstallGoAndTwoProgramsTakeTurns) {
    // Yields the process id of a program that has ended. The child leaves by _exit, which skips
    // the exit handlers and buffered output it shares with the test program.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child still counts as an existing process, and its id would
    // look alive.
    waitpid(ended, nullptr, 0);
    const fs::path temp = root / "SceneGallery/Default/Tmp";
    // The temporary names carry the id of the process writing them, which lets the cleaning tell
    // abandoned files from those still being written.
    const std::string dead = ".tmp" + std::to_string(ended) + "_3";
    const std::string alive = ".tmp" + std::to_string(getpid()) + "_3";
    const auto leave = [&] {
        fs::create_directories(temp / ".staged/1");
        std::ofstream(temp / ".staged/1/bg.png") << "half";
        std::ofstream(temp / "Winter.zip") << "part of a zip";
        fs::create_directories(root / "Scenes/bob/winter");
        // The division binds before +=, so the suffix is joined to the file name itself, as in
        // bg.png.tmp123_3, and not added as a further path part.
        std::ofstream(root / "Scenes/bob/winter/bg.png" += dead) << "half a copy";
        std::ofstream(root / "Scenes/bob/winter/bg.png" += alive) << "being written";
    };
    leave();
    {
        // Held in an optional so that the lock can be given back in the middle of the block by
        // reset.
        std::optional<dova::online::ContentLock> other(root.string());  // another program installs
        ASSERT_TRUE(other->tryAcquire());
        // While the lock is held elsewhere the cleaning removes nothing and returns 0, because the
        // leftovers could belong to the install that is running.
        EXPECT_EQ(dova::online::cleanStaleInstallFiles(root.string()), 0);
        EXPECT_TRUE(fs::exists(temp / "Winter.zip"));

        offer(7, 1, "Winter.zip", kWinter);
        auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}});
        std::atomic<int> result{-1};
        // The call waits for the lock held by this thread, so it needs a thread of its own; made
        // here it would wait for itself.
        std::thread worker([&] { result = dialog->downloadPackage(package.get(), L"bob") ? 1 : 0; });
        // Half a second is time enough for a worker that ignored the lock to send its request. The
        // result of -1 means the call has not returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(server.httpRequestCount("/p/Winter.zip"), 0) << "downloaded into a folder in use";
        EXPECT_EQ(result.load(), -1);
        // Giving the lock back lets the worker go on. It must come before join, which would
        // otherwise wait for good.
        other.reset();
        worker.join();
        EXPECT_EQ(result.load(), 1);
    }
    // The install has used the temporary folder in the meantime, so the leftovers are laid out
    // afresh for the cleaning.
    leave();
    EXPECT_GT(dova::online::cleanStaleInstallFiles(root.string()), 0);
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_FALSE(fs::exists(root / "Scenes/bob/winter/bg.png" += dead));
    // The file marked with this test's own process id stays, since that process is still running.
    EXPECT_TRUE(fs::exists(root / "Scenes/bob/winter/bg.png" += alive));
}

TEST_F(Install, RefusedCallsAndEmptyPackages) {
    auto package = makePackage(7, {});
    EXPECT_FALSE(dialog->downloadPackage(nullptr, L"bob"));
    EXPECT_FALSE(dialog->downloadPackage(package.get(), L"bob"));  // no groups: acknowledged, false
    // The one acknowledgement is for the package without files; the call with a null package sent
    // none.
    EXPECT_EQ(server.acknowledgements().size(), 1u);
    offer(7, 1, "Winter.zip", kWinter);
    auto one = makePackage(7, {{1, "Winter.zip", 4, "A"}});
    // An empty user, the parent folder and names with either slash are refused, as the user name
    // becomes a folder of its own below Scenes. With an empty one the item would land in
    // Scenes/winter.
    for (const wchar_t* user : {L"", L"..", L"a/b", L"a\\b"}) {
        EXPECT_FALSE(dialog->downloadPackage(one.get(), user)) << std::string(user, user + wcslen(user));
        EXPECT_FALSE(fs::exists(root / "Scenes/winter"));
    }
    // The refused calls also leave the caller's package as it was, with no url filled in.
    EXPECT_EQ((*one->getFileList())[0]->getURL().str(), "");
}

TEST_F(Install, TwoHundredTinyFilesInARow) {
    std::vector<FileSpec> specs;
    std::vector<std::string> names;
    // Filled completely before the next loop, because the specs keep pointers into these strings.
    // A vector that grew later would move short strings and leave the pointers dangling.
    for (int i = 1; i <= 200; ++i) names.push_back("t" + std::to_string(i) + ".zip");
    for (int i = 1; i <= 200; ++i) {
        // Another type: unpacked into the temporary folder and dropped with it.
        offer(8, i, names[i - 1], {{"t/x.txt", std::to_string(i)}});
        // The group text is empty for all 200 files, so they form one group.
        specs.push_back({i, names[i - 1].c_str(), 9, ""});
    }
    auto package = makePackage(8, specs);
    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));
    // Each file is asked for once, while the package as a whole gets a single acknowledgement.
    EXPECT_EQ(server.requestCount("DOWNLOAD"), 200);
    EXPECT_EQ(server.acknowledgements().size(), 1u);
    EXPECT_TRUE(fs::is_empty(root / "SceneGallery/Default/Tmp"));
}

TEST_F(Install, CancelDuringADownloadHidesTheWindowAndAcknowledgesNothing) {
    dova::ui::initBackend("headless");
    ASSERT_TRUE(dialog->create());
    dialog->ShowWindow(SW_SHOW);
    offer(7, 1, "Winter.zip", kWinter);
    // The answer is held back for 3000 ms, which leaves time to press Cancel while the download is
    // under way.
    server.setHttpFault("/p/Winter.zip", HttpFault::Delay, 3000);
    auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}});
    std::atomic<int> result{-1};
    // The install runs on the worker, and this thread, which created the window, keeps handling
    // its messages. A result of -1 means it is still running.
    std::thread worker([&] { result = dialog->downloadPackage(package.get(), L"bob") ? 1 : 0; });
    // Waits up to 5 s, 500 rounds of 10 ms, until the request has reached the server; cancelling
    // earlier would not test a running download.
    for (int i = 0; i < 500 && server.httpRequestCount("/p/Winter.zip") == 0; ++i) {
        dova::ui::pumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::SendMessageW(dialog->GetSafeHwnd(), WM_COMMAND,
                   MAKEWPARAM(CTessiDownloadProgressDlg::IDC_BUTTON_CANCEL, BN_CLICKED), 0);
    // SendMessage returns after the click was handled, so the window must be hidden already,
    // without waiting for the worker to end.
    EXPECT_FALSE(::IsWindowVisible(dialog->GetSafeHwnd()));
    // Keeps pumping for up to 10 s before the join, as messages from the worker to the window are
    // served by this thread alone.
    for (int i = 0; i < 1000 && result < 0; ++i) {
        dova::ui::pumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(dialog->failureCause(), dova::online::InstallFailure::Cancelled);
    EXPECT_TRUE(server.acknowledgements().empty());
    EXPECT_FALSE(fs::exists(root / "Scenes/bob/winter"));
    dialog->DestroyWindow();
}

// A disk that fills while the package unpacks (the unpacker's full-disk hook) is the cause the
// caller learns; with room again the same package installs.
TEST_F(Install, AFullDiskIsTheCauseOfTheFailure) {
    offer(7, 1, "Winter.zip", kWinter);
    auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}});
    const auto before = filesBelowRoot();
    ::setenv("DOVA_FAULT_INJECT", "no-space-on-unzip", 1);
    const bool installed = dialog->downloadPackage(package.get(), L"bob");
    ::unsetenv("DOVA_FAULT_INJECT");
    // The fault is switched off again by now, so the second call below runs without it and the
    // same dialog can succeed.
    EXPECT_FALSE(installed);
    EXPECT_EQ(dialog->failureCause(), dova::online::InstallFailure::NoSpace);
    EXPECT_EQ(filesBelowRoot(), before);
    EXPECT_TRUE(server.acknowledgements().empty());
    EXPECT_TRUE(dialog->downloadPackage(package.get(), L"bob"));
    // The cause belongs to the latest call: a success sets it back to None.
    EXPECT_EQ(dialog->failureCause(), dova::online::InstallFailure::None);
}

// The name comes from the first file of type 4, whatever comes before it, and the ending is cut in
// any mix of capitals. In the fourth row a.zip has type 2 and is passed over, Snow.Scn gives Snow,
// and Late is not reached. With no such file, or nothing before the ending, the name is empty.
TEST(SceneName, FirstSceneFileWithoutItsScnEnding) {
    struct Case {
        std::vector<FileSpec> files;
        const char* name;
    } cases[] = {
        {{{1, "Winter.SCN", 4, ""}}, "Winter"},
        {{{1, "Winter.scn", 4, ""}}, "Winter"},
        {{{1, "Winter", 4, ""}}, "Winter"},
        {{{1, "a.zip", 2, ""}, {2, "Snow.Scn", 4, ""}, {3, "Late", 4, ""}}, "Snow"},
        {{{1, "a.zip", 2, ""}}, ""},
        {{{1, ".scn", 4, ""}}, ""},
    };
    for (const auto& c : cases) {
        auto p = makePackage(1, c.files);
        EXPECT_EQ(dova::online::sceneNameOf(p.get()), c.name);
    }
}

TEST_F(Install, TheWindowNamesThePackageAndTheSizeOfItsFiles) {
    dova::ui::initBackend("headless");
    offer(7, 1, "Winter.zip", kWinter);
    offer(7, 2, "Head.zip", kHead);
    auto package = makePackage(7, {{1, "Winter.zip", 4, "A"}, {2, "Head.zip", 2, "A"}});
    package->setName("Winter Fun");
    ASSERT_TRUE(dialog->create());
    EXPECT_EQ(dialog->captionText(), L"Updating package...");
    // The update worker calls it while the window's thread serves the window.
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        result = dialog->downloadPackage(package.get(), L"bob");
        done = true;
    });
    // Up to 4000 rounds, each sleeping 2 ms when idle, so about 8 s in a quiet queue. The loop
    // ends early once the worker reports done.
    for (int i = 0; i < 4000 && !done; ++i)
        if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    worker.join();
    // The worker may have queued a last caption change just before it ended, so the queue is
    // emptied before the caption is read.
    dova::ui::pumpPending();
    ASSERT_TRUE(result);
    CString caption;
    dialog->GetWindowText(caption);
    // The sum of both archives' sizes as the server announced them.
    const std::wstring shown = caption.GetString();
    const std::string narrow = toNarrowString(shown);
    // rfind with position 0 can match just at the start, so this asks whether the caption begins
    // with this text.
    EXPECT_EQ(shown.rfind(L"Updating package... Winter Fun (", 0), 0u) << narrow;
    // The number depends on the size of the zips built for this run, so either unit is accepted.
    EXPECT_TRUE(shown.ends_with(L" bytes)") || shown.ends_with(L" KB)")) << narrow;
    EXPECT_EQ(shown, dialog->captionText());
    dialog->DestroyWindow();
}

TEST_F(Install, TheWindowIsPaintedAtOnceWhileTheDownloadsMessagesStreamIn) {
    dova::ui::initBackend("headless");
    ASSERT_TRUE(dialog->create());
    dialog->ShowWindow(SW_SHOW);
    dova::ui::pumpPending();
    const HWND bar = ::GetDlgItem(dialog->GetSafeHwnd(), CTessiDownloadProgressDlg::IDC_PROGRESS);
    // The download callbacks are called directly, with no server involved: a total of 1000 and
    // then 100 progress steps, which leaves a long row of messages waiting in the queue.
    dialog->OnHTTPInitialize(0, 0, L"Winter.zip", 0, 1000, 0);
    for (unsigned long done = 10; done <= 1000; done += 10) dialog->OnHTTPProgress(0, 0, done);
    // The first two messages: the range and the caption. The bar shows them before the rest
    // of the stream is handled.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(dova::ui::pumpOne());
    RECT pending{};
    // GetUpdateRect returns FALSE when nothing waits to be painted. Painting left to an empty
    // queue would still be outstanding here, with the progress messages ahead of it.
    EXPECT_FALSE(::GetUpdateRect(bar, &pending, FALSE));
    EXPECT_FALSE(::GetUpdateRect(dialog->GetSafeHwnd(), &pending, FALSE));
    // The third message carries the first progress position, and the bar must be repainted
    // straight after it too.
    ASSERT_TRUE(dova::ui::pumpOne());
    EXPECT_FALSE(::GetUpdateRect(bar, &pending, FALSE)) << "the first position is painted";
    // The remaining positions are handled before the window they are meant for is destroyed.
    dova::ui::pumpPending();
    dialog->DestroyWindow();
}
