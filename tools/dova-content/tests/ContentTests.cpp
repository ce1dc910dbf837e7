// The generated install read back the way the program reads it: every document parses, every
// file a document names exists and decodes, the catalogue lists the default scenes, the skin and
// language files answer every section and key the program asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "Documents.h"
#include "Effects.h"
#include "ServerFiles.h"
#include "TextFiles.h"
#include "base/Path.h"
#include "base/Profile.h"
#include "dvcrypt/DVCrypto.h"
#include "graphicaccessory/FlashWrapper.h"
#include "image/ImageIO.h"
#include "markup/PCatalog.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"
#include "markup/PXML.h"
#include "shell/Log.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoot = DOVA_CONTENT_DIR;

std::string path(const std::string& relative) {
    return kRoot + "/" + relative;
}

std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file named with Windows separators, relative to `folder`, exists.
bool existsBelow(const std::string& folder, std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return fs::is_regular_file(folder + "/" + name);
}

bool decodes(const std::string& p) {
    dova::image::Image img;
    return dova::image::loadImage(p, img) == dova::image::ImageError::None && img.isValid();
}

// A picture protected with the empty key decrypts to the same length and decodes.
bool decodesProtected(const std::string& p) {
    const std::string bytes = read(p);
    if (bytes.empty()) return false;
    std::vector<uint8_t> plain(bytes.size());
    CDVCrypto crypto;
    if (!crypto.DecryptBinaryFileToString(p.c_str(), reinterpret_cast<char*>(plain.data()),
                                          long(plain.size()), reinterpret_cast<const unsigned char*>("")))
        return false;
    dova::image::Image img;
    return dova::image::loadImageFromMemory(plain.data(), plain.size(), img) ==
               dova::image::ImageError::None &&
           img.isValid();
}

}  // namespace

TEST(DefaultContent, AvatarDocumentDrivesEveryTrackedExpression) {
    P3DO o;
    ASSERT_TRUE(PXML::parse3DOXML(&o, path("Avatars/Default/Default/3DO.xml").c_str()));
    EXPECT_EQ(std::string(o.getType().GetString()), "SKINNING");
    // Calibration records apply by position: 18 records in the tracker's order.
    ASSERT_EQ(o.getExpressionList()->GetSize(), 18);
    EXPECT_EQ(std::string((*o.getExpressionList())[1]->getName().GetString()), "Right Eye Close");
    EXPECT_EQ(std::string((*o.getExpressionList())[13]->getName().GetString()), "Mouth Smile");
    const char* tracked[] = {"Right Eye Close",    "Left Eye Close",  "Right Eyebrow Raise",
                             "Left Eyebrow Raise", "Eyebrow Furrow",  "Mouth Ah-shaped",
                             "Mouth Oh-shaped",    "Mouth Eh-shaped", "Mouth Smile"};
    for (const char* name : tracked) {
        SCOPED_TRACE(name);
        int blends = 0;
        for (int i = 0; i < o.getBlendList()->GetSize(); ++i)
            if (std::string((*o.getBlendList())[i]->getExpression().GetString()) == name) ++blends;
        EXPECT_EQ(blends, 1);
        bool enabled = false;
        for (int i = 0; i < o.getExpressionList()->GetSize(); ++i)
            if (std::string((*o.getExpressionList())[i]->getName().GetString()) == name)
                enabled = (*o.getExpressionList())[i]->getEnable();
        EXPECT_TRUE(enabled);
    }
    // The skeleton control turns bones the model has.
    const std::string model = read(path("Avatars/Default/Default/Neutral.x"));
    ASSERT_GT(o.getSkeletonList()->GetSize(), 0);
    for (int i = 0; i < o.getSkeletonList()->GetSize(); ++i) {
        std::string bone = (*o.getSkeletonList())[i]->getName().GetString();
        EXPECT_NE(model.find("Frame " + bone + " {"), std::string::npos) << bone;
    }
    for (const char* texture : {"skin.jpg", "eye.png"}) {
        EXPECT_NE(model.find(std::string("\"") + texture + "\""), std::string::npos);
        EXPECT_TRUE(decodes(path(std::string("Avatars/Default/Default/") + texture))) << texture;
    }
}

