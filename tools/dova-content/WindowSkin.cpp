/*
 * Draws five state pictures for each button entry and builds the skin text alongside them. The
 * text is written last, so a picture that can't be saved ends the run before the skin file is
 * touched.
 */
#include "WindowSkin.h"

#include <filesystem>
#include <vector>

#include "ContentImages.h"
#include "XModel.h"

namespace content {

namespace {

struct Entry {
    int number;
    uint32_t colour;
    const char* textColour;
};

}  // namespace

bool writeWindowSkin(const std::string& root) {
    static const Entry kEntries[] = {{2, 0xFF2E7D32, "FFFFFF"}, {13, 0xFF1565C0, "FFFFFF"}};
    // With `ec` passed, an existing folder or a failure doesn't throw; the saves below report
    // through their results.
    std::error_code ec;
    std::filesystem::create_directories(root + "/Res/Skin", ec);
    std::string text =
        "; The window skin of dova: button entries for single push buttons.\r\n"
        "[Skin]\r\nName=dova\r\nBackColor=EEEADA\r\n";
    for (const Entry& e : kEntries) {
        text += "[Button" + std::to_string(e.number) + "]\r\n";
        for (int s = 0; s < 5; ++s) {
            const std::string file = "button" + std::to_string(e.number) + "_" + kButtonStates[s] + ".png";
            if (!saveImage(panelImage(96, 28, buttonStateColour(e.colour, s), 0), root + "/Res/Skin/" + file))
                return false;
            // The value uses backslashes, while the save path uses slashes.
            text += std::string(kButtonStates[s]) + "=Res\\Skin\\" + file + "\r\n";
        }
        text += std::string("TextColor=") + e.textColour + "\r\n";
    }
    return xmodel::writeFile(root + "/Res/dova.urf", text);
}

}  // namespace content
