// The generated pictures of the program's own windows read back as the windows read them: the
// options dialog's GIFs with their mask colour as background, and the skin images that stand
// for words carrying those words.
#include <gtest/gtest.h>

#include <string>

#include "base/Path.h"
#include "base/Profile.h"
#include "image/ImageIO.h"

namespace {

const std::string kRoot = DOVA_CONTENT_DIR;

dova::image::Image load(const std::string& relative) {
    dova::image::Image img;
    EXPECT_EQ(dova::image::loadImage(kRoot + "/" + relative, img), dova::image::ImageError::None) << relative;
    return img;
}

// White (text) pixels in the middle half of the picture.
int whiteInMiddle(const dova::image::Image& img) {
    int n = 0;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; ++x) {
            const uint8_t* p = img.pixel(x, y);
            n += p[0] > 235 && p[1] > 235 && p[2] > 235 ? 1 : 0;
        }
    return n;
}

}  // namespace

TEST(DefaultContent, OptionsPicturesStandOnTheirMaskColour) {
    struct Case {
        const char* file;
        uint32_t mask;  // the colour the options page draws transparent
    } cases[] = {{"Images/App/webcam.gif", 0xFFFFFF}, {"Images/App/video.gif", 0xE2E2E2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const dova::image::Image img = load(c.file);
        ASSERT_TRUE(img.isValid());
        int background = 0, drawn = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                (img.argb(x, y) & 0xFFFFFF) == c.mask ? ++background : ++drawn;
        EXPECT_EQ(img.argb(0, 0) & 0xFFFFFF, c.mask);
        EXPECT_EQ(img.argb(img.width() - 1, img.height() - 1) & 0xFFFFFF, c.mask);
        // A picture, not an empty square.
        EXPECT_GT(drawn, img.width() * img.height() / 4);
        EXPECT_GT(background, img.width() * img.height() / 10);
    }
}

TEST(DefaultContent, SkinImagesThatStandForWordsCarryThem) {
    dova::setAppRoot(kRoot);
    for (const char* section :
         {"login_text_username", "login_text_password", "login_text_rememberme", "login_text_forgotpassword",
          "login_text_getusername", "DovaDlg_Shopping", "DovaDlg_Stuff1", "DovaDlg_Stuff2"}) {
        for (const char* key : {"Normal", "Hover"}) {
            SCOPED_TRACE(std::string(section) + " " + key);
            char value[260] = {};
            GetPrivateProfileStringA(section, key, "", value, sizeof value, ".\\DovaUI.ini");
            dova::image::Image img;
            ASSERT_EQ(dova::image::loadImage(dova::resolvePath(std::string_view(value)), img),
                      dova::image::ImageError::None);
            EXPECT_GT(whiteInMiddle(img), 20);
        }
    }
}
