// The autostart entry: a desktop entry in the user's autostart folder runs the
// updater at the next log-in.
#include <cstdlib>

#include "aufile/UpdateFiles.h"
#include "base/Path.h"

namespace dova::update {
namespace {

// A desktop-entry Exec argument: quoted, with the quoting rule's escapes, then the
// string rule's backslash escape, and '%' doubled.
std::string execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string autoRunEntryPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && *config)
        folder = config;
    else if (const char* home = std::getenv("HOME"))
        folder = std::string(home) + "/.config";
    else
        folder = "/tmp";
    return joinPath(joinPath(folder, "autostart"), "dova.desktop");
}

bool setAutoRun(const std::string& updaterPath, const std::string& root) {
    std::string entry = autoRunEntryPath();
    if (!createDirectories(folderOf(entry))) return false;
    for (char c : updaterPath + root)
        if (c == '\n' || c == '\r') return false;
    std::string exec = execArgument(updaterPath);
    if (!root.empty()) exec += " " + execArgument(root);
    std::string text = "[Desktop Entry]\nType=Application\nName=Dova update\nExec=" + exec +
                       "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    return writeFileAtomic(entry, text);
}

void deleteAutoRun() {
    deleteFile(autoRunEntryPath());
}

}  // namespace dova::update
