/*
 * Decides what to tell the user about a virtual camera that is not usable and, where allowed,
 * loads the v4l2loopback kernel module. offerVirtualCam asks its questions in a fixed order and
 * stops at the first answer that settles the message. Its access to the machine goes through
 * VirtualCamSystem, so the decision works over any implementation; RealSystem answers from /sys,
 * /lib/modules, PATH and a child process.
 */
#include "app/VirtualCamOffer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/Unicode.h"

extern char** environ;

namespace dova::app {

namespace {

namespace fs = std::filesystem;

// How long the loader (and a password prompt of pkexec) may take.
constexpr int kLoadLimitMs = 120000;

class RealSystem : public VirtualCamSystem {
public:
    bool moduleLoaded() override {
        std::error_code ec;
        // The error_code overload turns a missing path into false instead of an exception.
        return fs::is_directory("/sys/module/v4l2loopback", ec);
    }
    bool labelledDevice(const std::string& label) override {
        std::error_code ec;
        // Without video devices the folder may be missing: ec then leaves the iterator at its end
        // and the loop runs zero times.
        for (const auto& e : fs::directory_iterator("/sys/class/video4linux", ec)) {
            std::ifstream in(e.path() / "name");
            std::string name;
            // getline drops the newline that ends the sysfs entry, so the whole name can be
            // compared exactly.
            std::getline(in, name);
            if (name == label) return true;
        }
        return false;
    }
    bool moduleInstalled() override {
        struct utsname u {};
        if (::uname(&u) != 0) return false;
        std::error_code ec;
        // Only the running kernel's tree counts: a module built for another release could not be
        // loaded now.
        fs::recursive_directory_iterator it(std::string("/lib/modules/") + u.release, ec), end;
        // Matching the start of the name also accepts compressed modules such as
        // v4l2loopback.ko.xz. An error ends the search as not found.
        for (; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("v4l2loopback.ko", 0) == 0) return true;
        return false;
    }
    bool isAdministrator() override { return ::geteuid() == 0; }
    std::string findProgram(const std::string& name) override {
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // An ordinary user's PATH often lacks the sbin folders, where modprobe usually lives. They
        // come last, so PATH's own entries win.
        path += ":/usr/sbin:/sbin";
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            std::string dir = path.substr(start, end - start);
            start = end + 1;
            // Relative entries depend on the working folder. Skipping them keeps the result
            // absolute, which run needs because posix_spawn does not search PATH.
            if (dir.empty() || dir[0] != '/') continue;
            std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return "";
    }
    int run(const std::vector<std::string>& args, int limitMs) override {
        std::vector<char*> argv;
        // The pointers borrow the strings of args, which outlive the spawn call.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (args.empty() || ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // With WNOHANG, 0 means the child still runs; polling is what allows a time limit. The
        // calling thread is held meanwhile.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // After the kill, the blocking waitpid collects the child so that no zombie stays.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A child ended by a signal has no exit code and gives -1, like a failed start or a
        // timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

std::wstring loadCommand(const std::string& label) {
    return L"sudo modprobe v4l2loopback card_label=\"" + dova::utf8ToWide(label) + L"\" exclusive_caps=1";
}

}  // namespace

VirtualCamSystem& realVirtualCamSystem() {
    static RealSystem system;
    return system;
}

VirtualCamOffer offerVirtualCam(VirtualCamSystem& system, const std::string& label, bool mayRun) {
    VirtualCamOffer offer;
    const std::wstring wideLabel = dova::utf8ToWide(label);
    if (system.labelledDevice(label)) {
        // The device is there but could not be opened: most often its permissions.
        offer.ready = true;
        offer.message =
            L"The camera \"" + wideLabel +
            L"\" exists but dova could not open it. Make sure you may use video devices (the group "
            L"\"video\") and that no other program holds it as its output, then press F7 again.";
        return offer;
    }
    if (system.moduleLoaded()) {
        // Reloading would take the devices away from whoever uses them now: the user decides.
        offer.message =
            L"The v4l2loopback module is loaded without a camera named \"" + wideLabel +
            L"\". Reload it with the label when no program uses it:\n\nsudo modprobe -r v4l2loopback\n" +
            loadCommand(label) + L"\n\nThen press F7 again.";
        return offer;
    }
    if (!system.moduleInstalled()) {
        offer.message =
            L"dova Cam needs the v4l2loopback kernel module, which is not installed. Install it (on "
            L"Debian: sudo apt install v4l2loopback-dkms), then load it:\n\n" +
            loadCommand(label) + L"\n\nThen press F7 again.";
        return offer;
    }
    // Empty stands for both "not allowed to run" and "not found"; either way argv stays empty and
    // the user gets the command to type.
    const std::string modprobe = mayRun ? system.findProgram("modprobe") : std::string();
    std::vector<std::string> argv;
    if (!modprobe.empty()) {
        // No shell reads these arguments, so the label goes without the quotes that loadCommand
        // adds.
        argv = {modprobe, "v4l2loopback", "card_label=" + label, "exclusive_caps=1"};
        // Loading a module needs root. Otherwise pkexec goes in front, giving pkexec, modprobe,
        // v4l2loopback and so on; without pkexec the list is emptied.
        if (!system.isAdministrator()) {
            const std::string pkexec = system.findProgram("pkexec");
            if (pkexec.empty())
                argv.clear();
            else
                argv.insert(argv.begin(), pkexec);
        }
    }
    if (argv.empty()) {
        offer.message = L"dova cannot load the v4l2loopback module by itself. Load it in a terminal:\n\n" +
                        loadCommand(label) + L"\n\nThen press F7 again.";
        return offer;
    }
    offer.ran = argv;
    offer.exitCode = system.run(argv, kLoadLimitMs);
    // Exit code 0 alone is not enough: modprobe also reports it for a module already loaded,
    // whatever its label, so the device is looked up again.
    offer.ready = offer.exitCode == 0 && system.labelledDevice(label);
    if (offer.ready)
        offer.message = L"dova Cam is ready. Press F7 to start it.";
    else
        offer.message = L"Loading the v4l2loopback module did not succeed. Load it in a terminal:\n\n" +
                        loadCommand(label) + L"\n\nThen press F7 again.";
    return offer;
}

}  // namespace dova::app
