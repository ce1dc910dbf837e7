/*
 * Drives the page of saved faces through its public calls and through grid notifications, on the
 * headless backend. Each test stages face folders on disk under a temporary root, calls
 * RefreshFaces() where it needs the list, and then reads the grid or the calls that the fake host
 * recorded. The grid's order matters throughout, because notify() addresses a face by its index.
 * Staging has to come before the refresh, which is what brings the folders' state into the grid.
 */
#include "browser/TessiGraphicItemMyFacesTabPage.h"

#include <chrono>

#include "FaceTestSupport.h"
#include "controls/ImageButton.h"
#include "gdi/Gdi.h"

namespace {

using namespace facetest;
using P = CTessiGraphicItemMyFacesTabPage;

class MyFacesPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::ui::initBackend("headless");
        page = std::make_unique<P>(&host);
        ASSERT_TRUE(page->create());
    }
    void TearDown() override {
        // Messages still queued are drained after the page is gone, so that none are left for the
        // next test.
        page.reset();
        dova::ui::pumpPending();
    }
    // A face with a one-colour thumbnail, written `secondsAgo`.
    void stageFace(const std::string& sub, const std::string& name, int secondsAgo,
                   std::uint32_t colour = 0xFFFF0000u, const std::string& gender = "MALE") {
        const fs::path folder = host.facesFolder() / sub / name;
        fs::create_directories(folder);
        dova::image::Image thumb(133, 100);
        thumb.fill(colour);
        // An ASSERT in a helper leaves only the helper, not the test that called it.
        ASSERT_EQ(dova::image::saveJpeg(thumb, (folder / "thumbnail.jpg").string()),
                  dova::image::ImageError::None);
        writeText(folder / "Gender.txt", gender);
        // Set last, because creating files inside a folder renews that folder's write time and
        // would undo the staged age.
        fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }
    std::vector<std::wstring> ids() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < page->GetFaceGrid()->GetItemCount(); ++i) out.push_back(page->GetFaceId(i));
        return out;
    }
    // Builds the notification the grid would send and delivers it synchronously, so the page's
    // answer is the return value. A text buffer is needed only for the tooltip request.
    LRESULT notify(UINT code, int item, wchar_t* text = nullptr) {
        ArrayCtrlNotify n{};
        n.hdr.hwndFrom = page->GetFaceGrid()->m_hWnd;
        n.hdr.idFrom = P::IDC_FACE_GRID;
        n.hdr.code = code;
        n.control = page->GetFaceGrid();
        n.item = item;
        if (text) n.text = text;
        n.itemData = page->GetFaceGrid()->GetItemData(item);
        return page->SendMessage(WM_NOTIFY, P::IDC_FACE_GRID, reinterpret_cast<LPARAM>(&n));
    }

    // The order of these three counts: host is built from root and page gets the host's address,
    // so destruction must run backwards from page to root.
    TempRoot root;
    FakeFaceHost host{root};
    std::unique_ptr<P> page;
};

TEST_F(MyFacesPageTest, DefaultThenUserFacesInWriteTimeOrderWithoutEmptyOnes) {
    stageFace("Default", "Zed", 100);
    stageFace("Default", "Amy", 300);
    stageFace("alice", "New", 10);
    stageFace("alice", "Old", 500);
    fs::create_directories(host.facesFolder() / "alice" / "Empty");
    writeText(host.facesFolder() / "alice" / "Empty" / "thumbnail.jpg", "");
    writeText(host.facesFolder() / "alice" / "Empty" / "Empty.obj", "");
    page->RefreshFaces();
    // Default faces come first, then the user's, each group oldest first. Old, at 500 seconds,
    // still follows Zed, at 100, because the groups are not merged by time.
    const std::vector<std::wstring> expected = {L"Default\\Amy", L"Default\\Zed", L"alice\\Old",
                                                L"alice\\New"};
    EXPECT_EQ(ids(), expected);
    page->RefreshFaces();  // a second refresh replaces, never appends
    EXPECT_EQ(ids(), expected);

    host.loggedIn = false;
    page->RefreshFaces();
    const std::vector<std::wstring> onlyDefault = {L"Default\\Amy", L"Default\\Zed"};
    EXPECT_EQ(ids(), onlyDefault);
}