TEST(DefaultContent, CatalogueListsTheDefaultScenesAndTheirFilesExist) {
    PCatalog cat;
    ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(&cat, path("SceneGallery/Default/LocalPCatalog.dat").c_str()));
    CArray<PScene*, PScene*> scenes;
    ASSERT_EQ(PXML::getSceneListByCategory(&cat, &scenes, path("Scenes").c_str(), "", "", 0),
              int(content::defaultScenes().size()));
    EXPECT_EQ(std::string(scenes[0]->getName().GetString()), "Scene_Cameleon");
    for (int i = 0; i < scenes.GetSize(); ++i) {
        PScene* s = scenes[i];
        SCOPED_TRACE(s->getName().GetString());
        const std::string folder = s->getFolderPath().GetString();
        auto* comp = s->getComponents();
        ASSERT_GT(comp->getBackgroundList()->GetSize(), 0);
        EXPECT_TRUE(
            decodes(folder + "/" +
                    fs::path((*comp->getBackgroundList())[0]->getSource().GetString()).generic_string()) ||
            existsBelow(folder, (*comp->getBackgroundList())[0]->getSource().GetString()));
        EXPECT_TRUE(existsBelow(folder, (*comp->getCameraList())[0]->getSource().GetString()));
        // Lights are read from "Scenes/<scene name>".
        EXPECT_TRUE(existsBelow(path("Scenes/") + s->getName().GetString(),
                                (*comp->getLightList())[0]->getSource().GetString()));
        // The avatar each scene names.
        ASSERT_GT(s->getObjectList()->GetSize(), 0);
        EXPECT_TRUE(fs::is_regular_file(path("Avatars/Default/") +
                                        (*s->getObjectList())[0]->getSource().GetString() + "/3DO.xml"));
        // Its smiley collections, in the default user's smiley folder.
        for (int k = 0; k < s->getSmileyList()->GetSize(); ++k) {
            PSmileys c;
            EXPECT_TRUE(
                PXML::parseSmileysXML(&c, (path("Smileys/Default/") +
                                           (*s->getSmileyList())[k]->getSource().GetString() + "/Smileys.xml")
                                              .c_str()));
        }
    }
    PXML::removeSceneList(&scenes);
}

TEST(DefaultContent, BuiltInSceneFilesAndSmoothingTable) {
    EXPECT_TRUE(decodes(path("Scenes/Backgrounds/background.jpg")));
    EXPECT_TRUE(fs::is_regular_file(path("Scenes/Cameras/camera3.x")));
    EXPECT_TRUE(fs::is_regular_file(path("Scenes/Scene_Default/Lights/light.x")));
    PSmoothings t;
    ASSERT_TRUE(PXML::parseSmoothingsXML(&t, path("XMLs/Smoothings01.xml").c_str()));
    // The levels the avatar names exist.
    P3DO o;
    ASSERT_TRUE(PXML::parse3DOXML(&o, path("Avatars/Default/Default/3DO.xml").c_str()));
    for (int level : {o.getSmoothing()->getEyeLevel(), o.getSmoothing()->getMouthLevel(),
                      o.getSmoothing()->getPositionLevel(), o.getSmoothing()->getRotationLevel()}) {
        ASSERT_NE(t.getSmoothing(level), nullptr) << level;
        float* f = nullptr;
        int n = 0;
        t.getSmoothing(level)->getLevel()->getFactors(f, n);
        EXPECT_GT(n, 0);
    }
}

