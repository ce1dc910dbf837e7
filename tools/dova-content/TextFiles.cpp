/*
 * Generates an install's text files and pictures from tables held in code. The exported writers
 * take the install's root folder, do not depend on one another, and return false at the first step
 * that fails, leaving behind what was already written. One function-local table feeds both a
 * published list and the file made from it, so skinSections() matches the sections of writeSkin(),
 * and languageTexts() the keys of writeLanguages(), in names and order. Text is gathered as lines,
 * joined by crlf() and written in one go. writeLanguages() and writeDefaultConfig() create no
 * folder themselves.
 */
#include "TextFiles.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "ContentImages.h"
#include "UiImages.h"
#include "XModel.h"
#include "shell/EnglishTexts.h"

namespace content {

namespace fs = std::filesystem;

namespace {

// The result comes from is_directory(), because create_directories() also returns false when the
// folder already exists. The error_code overloads report failure without throwing; a plain file in
// the folder's place gives false.
bool makeDir(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// Skin section -> (image size, colour, glyph).
struct SkinLook {
    int w, h;
    // Base colour as 0xAARRGGBB, from which buttonStateColour() derives the colour of a state.
    uint32_t colour;
    // Picture number for panelImage(). A section with a caption in writeSkin() ignores it, as with
    // the 5 of DovaDlg_Shopping.
    int glyph;
};

// The map sorts by name, so the order of the entries below has no effect: DovaDlg_BigHead comes
// first in the skin file although it is listed fifth. A new entry is picked up by both
// skinSections() and writeSkin().
const std::map<std::string, SkinLook>& skinLooks() {
    static const std::map<std::string, SkinLook> looks{
        {"DovaDlg_Video_Start", {48, 48, 0xFF2E8B57, 1}},
        {"DovaDlg_Video_Stop", {48, 48, 0xFFB03A2E, 2}},
        {"DovaDlg_Taking_Photo", {48, 48, 0xFF3A6EA5, 4}},
        {"DovaDlg_Getting_Calibration", {48, 48, 0xFF6A5ACD, 3}},
        {"DovaDlg_BigHead", {48, 48, 0xFFCC7722, 4}},
        {"DovaDlg_Smiley", {48, 48, 0xFFE0B020, 4}},
        {"DovaDlg_Small_Window", {48, 48, 0xFF4682B4, 2}},
        {"DovaDlg_Going_MyDova", {48, 48, 0xFF8B4513, 5}},
        {"DovaDlg_Record_Start", {40, 40, 0xFFC0392B, 4}},
        {"DovaDlg_Record_Stop", {40, 40, 0xFF7F8C8D, 2}},
        {"DovaDlg_Record_Play", {40, 40, 0xFF27AE60, 1}},
        {"DovaDlg_speaker", {32, 32, 0xFF34495E, 5}},
        {"DovaDlg_speaker_off", {32, 32, 0xFF95A5A6, 3}},
        {"DovaDlg_Error", {32, 32, 0xFFD0312D, 3}},
        {"DovaDlg_Warning", {32, 32, 0xFFF39C12, 1}},
        {"DovaDlg_Perfect", {32, 32, 0xFF2ECC71, 4}},
        {"DovaDlg_Shopping", {96, 32, 0xFF16A085, 5}},
        {"DovaDlg_Stuff1", {120, 28, 0xFF2C3E50, 0}},
        {"DovaDlg_Stuff2", {120, 28, 0xFF34495E, 0}},
        {"Dova_DisplayModePanel_Avatar", {44, 44, 0xFF2980B9, 4}},
        {"Dova_DisplayModePanel_Bighead", {44, 44, 0xFFD35400, 4}},
        {"Dova_DisplayModePanel_Accessory", {44, 44, 0xFF8E44AD, 3}},
        {"Dova_DisplayModePanel_Video", {44, 44, 0xFF27AE60, 1}},
        // The login form's captions: 18 high, as the rows of its fields; "remember me" ends
        // before "forgot password", which the form aligns with the Login button's right edge.
        {"login_text_username", {110, 18, 0xFF3B5998, 0}},
        {"login_text_password", {110, 18, 0xFF3B5998, 0}},
        {"login_text_rememberme", {92, 18, 0xFF3B5998, 0}},
        {"login_text_forgotpassword", {110, 18, 0xFF5D6D7E, 0}},
        {"login_text_getusername", {110, 18, 0xFF5D6D7E, 0}},
    };
    return looks;
}

bool writeText(const std::string& path, const std::string& text) {
    return xmodel::writeFile(path, text);
}

// Every line gets its own line end, the last one too, and an empty string becomes a blank line.
std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// UTF-8 to UTF-16LE with the byte-order mark.
std::string utf16le(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        // Plain char may be signed, and bytes from 0x80 up would then fail the comparisons below.
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        int extra = 0;
        // The lead byte tells how many bytes follow and holds the top bits. For E7 A1 AE, cp
        // starts at 7 with two more bytes to come, becomes 0x1E1, then 0x786E, which is written as
        // 6E 78.
        if (c >= 0xF0)
            cp = c & 0x07, extra = 3;
        else if (c >= 0xE0)
            cp = c & 0x0F, extra = 2;
        else if (c >= 0xC0)
            cp = c & 0x1F, extra = 1;
        // The size test keeps a sequence cut short by the end of the text from reading past it.
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        auto unit = [&](uint32_t u) {
            out += char(u & 0xFF);
            out += char((u >> 8) & 0xFF);
        };
        // Code points above 0xFFFF need a surrogate pair. U+1F600 leaves 0xF600 after the
        // subtraction, whose upper ten bits give D83D and lower ten DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

}  // namespace

// Built once, on the first call, and kept for the life of the program, so callers may hold the
// reference.
const std::vector<std::string>& skinSections() {
    static const std::vector<std::string> sections = [] {
        std::vector<std::string> s;
        for (const auto& [name, look] : skinLooks()) s.push_back(name);
        return s;
    }();
    return sections;
}

// Images are saved before the ini file is written, so a failed image leaves no new ini that names
// it.
bool writeSkin(const std::string& root) {
    const std::string dir = root + "/Images/UI";
    if (!makeDir(dir)) return false;
    std::vector<std::string> lines;
    // Images that stand for words carry them: the login form's field captions and the browser's
    // picture buttons.
    static const std::map<std::string, std::string> captions{
        {"login_text_username", "User Name"},
        {"login_text_password", "Password"},
        {"login_text_rememberme", "Remember me"},
        {"login_text_forgotpassword", "Forgot password?"},
        {"login_text_getusername", "Get a user name"},
        {"DovaDlg_Shopping", "Catalog"},
        {"DovaDlg_Stuff1", "My Stuff"},
        {"DovaDlg_Stuff2", "My Stuff"},
    };
    for (const auto& [name, look] : skinLooks()) {
        lines.push_back("[" + name + "]");
        // Looked up once per section: a hit draws words on all five states, a miss draws the
        // glyph.
        const auto caption = captions.find(name);
        // The state number picks both the name and the colour, so kButtonStates needs at least
        // five entries, in the order buttonStateColour() expects.
        for (int state = 0; state < 5; ++state) {
            const std::string file = name + "_" + kButtonStates[state] + ".png";
            const uint32_t colour = buttonStateColour(look.colour, state);
            const dova::image::Image img = caption != captions.end()
                                               ? captionImage(look.w, look.h, colour, caption->second, 12)
                                               : panelImage(look.w, look.h, colour, look.glyph);
            if (!saveImage(img, dir + "/" + file)) return false;
            // The ini path is relative to the install's root and uses backslashes, while the save
            // path above is built from `root` with forward slashes. Both must name the same file.
            lines.push_back(std::string(kButtonStates[state]) + "=Images\\UI\\" + file);
        }
        lines.push_back("");
    }
    return writeText(root + "/DovaUI.ini", crlf(lines));
}

const std::vector<std::pair<std::string, std::string>>& languageTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = [] {
        std::vector<std::pair<std::string, std::string>> t = dova::shell::builtInEnglishTexts();
        // Shorter keys first: no earlier line then holds a later key inside a longer one.
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
            // Keys of equal length cannot contain one another unless they are the same, so
            // alphabetical order is enough there and makes the file's order repeatable. A key
            // "ABC" goes before "ABCD", so a search for "ABC" does not stop inside the longer key.
            return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
        });
        return t;
    }();
    return texts;
}

