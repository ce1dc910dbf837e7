// Texture-font text: the text list, glyph layout and drawing.
#include "EngineTestSupport.h"
#include "engine/TextureFont.h"

using dova::image::Image;

// Text items are looked up by their string: adding a string already in the list does nothing, and
// a rename, move or recolour reaches the first match from the front.
TEST_F(EngineTest, TextListKeepsOneItemPerTextAndFindsTheFirst) {
    CViewWnd* view = makeView(16, 12);
    engine->addTextToList(view, "hello", 1, 2, 10, 20, 30, 255, true);
    // Ignored as a whole: the item keeps its first position, which the check for x equal to 1
    // confirms below.
    engine->addTextToList(view, "hello", 5, 5, 0, 0, 0, 0, false);
    ASSERT_EQ(view->texts().size(), 1u);
    engine->changeText(view, "hello", "world");
    // The rename freed "hello", so this add makes a second item behind the first.
    engine->addTextToList(view, "hello", 3, 3, 1, 1, 1, 1, true);
    ASSERT_EQ(view->texts().size(), 2u);
    EXPECT_EQ(view->texts().front().text, "world");
    EXPECT_EQ(view->texts().front().x, 1);
    engine->changeText(view, "hello", "world");  // duplicates allowed; the first answers
    engine->changeTextCoordinate(view, "world", 7, 8);
    engine->changeTextCorlor(view, "world", 4, 5, 6, 7);
    EXPECT_EQ(view->texts().front().x, 7);
    EXPECT_EQ(view->texts().front().alpha, 7);
    EXPECT_EQ(view->texts().back().x, 3);
    engine->visibleText(view, "world", false);
    EXPECT_FALSE(view->texts().front().visible);
    engine->removeText(view, "world");
    // Two items read "world" here, and one removal takes away just one of them.
    EXPECT_EQ(view->texts().size(), 1u);
    // A null old text and a text not in the list must both leave the list as it is.
    engine->changeText(view, nullptr, "x");
    engine->removeText(view, "absent");
    EXPECT_EQ(view->texts().size(), 1u);
}

TEST_F(EngineTest, TextIsDrawnOverThePictureButNotIntoBuffers) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(96, 40, &wnd);
    // On black, a pixel with any colour in it can only come from a text.
    engine->setViewBackgroundColor(view, 0xFF000000);
    engine->createFont(view, "Arial", 12, CTextureFont::BOLD);
    CTextureFont* font = view->font();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->texture(), nullptr);
    EXPECT_FLOAT_EQ(font->textScale(), 1.0f);
    EXPECT_EQ(font->textureWidth(), font->textureHeight());
    EXPECT_GE(font->textureWidth(), 128u);

    engine->addTextToList(view, "Hi\nyo", 4, 2, 255, 255, 255, 255, true);
    engine->addTextToList(view, "hidden", 40, 2, 255, 0, 0, 0, true);  // alpha 0: invisible
    ASSERT_TRUE(engine->initBuffer(0, view, 96, 40, nullptr, false, 0));
    engine->renderView(view);
    const Image shown = windowImage(wnd);
    int lit = 0, litSecondLine = 0, litRight = 0;
    // A glyph holds texture coordinates: left, top, right, bottom. Bottom minus top times the
    // texture height gives the line height in texels, which are screen pixels at scale 1.
    const float* blank = font->glyph(' ');
    const int lineHeight = static_cast<int>((blank[3] - blank[1]) * font->textureHeight());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x) {
            if ((shown.argb(x, y) & 0xFFFFFF) == 0) continue;
            ++lit;
            if (y >= 2 + lineHeight) ++litSecondLine;
            if (x >= 40) ++litRight;
        }
    EXPECT_GT(lit, 20);
    EXPECT_GT(litSecondLine, 5);  // the line feed starts a second line below the first
    // The visible text starts at x 4 and ends well before 40, so a lit pixel from there on would
    // belong to the hidden text.
    EXPECT_EQ(litRight, 0);
    unsigned char* bytes = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(engine->getRenderBuffer(0, view, bytes, &size));
    EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<long>(size));  // texts stay on the screen

    // Draw calls come in batches of 50 glyphs; blanks and bytes outside 32..126 add none.
    const std::string letters(120, 'a');
    // 120 glyphs go out as 50 + 50 + 20, so three draw calls.
    EXPECT_EQ(font->drawString(0, 0, 0xFFFFFFFF, letters.c_str()), S_OK);
    EXPECT_EQ(font->lastDrawCalls(), 3);
    // Three blanks and the bytes 1, 127 and 195: nothing to draw is still a success.
    EXPECT_EQ(font->drawString(0, 0, 0xFFFFFFFF, "   \x01\x7f\xc3"), S_OK);
    EXPECT_EQ(font->lastDrawCalls(), 0);
    engine->destroyFont(view);
    EXPECT_EQ(view->font(), nullptr);
    engine->renderView(view);  // texts without a font are not drawn
}

// The font is made once to learn its natural texture width, then again under a limit of half that
// width, so the test holds for whatever size the glyphs need.
TEST_F(EngineTest, GlyphsShrinkWhenTheTextureWouldBeTooWide) {
    CViewWnd* view = makeView(16, 12);
    engine->createFont(view, "Arial", 40, 0);
    const DWORD natural = view->font()->textureWidth();
    ASSERT_GT(natural, 128u);
    CTextureFont::setMaxTextureWidthOverride(natural / 2);
    engine->createFont(view, "Arial", 40, 0);
    // The limit is static and would also shrink fonts made by later tests, so it is lifted as soon
    // as the font exists.
    CTextureFont::setMaxTextureWidthOverride(0);
    CTextureFont* font = view->font();
    EXPECT_EQ(font->textureWidth(), natural / 2);
    EXPECT_LT(font->textScale(), 1.0f);
    // On screen a glyph keeps its unscaled size: its texel size divided by the scale.
    const float* g = font->glyph('W');
    EXPECT_GT((g[2] - g[0]) * font->textureWidth(), 0.f);
}
