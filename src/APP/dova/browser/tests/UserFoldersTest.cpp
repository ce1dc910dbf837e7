// Where the save dialogs start: the person's Pictures and Videos folders as the desktop names them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "browser/UserFolders.h"

namespace fs = std::filesystem;

namespace {

// Sets the variables a case names and unsets the others it could read; restores them all.
class Environment {
public:
    // Only the five names listed here are handled: an entry in `set` under another name is
    // ignored, so a case that needs a further variable must have it added to this list.
    explicit Environment(const std::map<std::string, std::string>& set) {
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "DOVA_USER_CONFIG_HOME", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR"}) {
            const char* v = std::getenv(name);
            // Copied into a string because later setenv calls may invalidate the pointer from
            // getenv. The optional keeps a variable that was unset apart from one that was set but
            // empty.
            kept_[name] = v ? std::optional<std::string>(v) : std::nullopt;
            const auto it = set.find(name);
            if (it != set.end())
                ::setenv(name, it->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    // Puts back unset variables as unset, not as empty strings, so a case leaves no trace for the
    // next one or for other tests.
    ~Environment() {
        for (const auto& [name, value] : kept_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> kept_;
};

}  // namespace

// The variable, else the first of DOVA_USER_CONFIG_HOME, XDG_CONFIG_HOME and ~/.config whose
// user-dirs.dirs names an existing folder: an earlier file that is missing, names nothing or names no
// folder leaves ~/.config to answer.
TEST(UserFolders, ThePersonsVariableElseTheFirstUserDirsFileNamingAFolder) {
    const fs::path root = fs::temp_directory_path() / ("dova_userfolders_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, since a stray user-dirs.dirs
    // would change the answers.
    fs::remove_all(root);
    const fs::path home = root / "home", run = root / "run" / ".config", own = root / "own-config";
    // A home whose ~/.config has no user-dirs.dirs: nothing falls back.
    const fs::path bare = root / "bare";
    // "Gone" and "none", used by cases below, are deliberately absent from this list.
    // bare/Pictures does exist, so a lookup that merely guessed $HOME/Pictures would fail the
    // cases that expect an empty answer.
    for (const fs::path& p :
         {home / ".config", home / "Pictures", home / "Videos", home / "Quote\"d", root / "Elsewhere", run,
          own, run / "Pictures", bare / ".config", bare / "Pictures"})
        fs::create_directories(p);
    // Results are compared as strings, so a folder must come back exactly as h + "/Pictures", with
    // no trailing slash.
    const std::string h = home.string(), b = bare.string();
    auto write = [](const fs::path& folder, const std::string& text) {
        std::ofstream(folder / "user-dirs.dirs") << text;
    };
    // The wanted lines follow a comment and a line for another folder, so the reader has to search
    // by key and not take the first entry.
    const std::string standard =
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
    write(home / ".config", standard);
    // A run's own settings folder names a folder of the run: never the person's.
    write(run, "XDG_PICTURES_DIR=\"" + (run / "Pictures").string() + "\"\n");
    // `env` holds only the variables that are set for the case; Environment unsets the rest. In
    // `ownFile` the escapes are undone twice, by C++ and then by the lookup: the file holds
    // Quote\"d, and the folder found is Quote"d.
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string ownFile;  // user-dirs.dirs in own-config, when not empty
        const char* kind;
        std::string folder;
    } cases[] = {
        {"no home, nothing set", {}, "", "PICTURES", ""},
        {"~/.config/user-dirs.dirs", {{"HOME", h}}, "", "PICTURES", h + "/Pictures"},
        {"its videos line", {{"HOME", h}}, "", "VIDEOS", h + "/Videos"},
        {"the variable first",
         {{"HOME", h}, {"XDG_PICTURES_DIR", (root / "Elsewhere").string()}},
         "",
         "PICTURES",
         (root / "Elsewhere").string()},
        {"a variable naming no folder: the file",
         {{"HOME", h}, {"XDG_VIDEOS_DIR", (root / "Gone").string()}},
         "",
         "VIDEOS",
         h + "/Videos"},
        {"XDG_CONFIG_HOME's file before ~/.config's",
         {{"HOME", h}, {"XDG_CONFIG_HOME", own.string()}},
         "XDG_PICTURES_DIR=\"" + (root / "Elsewhere").string() + "\"\n",
         "PICTURES",
         (root / "Elsewhere").string()},
        {"make run: the person's config folder, not the run's",
         {{"HOME", h},
          {"XDG_CONFIG_HOME", run.string()},
          {"DOVA_USER_CONFIG_HOME", (home / ".config").string()}},
         "",
         "PICTURES",
         h + "/Pictures"},
        {"a line with blanks before it and escapes",
         {{"HOME", h}, {"XDG_CONFIG_HOME", own.string()}},
         "  XDG_VIDEOS_DIR=\"$HOME/Quote\\\"d\"\n",
         "VIDEOS",
         h + "/Quote\"d"},
        {"an earlier line commented out: ~/.config's",
         {{"HOME", h}, {"XDG_CONFIG_HOME", own.string()}},
         "#XDG_PICTURES_DIR=\"$HOME/Pictures\"\n",
         "PICTURES",
         h + "/Pictures"},
        {"an earlier folder without the file: ~/.config's",
         {{"HOME", h},
          {"XDG_CONFIG_HOME", own.string()},
          {"DOVA_USER_CONFIG_HOME", (root / "none").string()}},
         "",
         "PICTURES",
         h + "/Pictures"},
        {"earlier variables set empty: ~/.config's",
         {{"HOME", h}, {"XDG_CONFIG_HOME", ""}, {"DOVA_USER_CONFIG_HOME", ""}},
         "",
         "VIDEOS",
         h + "/Videos"},
        {"an earlier file naming no existing folder: ~/.config's",
         {{"HOME", h}, {"XDG_CONFIG_HOME", own.string()}},
         "XDG_PICTURES_DIR=\"$HOME/Gone\"\n",
         "PICTURES",
         h + "/Pictures"},
        {"a commented line and nothing after it",
         {{"HOME", b}, {"XDG_CONFIG_HOME", own.string()}},
         "#XDG_PICTURES_DIR=\"$HOME/Pictures\"\n",
         "PICTURES",
         ""},
        {"the home itself: switched off",
         {{"HOME", b}, {"XDG_CONFIG_HOME", own.string()}},
         "XDG_PICTURES_DIR=\"$HOME/\"\n",
         "PICTURES",
         ""},
        {"a relative path",
         {{"HOME", b}, {"XDG_CONFIG_HOME", own.string()}},
         "XDG_PICTURES_DIR=\"Pictures\"\n",
         "PICTURES",
         ""},
        {"a folder that does not exist",
         {{"HOME", b}, {"XDG_CONFIG_HOME", own.string()}},
         "XDG_PICTURES_DIR=\"$HOME/Gone\"\n",
         "PICTURES",
         ""},
    };
    // Expectations in the loop don't abort the test, so one failing case still lets the others run
    // and the folder tree be removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed on each round, so a case with an empty `ownFile` sees own-config without the
        // file and not the text of the case before it.
        fs::remove(own / "user-dirs.dirs");
        if (!c.ownFile.empty()) write(own, c.ownFile);
        // Lives until the end of the round: the lookup below runs under the case's variables, and
        // the real ones return before the next case.
        Environment env(c.env);
        EXPECT_EQ(dova::browser::userFolder(c.kind), c.folder);
    }
    fs::remove_all(root);
}