// Both files hold the same keys in the same order. A translation whose key is not in
// languageTexts() would never be written.
bool writeLanguages(const std::string& root) {
    std::vector<std::string> english, chinese;
    // The Chinese file translates the menus and the common buttons; the rest stays English.
    static const std::map<std::string, std::string> zh{
        {"IDOK", "确定"},
        {"IDCANCEL", "取消"},
        {"IDC_BUTTON_LOGIN", "登录"},
        {"IDC_CHECK_REMEMBERME", "记住我"},
        {"MSG_MENU_FILE", "文件(&F)"},
        {"MSG_MENU_HELP", "帮助(&H)"},
        {"MSG_MENU_TOOL", "工具(&T)"},
        {"ID_HELP_ABOUT", "关于(&A)"},
        {"MSG_TESSI_CLOSE", "您要退出 dova 吗？"},
        {"MSG_TITLE_MSGBOX", "dova - 消息"},
    };
    for (const auto& [key, value] : languageTexts()) {
        english.push_back(key + "=" + value);
        auto it = zh.find(key);
        chinese.push_back(key + "=" + (it != zh.end() ? it->second : value));
    }
    // Line ends are added before the conversion, so in the Chinese file they are 16-bit units too:
    // 0D 00 0A 00. If the English file fails, the Chinese one is not attempted.
    return writeText(root + "/Language-English.txt", crlf(english)) &&
           writeText(root + "/Language-Chinese.txt", utf16le(crlf(chinese)));
}

