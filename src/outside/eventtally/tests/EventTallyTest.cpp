// The usage-event stand-in: events queue until flushed (or the queue is full), lines keep the
// call order and never break on the texts they carry, an unready tally takes nothing, and what
// is queued survives a failed write and the owner's destruction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/Path.h"
#include "eventtally/EventTally.h"

namespace fs = std::filesystem;

namespace {

class EventTallyTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = (fs::temp_directory_path() / ("dova_tally_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
        fs::remove_all(root);
        fs::create_directories(root);
        dova::setAppRoot(root);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string log() const {
        std::ifstream in(root + "/Logs/usage-events.txt", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static long lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
    static int add(Dv::EventTally& t, const wchar_t* item, int id, const wchar_t* user = L"alice") {
        return t.AddUserEvent(0, 1000, 0, L"20261214093000", item, 0, 0, user, id);
    }
    std::string root;
};

}  // namespace

TEST_F(EventTallyTest, EventsWaitForTheFlushAndKeepTheirOrder) {
    Dv::EventTally t;
    EXPECT_FALSE(t.isReady());
    // Not ready: the event is dropped and no file appears.
    EXPECT_EQ(add(t, L"", 1110), -1);
    EXPECT_EQ(t.FlushUserEventData(), -1);
    EXPECT_FALSE(fs::exists(root + "/Logs/usage-events.txt"));

    ASSERT_EQ(t.initialize(L"http://example.invalid/Dova/user_tracking.jsp", 15000), 0);
    EXPECT_TRUE(t.isReady());
    EXPECT_TRUE(fs::is_directory(root + "/Logs"));
    // The events name the user: the user's only.
    EXPECT_EQ(fs::status(root + "/Logs").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(root + "/Logs/usage-events.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(add(t, L"", 1110), 0);
    EXPECT_EQ(add(t, L"Scene_Cameleon", 0), 0);
    EXPECT_EQ(log(), "");  // queued, not written yet
    EXPECT_EQ(t.FlushUserEventData(), 0);
    EXPECT_EQ(log(),
              "0\t1000\t0\t20261214093000\t\t0\t0\talice\t1110\r\n"
              "0\t1000\t0\t20261214093000\tScene_Cameleon\t0\t0\talice\t0\r\n");
    EXPECT_EQ(t.FlushUserEventData(), 0);  // nothing queued: nothing added
    EXPECT_EQ(lines(log()), 2);

    // uninitialize writes the rest and leaves the tally unready; a new initialize appends.
    EXPECT_EQ(add(t, L"last", 7), 0);
    t.uninitialize();
    EXPECT_FALSE(t.isReady());
    EXPECT_EQ(add(t, L"dropped", 8), -1);
    ASSERT_EQ(t.initialize(nullptr, 15000), 0);
    EXPECT_EQ(add(t, L"again", 9), 0);
    t.uninitialize();
    const std::string text = log();
    EXPECT_NE(text.find("\tlast\t"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_LT(text.find("\tlast\t"), text.find("\tagain\t"));
}

TEST_F(EventTallyTest, TextsNeverBreakALine) {
    Dv::EventTally t;
    ASSERT_EQ(t.initialize(L"", 0), 0);  // limit 0: every event is written at once
    struct Case {
        const wchar_t* item;
        const char* written;
    };
    const Case cases[] = {
        {L"two\nlines", "two\\nlines"},
        {L"tab\there", "tab\\there"},
        {L"cr\rlf", "cr\\rlf"},
        {L"back\\slash", "back\\\\slash"},
        {L"caf\u00E9 \u4E2D", "caf\xC3\xA9 \xE4\xB8\xAD"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        fs::remove(root + "/Logs/usage-events.txt");
        ASSERT_EQ(add(t, c.item, 3, L"user\nname"), 0);
        EXPECT_EQ(log(),
                  std::string("0\t1000\t0\t20261214093000\t") + c.written + "\t0\t0\tuser\\nname\t3\r\n");
    }
}

TEST_F(EventTallyTest, AFullQueueWritesItselfAndTheOwnerLosesNothing) {
    {
        Dv::EventTally t;
        ASSERT_EQ(t.initialize(L"", 3), 0);
        EXPECT_EQ(add(t, L"a", 1), 0);
        EXPECT_EQ(add(t, L"b", 2), 0);
        EXPECT_EQ(log(), "");
        EXPECT_EQ(add(t, L"c", 3), 0);  // the third fills the queue
        EXPECT_EQ(lines(log()), 3);
        EXPECT_EQ(add(t, L"d", 4), 0);
    }  // destroyed without uninitialize: "d" is written
    EXPECT_NE(log().find("\td\t"), std::string::npos);
}

TEST_F(EventTallyTest, AFolderThatCannotTakeTheFileKeepsTheTallyUnreadyOrTheQueue) {
    // "Logs" is a file: no folder can be made.
    std::ofstream(root + "/Logs") << "in the way";
    Dv::EventTally blocked;
    EXPECT_EQ(blocked.initialize(L"", 10), -1);
    EXPECT_FALSE(blocked.isReady());
    fs::remove(root + "/Logs");

    Dv::EventTally t;
    ASSERT_EQ(t.initialize(L"", 10), 0);
    EXPECT_EQ(add(t, L"kept", 1), 0);
    // The file's name taken by a folder: the write fails and the event stays queued.
    fs::remove(root + "/Logs/usage-events.txt");
    fs::create_directory(root + "/Logs/usage-events.txt");
    EXPECT_EQ(t.FlushUserEventData(), -1);
    fs::remove(root + "/Logs/usage-events.txt");
    EXPECT_EQ(t.FlushUserEventData(), 0);
    EXPECT_NE(log().find("\tkept\t"), std::string::npos);
}

TEST_F(EventTallyTest, EventsFromSeveralThreadsAreWholeLines) {
    Dv::EventTally t;
    ASSERT_EQ(t.initialize(L"", 16), 0);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n)
        threads.emplace_back([&t, n] {
            for (int i = 0; i < kEach; ++i) add(t, L"button", n * 1000 + i);
        });
    for (auto& th : threads) th.join();
    t.uninitialize();
    std::istringstream in(log());
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.rfind("0\t1000\t0\t20261214093000\tbutton\t0\t0\talice\t", 0), 0u) << line;
        EXPECT_EQ(line.back(), '\r');
    }
    EXPECT_EQ(lines, kThreads * kEach);
}
