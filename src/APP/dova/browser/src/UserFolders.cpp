#include "browser/UserFolders.h"

#include <cstdlib>
#include <fstream>

#include "base/Path.h"

namespace dova::browser {

namespace {

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A value of user-dirs.dirs: "$HOME/<path>" or "/<path>", quoted, with shell escapes. The home
// itself stands for a folder the person switched off.
std::string folderOfLine(const std::string& quoted, const std::string& home) {
    std::string value;
    for (std::size_t i = 0; i < quoted.size() && quoted[i] != '"'; ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        value += quoted[i];
    }
    if (value.rfind("$HOME", 0) == 0) {
        const std::string rest = value.substr(5);
        if (home.empty() || (!rest.empty() && rest[0] != '/')) return {};
        if (rest.find_first_not_of('/') == std::string::npos) return {};
        return home + rest;
    }
    return !value.empty() && value[0] == '/' ? value : std::string();
}

// The folder the key's line of <config>/user-dirs.dirs names; empty without a file or a line.
std::string fromUserDirs(const std::string& config, const std::string& key, const std::string& home) {
    if (config.empty()) return {};
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string prefix = key + "=\"";
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        return folderOfLine(line.substr(start + prefix.size()), home);
    }
    return {};
}

}  // namespace

std::string userFolder(const std::string& kind) {
    const std::string key = "XDG_" + kind + "_DIR";
    const std::string home = variable("HOME");
    // Every settings folder in turn: an earlier file without the line, with it commented out or
    // naming no folder leaves the person's own ~/.config to answer.
    const std::string candidates[] = {
        variable(key.c_str()), fromUserDirs(variable("DOVA_USER_CONFIG_HOME"), key, home),
        fromUserDirs(variable("XDG_CONFIG_HOME"), key, home),
        home.empty() ? std::string() : fromUserDirs(home + "/.config", key, home)};
    for (const std::string& folder : candidates)
        if (!folder.empty() && dova::directoryExists(folder)) return folder;
    return {};
}

}  // namespace dova::browser
