#include "controls/ThumbnailListCtrl.h"

#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "base/Clock.h"
#include "support/DibDC.h"

using dova::test::DibDC;
using dova::ui::pumpPending;

namespace {
const DialogTemplate kHost{L"host", 400, 300, WS_POPUP | WS_VISIBLE, 0, {}};

struct List {
    SkinFolder folder;
    CDialog host{&kHost};
    CThumbnailListCtrl list;
    std::vector<CString> files;
    explicit List(DWORD view) {
        host.Create(&kHost);
        list.Create(WS_CHILD | WS_VISIBLE | view, CRect(0, 0, 380, 280), &host, 5);
        for (auto [name, colour] :
             {std::pair{"a.png", 0xFFFF0000u}, std::pair{"notes.txt", 0u}, std::pair{"c.png", 0xFF00FF00u}}) {
            fs::path p = folder.dir / name;
            if (colour)
                dova::gdi::writePng(p.string(), std::vector<std::uint32_t>(40 * 30, colour), 40, 30);
            else
                std::ofstream(p) << "not a picture";
            files.emplace_back(p.wstring().c_str());
        }
    }
    ~List() { host.DestroyWindow(); }
    // A pixel of an image drawn over 0xABCDEF, plainly or as the list draws it (ILD_TRANSPARENT).
    std::uint32_t thumbPixel(int image, int x, int y, UINT style = 0) {
        DibDC d(64, 48, 0x00ABCDEFu);
        list.GetImageList().Draw(CDC::FromHandle(d.dc), image, CPoint(0, 0), style);
        return d.rgb(x, y);
    }
};
}  // namespace

TEST(ThumbnailListCtrl, ThumbnailsAndNoThumbnailPictures) {
    List l(0x0000 /* icon view */);
    const std::vector<CString> captions{L"red", L"text", L"green"};
    EXPECT_TRUE(l.list.FillThumbnails(l.files, &captions, nullptr, 64, 48));
    ASSERT_EQ(l.list.GetImageList().GetImageCount(), 3);
    ASSERT_EQ(l.list.GetItemCount(), 3);
    EXPECT_EQ(l.thumbPixel(0, 32, 24), 0xFF0000u);
    EXPECT_EQ(l.thumbPixel(2, 32, 24), 0x00FF00u);
    const std::uint32_t none = l.thumbPixel(1, 32, 24);
    EXPECT_NE(none, 0xFF0000u);
    EXPECT_NE(none, 0x00FF00u);
    // The fitted picture carries a blue border (40 x 30 scaled into 64 x 48 is not needed:
    // it already fits, so it sits centred at (12, 9)).
    EXPECT_EQ(l.thumbPixel(0, 12, 24), 0x0000FFu);
    // Icon view: no labels; the captions are the tooltips.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.list.GetItemText(i, 0), CString()) << i;
        EXPECT_EQ(l.list.GetItemToolTipText(i, 0), captions[static_cast<size_t>(i)]) << i;
    }
    l.list.Clear();
    EXPECT_EQ(l.list.GetItemCount(), 0);
    EXPECT_EQ(l.list.GetItemToolTipText(0, 0), CString());
}

TEST(ThumbnailListCtrl, CellTooltipsAndProgressBars) {
    List l(0x0001 /* report view */);
    std::vector<CString> files(5, l.files[0]);
    const std::vector<CString> second{L"s0", L"s1", L"s2", L"s3", L"s4"};
    l.list.FillThumbnails(files, nullptr, &second, 16, 16);
    EXPECT_EQ(l.list.GetItemToolTipText(3, 0), CString(L"s3"));
    // The cell in row 3, column 1 is tool 301.
    CRect row3;
    l.list.GetItemRect(3, &row3, 0);
    const int column0 = static_cast<int>(l.list.SendMessage(LVM_GETCOLUMNWIDTH, 0));
    EXPECT_EQ(l.list.OnToolHitTest(CPoint(column0 + 2, row3.CenterPoint().y), nullptr), 301);
    EXPECT_EQ(l.list.OnToolHitTest(CPoint(2, row3.CenterPoint().y), nullptr), 300);
    EXPECT_EQ(l.list.OnToolHitTest(CPoint(2, 279), nullptr), -1);

    // A text of 120 characters shows its first 80, from the control's own buffer.
    l.list.SetItemToolTipText(3, 1, std::wstring(120, L'q').c_str());
    CPoint p(column0 + 2, row3.CenterPoint().y);
    l.list.ClientToScreen(&p);
    dova::ui::injectMouseMove(p.x, p.y);
    pumpPending();
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_NEEDTEXTW;
    LRESULT r = 0;
    EXPECT_TRUE(l.list.OnToolNeedText(0, &info.hdr, &r));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::wstring(info.lpszText), std::wstring(80, L'q'));

    // Progress bars sit in the second column of the rows that have progress.
    l.list.SetItemProgress(1, 42.7f);
    l.list.SetItemProgress(3, 100.0f);
    l.list.Invalidate();
    pumpPending();
    EXPECT_EQ(l.list.GetProgressBarCount(), 2);
    auto* bar = static_cast<CProgressCtrl*>(l.list.GetDlgItem(CThumbnailListCtrl::kFirstProgressId + 1));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPos(), 42);
}

