// What stands in for the virtual-camera driver's checker program and install
// script: on Linux the camera "Dova Live Cam" is a v4l2loopback device. The
// offer checks for the module and a device with that card label; when the
// module is installed but not loaded it runs
//   modprobe v4l2loopback card_label="Dova Live Cam" exclusive_caps=1
// (through pkexec unless the program runs as root) as an argument vector, never
// a shell line; in every other case it says what the user can do.
#pragma once

#include <string>
#include <vector>

namespace dova::app {

// The machine as the offer sees it (a fake in tests).
class VirtualCamSystem {
public:
    virtual ~VirtualCamSystem() = default;
    virtual bool moduleLoaded() = 0;                            // /sys/module/v4l2loopback
    virtual bool labelledDevice(const std::string& label) = 0;  // a /sys/class/video4linux/*/name
    virtual bool moduleInstalled() = 0;                         // under /lib/modules/<release>
    virtual bool isAdministrator() = 0;
    // Full path of a program found on PATH (or in the sbin folders), empty when none.
    virtual std::string findProgram(const std::string& name) = 0;
    // Runs a program with an argument vector; its exit code, or -1 when it could not run or was
    // ended after `limitMs`.
    virtual int run(const std::vector<std::string>& argv, int limitMs) = 0;
};

// The machine itself.
VirtualCamSystem& realVirtualCamSystem();

struct VirtualCamOffer {
    bool ready = false;            // the labelled device exists afterwards
    std::vector<std::string> ran;  // the command that was run, empty when none
    int exitCode = -1;             // its exit code
    std::wstring message;          // what to tell the user (empty: nothing)
};

// `mayRun` false (nobody at the screen to answer a password prompt) only says what to do.
VirtualCamOffer offerVirtualCam(VirtualCamSystem& system, const std::string& label, bool mayRun);

}  // namespace dova::app
