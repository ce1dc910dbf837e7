// A fake content server and a protocol manager connected to it, in a fresh application root.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "base/Path.h"
#include "fakeserver/FakeContentServer.h"
#include "online/TessiClientProtocolManager.h"

namespace online_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Widens byte by byte, so it is right for ASCII text such as the URLs and paths here; a UTF-8
// letter of two bytes would turn into two wide characters.
inline std::wstring w(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Download events of one listener, as lines.
class DownloadRecorder : public CDownloadListener {
public:
    // Channel and result end up in the line, so a finished transfer on channel 0 with result 0
    // reads "finished 0 0".
    void OnHTTPFinished(int ch, int, const std::wstring&, const std::wstring&, int result,
                        const std::wstring&) override {
        add("finished " + std::to_string(ch) + " " + std::to_string(result));
    }
    void OnHTTPInitialize(int ch, int, const std::wstring& name, unsigned long, unsigned long total,
                          int) override {
        add("init " + std::to_string(ch) + " " + std::string(name.begin(), name.end()) + " " +
            std::to_string(total));
    }
    // Progress leaves no line, so a record holds just init and finished entries and does not
    // depend on how the data was split up.
    void OnHTTPProgress(int, int, unsigned long) override {}
    // The count covers the recorder's whole life, not the time since the last call: a second
    // download on the same recorder needs 2. After 10 seconds it returns what it has, so a lost
    // event shows up as a failed expectation and not as a hang.
    std::vector<std::string> waitForFinished(size_t count) {
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, 10s, [&] { return finished >= count; });
        return events;
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> l(m);
        return events;
    }

private:
    // Counter and line change under one lock before the notify, so a woken waiter finds the
    // finished line in its copy of the events.
    void add(std::string e) {
        std::lock_guard<std::mutex> l(m);
        if (e.rfind("finished", 0) == 0) ++finished;
        events.push_back(std::move(e));
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    size_t finished = 0;
};

class ServerFixture : public ::testing::Test {
protected:
    // The process id and test name in the folder name keep test processes running side by side
    // apart. The root must be set before the manager is built, and the server started before its
    // port is read.
    void SetUp() override {
        root = fs::temp_directory_path() / ("dova-online-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        savedRoot = dova::appRoot();
        dova::setAppRoot(root.string());
        ASSERT_TRUE(server.useTestTls());
        ASSERT_TRUE(server.start());
        manager = std::make_unique<CTessiClientProtocolManager>();
        manager->setTransportSecurity(w(server.testCaFile()), false);
        manager->setServerName(L"127.0.0.1");
        manager->setServerPort(server.linePort());
        manager->setProgramVersion(L"2.2.6", L"build   36");
        manager->setAnswerLimitMs(5000);
    }
    // The manager goes first, while its server and folders still exist; the old application root
    // is back before the temporary one is deleted.
    void TearDown() override {
        manager.reset();
        server.stop();
        dova::setAppRoot(savedRoot);
        fs::remove_all(root);
    }

    fs::path root;
    std::string savedRoot;
    dova::fakeserver::FakeContentServer server;
    std::unique_ptr<CTessiClientProtocolManager> manager;
};

}  // namespace online_test
