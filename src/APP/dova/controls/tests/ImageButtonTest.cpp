#include "controls/ImageButton.h"

#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "base/Clock.h"
#include "support/DibDC.h"

using dova::test::DibDC;
using dova::ui::pumpPending;

namespace {
const DialogTemplate kHost{
    L"host", 300, 200, WS_POPUP | WS_VISIBLE, 0, {{L"Button", L"", 31, 20, 20, 60, 40, WS_TABSTOP}}};

// A w x h picture of one colour with a magenta (transparent) top-left quarter.
fs::path picture(const SkinFolder& f, const char* name, std::uint32_t colour) {
    std::vector<std::uint32_t> px(20 * 20, colour);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) px[static_cast<size_t>(y) * 20 + x] = 0xFFFF00FFu;
    fs::path p = f.dir / name;
    dova::gdi::writePng(p.string(), px, 20, 20);
    return p;
}

struct Button {
    SkinFolder folder;
    CDialog host{&kHost};
    CImageButton button;
    Button() {
        host.Create(&kHost);
        button.SubclassDlgItem(31, &host);
        button.SetFlat(TRUE);
        button.LoadImages(picture(folder, "n.png", 0xFFFF0000u).wstring().c_str(),
                          picture(folder, "a.png", 0xFF00FF00u).wstring().c_str(), RGB(255, 0, 255));
        button.m_faceColour = RGB(200, 200, 200);
    }
    ~Button() { host.DestroyWindow(); }
    // Draws the button into a fresh picture and returns it.
    std::unique_ptr<DibDC> draw(bool disabled) {
        auto d = std::make_unique<DibDC>(60, 40, 0x00123456u);
        DRAWITEMSTRUCT dis{};
        dis.hDC = d->dc;
        dis.rcItem = RECT{0, 0, 60, 40};
        dis.itemState = disabled ? ODS_DISABLED : 0;
        button.DrawItem(&dis);
        return d;
    }
};
}  // namespace

TEST(ImageButton, PicturesByStateWithTheTransparentColourLeftOut) {
    Button b;
    EXPECT_EQ(b.button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    struct Case {
        int checked;
        bool disabled;
        std::uint32_t picture;  // 0xRRGGBB at the picture's opaque part
    } cases[] = {
        {0, false, 0xFF0000},
        {1, false, 0x00FF00},
        {-1, false, 0xFF0000},
        {0, true, 0x00FF00},  // a disabled button shows the alternate picture
    };
    for (const auto& c : cases) {
        b.button.SetChecked(c.checked);
        b.button.EnableWindow(!c.disabled);
        auto d = b.draw(c.disabled);
        // The picture is centred: 20 x 20 at (20, 10). Enabled, its magenta quarter shows the
        // face; disabled, the face colour is the one left out, so the magenta stays.
        EXPECT_EQ(d->rgb(35, 25), c.picture) << c.checked << c.disabled;
        EXPECT_EQ(d->rgb(25, 15), c.disabled ? 0xFF00FFu : 0xC8C8C8u) << c.checked << c.disabled;
        // Enabled: the face fills the whole rectangle; disabled: an inactive frame surrounds it.
        if (c.disabled) {
            EXPECT_NE(d->rgb(0, 0), 0xC8C8C8u);
        } else {
            EXPECT_EQ(d->rgb(0, 0), 0xC8C8C8u);
        }
    }
    // A picture that does not load is simply missing.
    b.button.LoadImages(L"missing.png", nullptr, RGB(255, 0, 255));
    b.button.EnableWindow(TRUE);
    EXPECT_EQ(b.draw(false)->rgb(35, 25), 0xC8C8C8u);
}

TEST(ImageButton, HoverEndsWithinATimerTickUnlessTheButtonIsHeld) {
    dova::ManualClock clock;
    dova::ui::setClock(&clock);
    {
        Button b;
        pumpPending();
        CRect rc;
        b.button.GetWindowRect(&rc);
        const CPoint inside = rc.CenterPoint();
        dova::ui::injectMouseMove(inside.x, inside.y);
        pumpPending();
        EXPECT_TRUE(b.button.IsHovering());
        dova::ui::injectMouseMove(rc.right + 50, rc.bottom + 50);
        pumpPending();
        clock.advance(100);
        pumpPending();
        EXPECT_FALSE(b.button.IsHovering());

        // Held down: the hover look stays while the mouse is off the button.
        dova::ui::injectMouseMove(inside.x, inside.y);
        dova::ui::injectMouseButton(0, true, inside.x, inside.y);
        pumpPending();
        dova::ui::injectMouseMove(rc.right + 50, rc.bottom + 50);
        pumpPending();
        clock.advance(300);
        pumpPending();
        EXPECT_TRUE(b.button.IsHovering());
        dova::ui::injectMouseButton(0, false, rc.right + 50, rc.bottom + 50);
        pumpPending();
    }
    dova::ui::setClock(nullptr);
}

TEST(ArrayCtrlItem, ReleaseFreesWhatItOwns) {
    CArrayCtrlItem item;
    item.caption = L"face";
    item.text = L"path";
    item.bitmap = new CBitmap;
    item.bitmap->CreateBitmap(4, 4, 1, 32, nullptr);
    item.Release();
    EXPECT_TRUE(item.caption.IsEmpty());
    EXPECT_TRUE(item.text.IsEmpty());
    EXPECT_EQ(item.bitmap, nullptr);
}