// A person's pointer: it comes in over the list's empty part, then rests on a picture; later it
// goes on to another picture. Each rest shows that picture's caption after the hover delay.
TEST(ThumbnailListCtrl, TheCaptionShowsAsTheTooltipOfEachPictureThePointerRestsOn) {
    dova::ManualClock clock(0);
    dova::ui::setClock(&clock);
    {
        List l(0x0000 /* icon view */);
        const std::vector<CString> captions{L"Name: red", L"Name: text", L"Name: green"};
        ASSERT_TRUE(l.list.FillThumbnails(l.files, &captions, nullptr, 64, 48));
        CToolTipCtrl* tip = l.list.GetToolTip();
        ASSERT_NE(tip, nullptr);
        const auto moveTo = [&](CPoint p) {
            l.list.ClientToScreen(&p);
            dova::ui::injectMouseMove(p.x, p.y);
            pumpPending();
        };
        const auto centreOf = [&](int item) {
            CRect rc;
            l.list.GetItemRect(item, &rc, 0);
            return rc.CenterPoint();
        };
        const auto rest = [&] {
            clock.advance(600);
            pumpPending();
        };
        moveTo(CPoint(370, 270));  // below the pictures
        rest();
        EXPECT_FALSE(::IsWindowVisible(tip->m_hWnd));
        for (int item : {0, 2}) {
            moveTo(centreOf(item));
            EXPECT_FALSE(::IsWindowVisible(tip->m_hWnd)) << item << ": before the delay";
            rest();
            EXPECT_TRUE(::IsWindowVisible(tip->m_hWnd)) << item;
            NMTTDISPINFOW info{};
            info.hdr.code = TTN_NEEDTEXTW;
            LRESULT r = 0;
            ASSERT_TRUE(l.list.OnToolNeedText(0, &info.hdr, &r));
            ASSERT_NE(info.lpszText, nullptr);
            EXPECT_EQ(std::wstring(info.lpszText),
                      std::wstring(captions[static_cast<size_t>(item)].GetString()));
        }
    }
    dova::ui::setClock(nullptr);
}

TEST(ThumbnailListCtrl, SeeThroughPartsOfAPictureShowWhatLiesBehindNotBlack) {
    List l(0x0000 /* icon view */);
    // A transparent 40 x 30 picture (black in its colour bytes, as such files hold) with an opaque
    // red square and a half-transparent green band.
    std::vector<std::uint32_t> px(40 * 30, 0x00000000u);
    for (int y = 10; y < 20; ++y)
        for (int x = 15; x < 25; ++x) px[static_cast<size_t>(y) * 40 + x] = 0xFFFF0000u;
    for (int x = 2; x < 38; ++x) px[static_cast<size_t>(25) * 40 + x] = 0x8000FF00u;
    const fs::path file = l.folder.dir / "glasses.png";
    dova::gdi::writePng(file.string(), px, 40, 30, false);
    ASSERT_TRUE(l.list.FillThumbnails({CString(file.wstring().c_str())}, nullptr, nullptr, 64, 48));
    // Centred at (12, 9): the square at (27..36, 19..28), the band on row 34.
    EXPECT_EQ(l.thumbPixel(0, 31, 23, ILD_TRANSPARENT), 0xFF0000u);
    EXPECT_EQ(l.thumbPixel(0, 20, 14, ILD_TRANSPARENT), 0xABCDEFu) << "a transparent part";
    EXPECT_EQ(l.thumbPixel(0, 2, 2, ILD_TRANSPARENT), 0xABCDEFu) << "beside the picture";
    const std::uint32_t band = l.thumbPixel(0, 20, 34, ILD_TRANSPARENT);
    EXPECT_GT((band >> 8) & 0xFF, 0xC0u) << std::hex << band;  // green over white, not over black
    EXPECT_GT((band >> 16) & 0xFF, 0x60u) << std::hex << band;
}
