#include "WindowSkin.h"

#include <algorithm>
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

// Normal, disabled (grey), hover (lighter), press (darker), focus (bluer): as the picture buttons.
uint32_t stateColour(uint32_t c, int state) {
    int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    switch (state) {
        case 1:
            r = g = b = (r + g + b) / 3 / 2 + 90;
            break;
        case 2:
            r = std::min(255, r + 40), g = std::min(255, g + 40), b = std::min(255, b + 40);
            break;
        case 3:
            r = r * 3 / 4, g = g * 3 / 4, b = b * 3 / 4;
            break;
        case 4:
            r = std::min(255, r + 20), g = std::min(255, g + 20), b = std::min(255, b + 60);
            break;
        default:
            break;
    }
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

}  // namespace

bool writeWindowSkin(const std::string& root) {
    static const char* const kStates[5] = {"Normal", "Disabled", "Hover", "Press", "Focus"};
    static const Entry kEntries[] = {{2, 0xFF2E7D32, "FFFFFF"}, {13, 0xFF1565C0, "FFFFFF"}};
    std::error_code ec;
    std::filesystem::create_directories(root + "/Res/Skin", ec);
    std::string text =
        "; The window skin of dova: button entries for single push buttons.\r\n"
        "[Skin]\r\nName=dova\r\nBackColor=EEEADA\r\n";
    for (const Entry& e : kEntries) {
        text += "[Button" + std::to_string(e.number) + "]\r\n";
        for (int s = 0; s < 5; ++s) {
            const std::string file = "button" + std::to_string(e.number) + "_" + kStates[s] + ".png";
            if (!saveImage(panelImage(96, 28, stateColour(e.colour, s), 0), root + "/Res/Skin/" + file))
                return false;
            text += std::string(kStates[s]) + "=Res\\Skin\\" + file + "\r\n";
        }
        text += std::string("TextColor=") + e.textColour + "\r\n";
    }
    return xmodel::writeFile(root + "/Res/dova.urf", text);
}

}  // namespace content