// The web addresses below share the `site` prefix, so changing it moves them together; IP_Dova and
// Port_Dova are separate settings and do not follow.
bool writeDefaultConfig(const std::string& root) {
    // The fake content server answers on loopback; the main job writes its real ports over these.
    const std::string site = "https://127.0.0.1:8080";
    // The order here is the order in the file, and a key belongs to the last section header above
    // it, so a new key must go before the blank line that ends its section.
    const std::vector<std::string> lines{
        "[Info]",
        "Version=1.0.0.2",
        "Contact=support@dova.invalid",
        "App_Name=Dova",
        "App_ID=1000",
        "IP_Dova=127.0.0.1",
        "Port_Dova=8000",
        "Url_Dova_gate=" + site + "/Dova/gate?",
        "Url_Dova_register=" + site + "/Registration.jsp?",
        "Url_Dova_forgot_password=" + site + "/LogIn.jsp?err=pass&",
        "Url_Dova_get_username=" + site + "/VisitorRegistration.jsp",
        "Path_Stagelive_Client=Streaming\\StageliveClient.exe",
        "Url_Dova_license=" + site + "/Terms.jsp",
        "Url_Dova_Charge=" + site + "/dovacn/ivr/client.do?",
        // The server's certificate is checked against the system's store unless a CA file is named.
        "CA_File=",
        "Plain_TCP=0",
        "Max_Download_MB=1024",
        "Url_Dova_catalog=" + site + "/catalog",
        "",
        "[User Profile]",
        "UserName=",
        "Password=",
        "Remmber_Me=FALSE",
        "cali_message=0",
        "",
        "[Video]",
        "Input_Webcam=",
        "",
        "[Record]",
        "Mode=2",
        "BitRate=400",
        "",
        "[Language]",
        "Type=1",
        "",
        "[Option]",
        "Streaming=0",
        "Record_Tracking=0",
        "",
        "[Promotion]",
        "Us_Home_Id=19",
        "Us_Gallery_Id=8",
        "Us_Labs_Id=21",
        "Us_Secret_Id=2",
        "Us_Purchase_Id=3",
        "Cn_Avatars_Id=17",
        "Cn_Home_Id=16",
        "Cn_Purchase_Id=20",
        "Premium_Id=18",
        "Banner_Id=5",
        "Flash_Id=7",
        "",
        "[AUTOUPDATE]",
        "VersionListUrl=" + site + "/update/1000/VersionList.xml",
    };
    return writeText(root + "/config-default.ini", crlf(lines));
}

// The Logs folder is made first, so that the relative log path has a folder to open its file in.
// If that fails, the properties are not written.
bool writeLogProperties(const std::string& root) {
    // With the root logger at OFF, loggers that inherit its level stay silent, and only "dova" is
    // switched on. Additivity is false so that its events do not also travel up to the root.
    const std::vector<std::string> lines{
        "# The program's log: every level of the \"dova\" logger into Logs/dova.log (UTF-8).",
        "log4j.rootLogger=OFF",
        "log4j.logger.dova=TRACE#XLevel, DovaFile",
        "log4j.additivity.dova=false",
        "log4j.appender.DovaFile=org.apache.log4j.FileAppender",
        "log4j.appender.DovaFile.File=Logs/dova.log",
        "log4j.appender.DovaFile.Append=true",
        "log4j.appender.DovaFile.Encoding=UTF-8",
        "log4j.appender.DovaFile.layout=org.apache.log4j.PatternLayout",
        "log4j.appender.DovaFile.layout.ConversionPattern=%d{yyyy-MM-dd HH:mm:ss.SSS} [%t] %-5p %m%n",
        "# What the program echoes to its console: INFO shows its errors only; TRACE shows every line.",
        "dova.console.Threshold=INFO",
    };
    return makeDir(root + "/Logs") && writeText(root + "/dova.properties", crlf(lines));
}

// The About picture's lower band starts at row 248 of 306. The two icons go through
// writeStillGif(), which takes at most 256 colours; their few flat fills stay well below that.
bool writeAppImages(const std::string& root) {
    const std::string dir = root + "/Images/App";
    return makeDir(dir) && saveImage(aboutPicture(410, 306, 248), dir + "/about_dova.jpg") &&
           saveImage(backgroundImage("studio", 200, 150), dir + "/tutor_simple.jpg") &&
           saveImage(backgroundImage("outdoor", 200, 150), dir + "/tutor_advance.jpg") &&
           writeStillGif(dir + "/webcam.gif", webcamImage(32, 0xFFFFFF)) &&
           writeStillGif(dir + "/video.gif", videoImage(32, 0xE2E2E2));
}

}  // namespace content
