// dova-content: writes the default content of an install into a folder: the avatar "Default" and
// the big-head model "BigHead", the default scenes and the files the built-in scene names, smiley
// collections, the smoothing table, the catalogue (plain; the build protects it with dova-pack),
// the window skin, language files, default settings and the logging set-up; and what the fake
// content server offers it.
//
//   dova-content <content folder> <plain catalogue path> <fake server folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Avatar.h"
#include "Documents.h"
#include "Manual.h"
#include "ServerFiles.h"
#include "TextFiles.h"
#include "WindowSkin.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: dova-content <content folder> <plain catalogue path> <fake server folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(root + "/Avatars/Default/Default", ec);
    std::filesystem::create_directories(root + "/Avatars/Default/BigHead", ec);
    struct Step {
        const char* what;
        bool ok;
    };
    const Step steps[] = {
        {"avatar", content::writeAvatar(root + "/Avatars/Default/Default", "Default")},
        {"big-head model", content::writeBigHeadAvatar(root + "/Avatars/Default/BigHead", "BigHead")},
        {"documents", content::writeDocuments(root, argv[2])},
        {"skin", content::writeSkin(root)},
        {"languages", content::writeLanguages(root)},
        {"settings", content::writeDefaultConfig(root)},
        {"log set-up", content::writeLogProperties(root)},
        {"application images", content::writeAppImages(root)},
        {"window skin file", content::writeWindowSkin(root)},
        {"manual", content::writeManual(root)},
        // Last: the version list and the manifest describe files written above.
        {"fake server's files", content::writeServerFiles(argv[3], root, argv[2])},
    };
    int failed = 0;
    for (const Step& s : steps)
        if (!s.ok) {
            std::fprintf(stderr, "dova-content: could not write the %s into %s\n", s.what, root.c_str());
            ++failed;
        }
    return failed ? 1 : 0;
}