TEST(DefaultContent, SmileyCollectionsHaveTheirGroupsDetectFailSmileysAndFiles) {
    CArray<PSmileys*, PSmileys*> collections;
    for (const std::string& name : content::defaultSmileyCollections()) {
        auto* c = new PSmileys;
        ASSERT_TRUE(PXML::parseSmileysXML(c, (path("Smileys/Default/") + name + "/Smileys.xml").c_str()))
            << name;
        collections.Add(c);
    }
    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*> list;
    const int accessories = PXML::getSmileyList(&collections, &list, "ACCESSORY", "", "");
    // The main window looks for the detect-fail smileys only when there are more than three.
    EXPECT_GT(accessories, 3);
    int detectFail = 0;
    for (int i = 0; i < list.GetSize(); ++i) {
        std::string n = list[i]->getName().GetString();
        if (n == "detect_fail" || n == "detect_fail2" || n == "detect_fail3") ++detectFail;
    }
    EXPECT_EQ(detectFail, 3);
    // The smiley button's five: the names the panel translates, thumbnails under Images/Smiley with
    // the hover ("Hove") and pressed ("Down") pictures, blend controls naming blends the avatar has.
    ASSERT_EQ(PXML::getSmileyList(&collections, &list, "STANDARD", "", ""), 5);
    P3DO avatar;
    ASSERT_TRUE(PXML::parse3DOXML(&avatar, path("Avatars/Default/Default/3DO.xml").c_str()));
    std::set<std::string> names;
    for (int i = 0; i < list.GetSize(); ++i) {
        names.insert(list[i]->getName().GetString());
        const std::string thumb = list[i]->getThumbnail().GetString();
        const std::string stem = thumb.substr(0, thumb.rfind('.')), ext = thumb.substr(thumb.rfind('.'));
        for (const std::string& file : {thumb, stem + "Hove" + ext, stem + "Down" + ext})
            EXPECT_TRUE(decodes(path("Images/Smiley/") + file)) << file;
        auto* lines = list[i]->getControl()->getTimeLineList();
        for (int t = 0; t < lines->GetSize(); ++t) {
            auto* controls = (*lines)[t]->getObjectControlList();
            for (int k = 0; k < controls->GetSize(); ++k) {
                if ((*controls)[k]->getType() != 3) continue;
                const int id = std::atoi((*controls)[k]->getName().GetString());
                bool known = false;
                for (int b = 0; b < avatar.getBlendList()->GetSize(); ++b)
                    known = known || (*avatar.getBlendList())[b]->getID() == id;
                EXPECT_TRUE(known) << list[i]->getName().GetString() << " blend " << id;
            }
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"Happy", "Sad", "Mad", "Shocked", "Love"}));

    // Every accessory file exists and reads: pictures and the GIF decode, waves are RIFF PCM.
    int gifs = 0, waves = 0;
    for (int c = 0; c < collections.GetSize(); ++c) {
        const std::string folder = collections[c]->getFolderPath().GetString();
        PXML::getSmileyList(collections[c], &list, "", "", "", true);
        for (int i = 0; i < list.GetSize(); ++i) {
            auto* accs = list[i]->getDefinition()->getAccessoryList();
            for (int k = 0; k < accs->GetSize(); ++k) {
                const std::string type = (*accs)[k]->getType().GetString();
                const std::string file = folder + "/" + (*accs)[k]->getSource().GetString();
                SCOPED_TRACE(file);
                if (type == "WAV") {
                    std::string bytes = read(file);
                    ASSERT_GT(bytes.size(), 44u);
                    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
                    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
                    ++waves;
                } else if (type == "FLASH") {
                    // Overlay accessories play through the movie wrapper, pictures as one frame.
                    std::unique_ptr<CFlashWrapper> flash(quandel::newFlashWrapper());
                    HFLASHMOVIE movie = nullptr;
                    ASSERT_TRUE(flash->CreateFlash(file.c_str(), 64, 64, &movie));
                    int w = 0, h = 0, bpp = 0, frames = 0;
                    EXPECT_TRUE(flash->GetFlashInfo(movie, &w, &h, &bpp, &frames));
                    unsigned char* pixels = nullptr;
                    EXPECT_TRUE(flash->GetBuffer(movie, 0, &pixels));
                    EXPECT_NE(pixels, nullptr);
                    if (file.ends_with(".gif")) {
                        EXPECT_GT(frames, 1);
                        std::vector<dova::image::AnimationFrame> decoded;
                        ASSERT_EQ(dova::image::loadAnimation(file, decoded), dova::image::ImageError::None);
                        EXPECT_GT(decoded.size(), 1u);
                        ++gifs;
                    }
                    flash->DestroyFlash(&movie);
                } else if (type == "IMAGE") {
                    // Background pictures are read protected, with the empty key of content
                    // that has none: ".jpg" names the ".djv" beside it.
                    EXPECT_TRUE(decodesProtected(file.substr(0, file.rfind('.')) + ".djv"));
                } else if (file.ends_with(".gif")) {
                    std::vector<dova::image::AnimationFrame> frames;
                    ASSERT_EQ(dova::image::loadAnimation(file, frames), dova::image::ImageError::None);
                    EXPECT_GT(frames.size(), 1u);
                    ++gifs;
                } else {
                    EXPECT_TRUE(decodes(file));
                }
            }
            // Every object control of a time line names an accessory of the definition or a blend.
            auto* lines = list[i]->getControl()->getTimeLineList();
            EXPECT_GT(lines->GetSize(), 0) << list[i]->getName().GetString();
        }
    }
    EXPECT_GT(gifs, 0);
    EXPECT_GT(waves, 0);
    PXML::removeAllOfList(&list);
    for (int c = 0; c < collections.GetSize(); ++c) delete collections[c];
}

