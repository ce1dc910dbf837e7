// The person's own Pictures and Videos folders, where the save dialogs start.
#pragma once

#include <string>

namespace dova::browser {

// The folder the desktop names for a kind of file ("PICTURES", "VIDEOS"): the variable
// XDG_<kind>_DIR, else the XDG_<kind>_DIR line of "user-dirs.dirs" in the person's settings
// folder: DOVA_USER_CONFIG_HOME (`make run` keeps the person's there, its own settings living in
// the run folder), else XDG_CONFIG_HOME, else ~/.config. The first that names an existing folder
// counts; empty when none does.
std::string userFolder(const std::string& kind);

}  // namespace dova::browser
