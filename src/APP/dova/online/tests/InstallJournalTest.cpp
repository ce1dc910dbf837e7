// The install's journal after a kill at each point of the swap, the renumbering of rebuilt
// catalogue entries, and a connection to a server that never does its TLS handshake.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>

#include "OnlineFixture.h"
#include "markup/PXML.h"
#include "online/ContentLock.h"
#include "online/InstallJournal.h"
#include "online/LocalCatalog.h"
#include "support/TimeScale.h"

using namespace online_test;
namespace jr = dova::online;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

PCatalog::PPackage* newPackage(int id, const char* name,
                               std::initializer_list<std::tuple<int, const char*, int, const char*>> files) {
    auto* p = new PCatalog::PPackage();
    p->setID(id);
    p->setName(name);
    for (const auto& [fileId, fileName, type, url] : files) {
        auto* f = new PCatalog::PPackage::PFile();
        f->setID(fileId);
        f->setName(fileName);
        f->setType(type);
        f->setURL(url);
        f->setVersion(1);
        f->setGroup("Default");
        p->getFileList()->Add(f);
    }
    return p;
}

std::string catalogLines(PCatalog& c) {
    std::string s;
    for (int p = 0; p < c.getPackageListSize(); ++p) {
        PCatalog::PPackage* package = c.getPackageList()->GetAt(p);
        for (int f = 0; f < package->getFileListSize(); ++f) {
            PCatalog::PPackage::PFile* file = package->getFileList()->GetAt(f);
            s += std::to_string(package->getID()) + ":" + std::to_string(file->getID()) + " " +
                 file->getURL().str() + " v" + std::to_string(file->getVersion()) + "\n";
        }
    }
    return s;
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("dova-journal-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(jr::temporaryFolderOf(root.string()));
    }
    void TearDown() override { fs::remove_all(root); }

    // Two items: "A" replaces an installed folder, "B" is new. Staged below Tmp/.staged.
    jr::InstallJournal stage() {
        writeText(root / "Scenes/u/A/Scene.xml", "old A");
        writeText(root / "Scenes/u/A/keep.txt", "kept");
        const fs::path staged = fs::path(jr::temporaryFolderOf(root.string())) / ".staged";
        writeText(staged / "1/Scene.xml", "new A");
        writeText(staged / "1/keep.txt", "kept");
        writeText(staged / "2/Smileys.xml", "new B");
        jr::InstallJournal j;
        j.items = {{(staged / "1").string(), (root / "Scenes/u/A").string()},
                   {(staged / "2").string(), (root / "Smileys/u/B").string()}};
        j.catalogPath = (root / "SceneGallery/u/LocalPCatalog.dat").string();
        PCatalog one;
        one.addPPackage(newPackage(30, "Winter", {{301, "A.zip", 4, "u\\A"}, {302, "B.zip", 3, "u\\B"}}));
        CStringA xml;
        PXML::composeCatalogXMLToString(&one, xml);
        j.packageXml = xml.str();
        return j;
    }

    fs::path root;
};

}  // namespace