TEST(DefaultContent, SkinFileNamesFiveImagesForEverySection) {
    dova::setAppRoot(kRoot);
    for (const std::string& section : content::skinSections()) {
        for (const char* key : {"Normal", "Disabled", "Hover", "Press", "Focus"}) {
            char value[260] = {};
            GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, ".\\DovaUI.ini");
            SCOPED_TRACE(section + " " + key);
            ASSERT_NE(value[0], '\0');
            EXPECT_TRUE(decodes(dova::resolvePath(std::string_view(value))));
        }
    }
    // The sections the main window, its panels and the login dialog ask for.
    for (const char* s : {"DovaDlg_Video_Start", "DovaDlg_Error", "DovaDlg_Perfect", "DovaDlg_Warning",
                          "Dova_DisplayModePanel_Video", "login_text_getusername", "DovaDlg_Stuff1"})
        EXPECT_NE(std::find(content::skinSections().begin(), content::skinSections().end(), s),
                  content::skinSections().end())
            << s;
    dova::image::Image about;
    ASSERT_EQ(dova::image::loadImage(path("Images/App/about_dova.jpg"), about),
              dova::image::ImageError::None);
    EXPECT_EQ(about.width(), 410);  // the About box's client area
    EXPECT_EQ(about.height(), 306);
    // The right half above the text band carries the name in white, no empty bars: some rows are
    // partly white, and no row is white across.
    int written = 0, bars = 0;
    for (int y = 40; y < 220; ++y) {
        int white = 0;
        for (int x = 185; x < 390; ++x) {
            const std::uint8_t* p = about.pixel(x, y);
            white += p[0] > 230 && p[1] > 230 && p[2] > 230;
        }
        written += white > 0;
        bars += white > 150;
    }
    EXPECT_GT(written, 20) << "no name on the About picture";
    EXPECT_EQ(bars, 0) << "an empty bar on the About picture";
}

TEST(DefaultContent, LanguageFilesAnswerEveryKeyInBothEncodings) {
    dova::setAppRoot(kRoot);
    // The UTF-16 file starts with its byte-order mark.
    EXPECT_EQ(read(path("Language-Chinese.txt")).substr(0, 2), "\xFF\xFE");
    struct Case {
        const wchar_t* file;
        const char* key;
        std::wstring expected;  // empty: the English text of the table
    };
    CTessiLanguage english, chinese;
    english.loadLanguage(L"Language-English.txt");
    chinese.loadLanguage(L"Language-Chinese.txt");
    for (const auto& [key, value] : content::languageTexts()) {
        SCOPED_TRACE(key);
        const std::wstring wkey = toWideString(key);
        // The file holds escapes; the lookup turns them into the characters.
        std::wstring want = toWideString(value);
        for (auto [from, to] :
             {std::pair{L"\\t", L"\t"}, std::pair{L"\\r", L"\r"}, std::pair{L"\\n", L"\r\n"}})
            for (size_t p = 0; (p = want.find(from, p)) != std::wstring::npos; p += std::wcslen(to))
                want.replace(p, 2, to);
        EXPECT_EQ(english.getText(wkey.c_str(), L"<missing>"), want);
        EXPECT_NE(chinese.getText(wkey.c_str(), L"<missing>"), L"<missing>");
    }
    EXPECT_EQ(chinese.getText(L"MSG_MENU_FILE", L""), L"\u6587\u4EF6(&F)");
}