TEST_F(MyFacesPageTest, UserNameThatLeavesTheFacesFolderListsNothingMore) {
    stageFace("Default", "Amy", 300);
    // Each of these names would, as a path part, point to something other than a direct subfolder
    // of the faces folder, so only the Default face may remain.
    for (const wchar_t* user : {L"..", L"../..", L"a/b"}) {
        host.userName = user;
        page->RefreshFaces();
        EXPECT_EQ(ids(), std::vector<std::wstring>{L"Default\\Amy"});
    }
}

TEST_F(MyFacesPageTest, ThumbnailsAreDrawnInTheGrid) {
    stageFace("Default", "Amy", 300, 0xFF0000FFu);
    page->RefreshFaces();
    ASSERT_EQ(page->GetFaceGrid()->GetItemCount(), 1);
    ArrayCtrlBuffer* back = page->GetFaceGrid()->GetBackBuffer();
    ASSERT_NE(back, nullptr);
    // The cell's centre shows the blue thumbnail (COLORREF is 0x00BBGGRR).
    const COLORREF centre = ::GetPixel(back->GetSafeHdc(), P::kItemWidth / 2 + 2, P::kItemHeight / 2 + 2);
    // Shifting by 16 picks blue and the low byte is red. The limits are loose because JPEG does
    // not keep colours exactly.
    EXPECT_GT((centre >> 16) & 0xFF, 180u);
    EXPECT_LT(centre & 0xFF, 60u);
}

TEST_F(MyFacesPageTest, UnreadableThumbnailShowsThePlaceholder) {
    stageFace("Default", "Amy", 300);
    writeText(host.facesFolder() / "Default" / "Amy" / "thumbnail.jpg", "not a jpeg");
    page->RefreshFaces();
    // A thumbnail with content that cannot be decoded keeps its face in the list, with a bitmap of
    // the usual size.
    ASSERT_EQ(page->GetFaceGrid()->GetItemCount(), 1);
    auto* item = static_cast<CArrayCtrlItem*>(page->GetFaceGrid()->GetItemData(0));
    ASSERT_NE(item->bitmap, nullptr);
    BITMAP info{};
    item->bitmap->GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, P::kItemWidth - 8);
    EXPECT_EQ(info.bmHeight, P::kItemHeight - 8);
}

TEST_F(MyFacesPageTest, DoubleClickAppliesTheFaceWithTheGendersScene) {
    stageFace("alice", "Eve", 100, 0xFFFF0000u, "female");
    stageFace("alice", "Bob", 50, 0xFFFF0000u, "MALE");
    page->RefreshFaces();
    ASSERT_EQ(ids().size(), 2u);
    // Eve is the older folder, 100 seconds against 50, so she is item 0. Her gender is staged in
    // lower case and Bob's in upper case, and both must select the right scene.
    EXPECT_EQ(notify(ACN_LBUTTONDBLCLK, 0), 1);
    EXPECT_EQ(host.calls.front(), "setSelectedSceneXml \\Scenes\\Default\\Scene_KVAFemale\\Scene.xml");
    EXPECT_EQ(host.calls[1], "applyScene alice\\Eve TRUE");
    EXPECT_EQ(host.calls.back(), "showGraphicBrowserPage 0 1");
    host.calls.clear();
    page->ApplyFace(L"alice\\Bob");
    EXPECT_EQ(host.calls.front(), "setSelectedSceneXml \\Scenes\\Default\\Scene_KVAMale\\Scene.xml");
}

TEST_F(MyFacesPageTest, SceneThatDoesNotLoadLeavesTheDisplayModes) {
    stageFace("alice", "Eve", 100);
    host.sceneLoads = false;
    page->ApplyFace(L"alice\\Eve");
    // The whole list is compared, so any call after the failed applyScene, such as showing another
    // browser page, fails the test.
    const std::vector<std::string> expected = {
        "setSelectedSceneXml \\Scenes\\Default\\Scene_KVAMale\\Scene.xml", "applyScene alice\\Eve TRUE"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(MyFacesPageTest, ClickShowsTheFaceNameAndTooltipsGiveTheId) {
    stageFace("Default", "Amy", 300);
    page->RefreshFaces();
    notify(ACN_LBUTTONDOWN, 0);
    EXPECT_EQ(host.status, L"Face name: Default\\Amy");
    // One element more than the tip limit and filled with zeros, so a text of full length still
    // ends in a terminator.
    std::vector<wchar_t> text(kArrayTipTextMax + 1, L'\0');
    notify(ACN_TOOLTIPTEXT, 0, text.data());
    EXPECT_EQ(std::wstring(text.data()), L"Default\\Amy");
}

}  // namespace