// Whatever point of the swap a kill hits, the next start leaves the package whole or absent, and
// the catalogue lists it exactly when it is whole.
TEST_F(Journal, AKillAtAnyPointOfTheSwapLeavesThePackageWholeOrAbsent) {
    struct Row {
        const char* what;
        size_t placedBeforeKill;  // items placed before the kill
        bool stagedLost;          // the second staged folder is gone (cannot finish)
        jr::JournalRecovery expected;
    } rows[] = {
        {"killed after the journal, before any rename", 0, false, jr::JournalRecovery::RolledForward},
        {"killed between the renames", 1, false, jr::JournalRecovery::RolledForward},
        {"killed after the renames, before the catalogue", 2, false, jr::JournalRecovery::RolledForward},
        {"a staged folder lost: what was placed goes back", 1, true, jr::JournalRecovery::RolledBack},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        jr::InstallJournal j = stage();
        ASSERT_TRUE(jr::writeInstallJournal(root.string(), j));
        for (size_t i = 0; i < row.placedBeforeKill; ++i)
            ASSERT_TRUE(jr::placeStagedFolder(j.items[i].staged, j.items[i].target));
        if (row.stagedLost) fs::remove_all(j.items[1].staged);

        EXPECT_EQ(jr::recoverInterruptedInstall(root.string()), row.expected);
        EXPECT_FALSE(fs::exists(jr::installJournalPath(root.string())));
        PCatalog catalog;
        const bool listed = PXML::parseCatalogXMLEncrypted(
            &catalog, CStringA((root / "SceneGallery/u/LocalPCatalog.dat").string().c_str()));
        if (row.expected == jr::JournalRecovery::RolledForward) {
            EXPECT_EQ(readText(root / "Scenes/u/A/Scene.xml"), "new A");
            EXPECT_EQ(readText(root / "Scenes/u/A/keep.txt"), "kept");
            EXPECT_EQ(readText(root / "Smileys/u/B/Smileys.xml"), "new B");
            ASSERT_TRUE(listed);
            EXPECT_EQ(catalogLines(catalog), "30:301 u\\A v1\n30:302 u\\B v1\n");
        } else {
            EXPECT_EQ(readText(root / "Scenes/u/A/Scene.xml"), "old A");
            EXPECT_FALSE(fs::exists(root / "Smileys/u/B"));
            EXPECT_FALSE(listed);
        }
        // The start-up's cleaning then empties the temporary folder.
        jr::cleanStaleInstallFiles(root.string());
        EXPECT_TRUE(fs::is_empty(jr::temporaryFolderOf(root.string())));
    }
    // No journal: nothing to do; a journal cut short is dropped.
    EXPECT_EQ(jr::recoverInterruptedInstall(root.string()), jr::JournalRecovery::None);
    writeText(jr::installJournalPath(root.string()), "dova install journal 1\nitem\t1\t2\t0\t/x\t/y\n");
    EXPECT_EQ(jr::recoverInterruptedInstall(root.string()), jr::JournalRecovery::None);
    EXPECT_FALSE(fs::exists(jr::installJournalPath(root.string())));
}

// Rebuilt entries (id 0) named by a server's package take its number; partly named ones do not.
TEST(RebuiltCatalog, ServerPackagesThatNameRebuiltEntriesTakeThemOver) {
    PCatalog local;
    local.addPPackage(newPackage(0, "Scene_Cameleon", {{0, "Scene_Cameleon", 4, "Default\\Scene_Cameleon"}}));
    local.addPPackage(newPackage(0, "Scene_Winter", {{0, "Scene_Winter", 4, "demo\\Scene_Winter"}}));
    local.addPPackage(newPackage(0, "Default", {{0, "Default", 2, "demo\\Default"}}));
    local.addPPackage(newPackage(1, "Known", {{1, "Known", 4, "Default/Known"}}));
    PCatalog offered;
    // By the file's name, by its address's last part, with ".zip"; a type that differs does not count.
    offered.addPPackage(newPackage(2, "Cameleon", {{3, "Cameleon", 4, "Default/Scene_Cameleon"}}));
    offered.addPPackage(newPackage(
        30, "Winter", {{301, "Scene_Winter.zip", 4, "Scene_Winter"}, {302, "Default.zip", 2, "Default"}}));
    offered.addPPackage(
        newPackage(31, "Half", {{311, "Scene_Winter.zip", 4, ""}, {312, "Missing.zip", 3, ""}}));
    offered.addPPackage(newPackage(32, "Typed", {{321, "Scene_Cameleon", 3, ""}}));
    offered.addPPackage(newPackage(1, "Known again", {{1, "Known", 4, "Default/Known"}}));

    EXPECT_EQ(jr::adoptStandIns(local, offered), 2);
    EXPECT_EQ(catalogLines(local),
              "1:1 Default/Known v1\n2:3 Default\\Scene_Cameleon v1\n"
              "30:301 demo\\Scene_Winter v1\n30:302 demo\\Default v1\n");
    EXPECT_EQ(jr::adoptStandIns(local, offered), 0);  // nothing left to take over
}

// A server that accepts and never does the TLS handshake: the connection is made off the
// caller's thread, and giving up (the program closing) ends it at once.
TEST(BackgroundConnect, AServerWithoutHandshakeHoldsNeitherTheCallerNorTheEnd) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    using Clock = std::chrono::steady_clock;
    {
        CTessiClientProtocolManager manager;
        manager.setServerName(L"127.0.0.1");
        manager.setServerPort(ntohs(a.sin_port));
        auto began = Clock::now();
        manager.initializeInBackground();
        EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(dova::test::scaledMs(1000)));
        EXPECT_TRUE(manager.isConnecting());
        std::this_thread::sleep_for(300ms);
        began = Clock::now();
        manager.cancelWaits(true);
        EXPECT_FALSE(manager.initialize());  // waits for the connection given up
        EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(dova::test::scaledMs(1000)));
        EXPECT_FALSE(manager.isConnected());
        EXPECT_FALSE(manager.isConnecting());
    }
    ::close(listener);
}