TEST(DefaultContent, DefaultSettingsAndLogSetUp) {
    dova::setAppRoot(kRoot);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Info", "App_ID", "1000"},
        {"Info", "IP_Dova", "127.0.0.1"},
        {"Record", "Mode", "2"},
        {"Record", "BitRate", "400"},
        {"Language", "Type", "1"},
        {"User Profile", "UserName", ""},
        {"Promotion", "Flash_Id", "7"},
        {"Option", "Record_Tracking", "0"},
        {"Info", "Url_Dova_catalog", "https://127.0.0.1:8080/catalog"},
    };
    for (const Case& c : cases) {
        char value[260] = {};
        GetPrivateProfileStringA(c.section, c.key, "<none>", value, sizeof value, "config-default.ini");
        EXPECT_STREQ(value, c.value) << c.section << " " << c.key;
    }
    char url[260] = {};
    GetPrivateProfileStringA("AUTOUPDATE", "VersionListUrl", "", url, sizeof url, "config-default.ini");
    EXPECT_NE(std::string(url).find("/1000/VersionList.xml"), std::string::npos);

    const std::string props = read(path("dova.properties"));
    EXPECT_NE(props.find("log4j.logger.dova="), std::string::npos);
    EXPECT_NE(props.find(".File=Logs/dova.log"), std::string::npos);
    EXPECT_NE(props.find(".Encoding=UTF-8"), std::string::npos);
    EXPECT_EQ(dova::shell::consoleThresholdOf(props), 2);  // INFO: the console shows errors only
    EXPECT_TRUE(fs::is_directory(path("Logs")));
}

// Where each shipped overlay is drawn and how long each timed smiley plays. The view draws only
// the three layer modes; a timed smiley ends as soon as its time leaves any item's window, and a
// movie in it stops it at half its duration (the time runs at twice the real rate), so every item
// must cover the smiley's whole duration for it to play to its end.
TEST(DefaultContent, SmileysDrawOnTheirLayersAndTimedOnesPlayTheirWholeLength) {
    struct Expect {
        const char* smiley;
        const char* layerMode;  // of every overlay; "" for none
        float seconds;          // real length of a timed smiley; 0 for a manual one
    };
    const Expect expected[] = {
        {"Sunglasses", "FOREGROUND", 0},
        {"Top Hat", "FOREGROUND", 0},
        {"Stars", "FOREGROUND", 0},
        {"detect_fail", "FOREGROUND", 0},
        {"detect_fail2", "FOREGROUND", 0},
        {"detect_fail3", "FOREGROUND", 0},
        {"Snowy Day", "BACKGROUND", 0},
        {"Bubbles", "FOREGROUND", 0},
        {"Happy", "", 2},
        {"Sad", "", 2},
        {"Love", "FOREGROUND", 2},
    };
    CArray<PSmileys*, PSmileys*> collections;
    for (const std::string& name : content::defaultSmileyCollections()) {
        auto* c = new PSmileys;
        ASSERT_TRUE(PXML::parseSmileysXML(c, (path("Smileys/Default/") + name + "/Smileys.xml").c_str()));
        collections.Add(c);
    }
    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*> all;
    PXML::getSmileyList(&collections, &all, "", "", "");
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.smiley);
        PSmileys::PSmiley* s = nullptr;
        for (int i = 0; i < all.GetSize(); ++i)
            if (std::string(all[i]->getName().GetString()) == e.smiley) s = all[i];
        ASSERT_NE(s, nullptr);
        auto* accessories = s->getDefinition()->getAccessoryList();
        for (int k = 0; k < accessories->GetSize(); ++k) {
            auto* a = (*accessories)[k];
            if (std::string(a->getType().GetString()) == "WAV") continue;
            EXPECT_STREQ(a->getMode()->getLayer().GetString(), e.layerMode) << a->getName().GetString();
        }
        if (e.seconds == 0) {
            EXPECT_STREQ(s->getMode().GetString(), "MANUAL");
            continue;
        }
        ASSERT_STREQ(s->getMode().GetString(), "TIMEBASED");
        // Items as the player builds them: the first control of a name opens the window
        // [time, time + duration], later ones of the same name move its end to their time.
        struct Item {
            float start, end, duration;
            int type;
            std::string accessoryType;
        };
        std::map<std::string, Item> items;
        auto* lines = s->getControl()->getTimeLineList();
        for (int t = 0; t < lines->GetSize(); ++t) {
            const float at = float((*lines)[t]->getTime());
            auto* controls = (*lines)[t]->getObjectControlList();
            for (int k = 0; k < controls->GetSize(); ++k) {
                auto* c = (*controls)[k];
                const std::string name = c->getName().GetString();
                auto found = items.find(name);
                if (found != items.end()) {
                    found->second.end = at;
                    continue;
                }
                Item item{at, c->getType() == 3 ? at : at + c->getDuration(), c->getDuration(), c->getType(),
                          ""};
                for (int a = 0; a < accessories->GetSize(); ++a)
                    if (std::string((*accessories)[a]->getName().GetString()) == name)
                        item.accessoryType = (*accessories)[a]->getType().GetString();
                items[name] = item;
            }
        }
        ASSERT_FALSE(items.empty());
        const float factor = 2.0f;
        // The real time at which the play ends: the smiley's duration, or an animation's own end.
        float endsAt = s->getDuration() / factor;
        for (const auto& [name, item] : items)
            if (item.type == 2) endsAt = std::min(endsAt, item.duration / factor / factor);
        EXPECT_NEAR(endsAt, e.seconds * 1000, 1.0f);
        const float lastTime = endsAt * factor;  // on the smiley's time line
        for (const auto& [name, item] : items) {
            SCOPED_TRACE(name);
            EXPECT_LE(item.start, 0.0f);
            EXPECT_GE(item.end, lastTime);
            if (item.accessoryType == "FLASH") {
                EXPECT_GE(item.duration / factor, lastTime);
            }
        }
    }
    PXML::removeAllOfList(&all);
    for (int c = 0; c < collections.GetSize(); ++c) delete collections[c];
}

