// The virtual-camera driver offer over a fake machine: what it checks, what it runs
// (an argument vector) and what it tells the user.
#include <gtest/gtest.h>

#include "app/VirtualCamOffer.h"
#include "base/Unicode.h"

namespace {

using Argv = std::vector<std::string>;

// Stands in for the machine. Its defaults describe one where the module is installed but not
// loaded and loading it works, so each row of the test changes only the fields in which its
// machine differs.
struct FakeSystem : dova::app::VirtualCamSystem {
    bool loaded = false, installed = true, root = false, hasPkexec = true, hasModprobe = true;
    bool deviceBefore = false, deviceAfterRun = true;
    int exitCode = 0;
    std::vector<Argv> runs;

    bool moduleLoaded() override { return loaded; }
    bool labelledDevice(const std::string& label) override {
        // The device exists from the start, or appears once a run has been recorded and that run
        // succeeded. With exitCode 126 the run is recorded, yet this still answers false.
        return label == "Dova Live Cam" &&
               (deviceBefore || (!runs.empty() && deviceAfterRun && exitCode == 0));
    }
    bool moduleInstalled() override { return installed; }
    bool isAdministrator() override { return root; }
    // The full paths returned here reappear as the first elements of the expected argument
    // vectors; an empty string means the program was not found.
    std::string findProgram(const std::string& name) override {
        if (name == "pkexec") return hasPkexec ? "/usr/bin/pkexec" : "";
        if (name == "modprobe") return hasModprobe ? "/usr/sbin/modprobe" : "";
        return "";
    }
    // Starts no process: it records the arguments, and that record is what lets labelledDevice()
    // answer true afterwards. A limit of zero or less fails the test.
    int run(const Argv& argv, int limitMs) override {
        EXPECT_GT(limitMs, 0);
        runs.push_back(argv);
        return exitCode;
    }
};

// The label stays one element, space included, and needs no quotes; kCommand, a line for a shell,
// has to quote it.
const Argv kModprobe = {"/usr/sbin/modprobe", "v4l2loopback", "card_label=Dova Live Cam", "exclusive_caps=1"};
const wchar_t kCommand[] = L"sudo modprobe v4l2loopback card_label=\"Dova Live Cam\" exclusive_caps=1";

}  // namespace

TEST(VirtualCamOffer, ChecksTheModuleRunsTheLoaderOrSaysWhatToDo) {
    Argv withPkexec = kModprobe;
    withPkexec.insert(withPkexec.begin(), "/usr/bin/pkexec");
    struct Row {
        const char* name;
        // A plain function pointer, so a row's lambda can capture nothing and changes only the
        // FakeSystem it is handed.
        void (*setUp)(FakeSystem&);
        bool mayRun;
        // Empty when nothing may be run.
        Argv ran;
        bool ready;
        const wchar_t* saying;  // a part of the message
    } rows[] = {
        {"not loaded: loaded through pkexec", [](FakeSystem&) {}, true, withPkexec, true,
         L"Press F7 to start it"},
        {"as root: modprobe itself", [](FakeSystem& s) { s.root = true; }, true, kModprobe, true,
         L"Press F7"},
        {"loader fails", [](FakeSystem& s) { s.exitCode = 126; }, true, withPkexec, false, kCommand},
        {"loader succeeds, no device", [](FakeSystem& s) { s.deviceAfterRun = false; }, true, withPkexec,
         false, kCommand},
        {"no pkexec", [](FakeSystem& s) { s.hasPkexec = false; }, true, {}, false, kCommand},
        {"no modprobe", [](FakeSystem& s) { s.hasModprobe = false; }, true, {}, false, kCommand},
        {"nobody at the screen", [](FakeSystem&) {}, false, {}, false, kCommand},
        {"module not installed",
         [](FakeSystem& s) { s.installed = false; },
         true,
         {},
         false,
         L"apt install v4l2loopback-dkms"},
        {"loaded with another label",
         [](FakeSystem& s) { s.loaded = true; },
         true,
         {},
         false,
         L"sudo modprobe -r v4l2loopback"},
        {"device there but not opened",
         [](FakeSystem& s) {
             // Ready without any run: the device is already there, so the message turns to access
             // rights instead of loading.
             s.loaded = true;
             s.deviceBefore = true;
         },
         true,
         {},
         true,
         L"group \"video\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeSystem system;
        r.setUp(system);
        dova::app::VirtualCamOffer offer = dova::app::offerVirtualCam(system, "Dova Live Cam", r.mayRun);
        EXPECT_EQ(offer.ran, r.ran);
        // Compares with the fake's own record, so offer.ran cannot report a run that never
        // happened or hide a second one.
        EXPECT_EQ(system.runs.size(), r.ran.empty() ? 0u : 1u);
        EXPECT_EQ(offer.ready, r.ready);
        EXPECT_NE(offer.message.find(r.saying), std::wstring::npos) << dova::wideToUtf8(offer.message);
    }
}