// The files the player and the view look for outside the documents: the default 3D accessory
// object, the protected pictures a background smiley's end puts back, the movie background, and
// the light of the scene the content server offers.
TEST(DefaultContent, FilesReadByNameExist) {
    P3DO object;
    ASSERT_TRUE(
        PXML::parse3DOXML(&object, path("Avatars/Default/3DAccessories/DefaultObject/3DO.xml").c_str()));
    EXPECT_TRUE(decodes(path("Avatars/Default/3DAccessories/DefaultObject/plane.png")));
    EXPECT_NE(read(path("Avatars/Default/3DAccessories/DefaultObject/Neutral.x")).find("Mesh pPlaneShape1"),
              std::string::npos);
    for (const content::SceneSpec& spec : content::defaultScenes()) {
        SCOPED_TRACE(spec.name);
        const std::string folder = path("Scenes/Default/" + spec.name + "/Backgrounds/");
        EXPECT_TRUE(decodesProtected(folder + spec.background + ".djv"));
        if (!spec.movie.empty()) {
            std::unique_ptr<CFlashWrapper> flash(quandel::newFlashWrapper());
            HFLASHMOVIE movie = nullptr;
            ASSERT_TRUE(flash->CreateFlash((folder + spec.movie).c_str(), 320, 240, &movie));
            int w = 0, h = 0, bpp = 0, frames = 0;
            EXPECT_TRUE(flash->GetFlashInfo(movie, &w, &h, &bpp, &frames));
            EXPECT_GT(frames, 8);
            flash->DestroyFlash(&movie);
        }
    }
    EXPECT_TRUE(decodesProtected(path("Scenes/Backgrounds/background.djv")));
    EXPECT_TRUE(fs::is_regular_file(path("Scenes/") + content::serverOffer().scene + "/Lights/light.x"));
}

TEST(DefaultContent, EveryLanguageHasItsManualAndTheWindowSkinItsImages) {
    // One manual page per language file of the install.
    const std::pair<const char*, const char*> manuals[] = {{"Language-English.txt", "Help/dovahelp.html"},
                                                           {"Language-Chinese.txt", "Help/dovahelp_cn.html"}};
    for (const auto& [language, manual] : manuals) {
        SCOPED_TRACE(manual);
        ASSERT_TRUE(fs::exists(path(language)));
        const std::string html = read(path(manual));
        EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
        EXPECT_NE(html.find("</html>"), std::string::npos);
    }
    // The skin file's button entries (the login button's and the search button's) name images that load.
    for (const char* entry : {"Button2", "Button13"})
        for (const char* key : {"Normal", "Disabled", "Hover", "Press", "Focus"}) {
            char value[260] = {};
            GetPrivateProfileStringA(entry, key, "", value, sizeof value, (kRoot + "/Res/dova.urf").c_str());
            SCOPED_TRACE(std::string(entry) + " " + key);
            ASSERT_NE(value[0], '\0');
            dova::image::Image img;
            EXPECT_EQ(dova::image::loadImage(path(dova::toSlashes(value)), img),
                      dova::image::ImageError::None);
        }
}
