/*
 * Tests the mouse help dialog as a modeless window and as a modal run. The first test opens it
 * with and without its picture on disk and expects the same size, button place and closing both
 * times. In the second the dialog posts itself a right click, which has to end DoModal.
 */
#include "controls/MouseHelpDlg.h"

#include <gtest/gtest.h>

#include "FakeMainWindow.h"
#include "SkinFixture.h"

using dova::ui::pumpPending;

namespace {
// Counts the OK calls and passes each one on, so the dialog still closes.
struct Recording : CMouseHelpDlg {
    using CMouseHelpDlg::CMouseHelpDlg;
    int oks = 0;
    void OnOK() override {
        ++oks;
        CMouseHelpDlg::OnOK();
    }
};
}  // namespace

TEST(MouseHelpDlg, ClientSizePictureAndButtonPlace) {
    struct Case {
        bool picture;
    } cases[] = {{true}, {false}};  // a missing picture still opens and closes the dialog
    for (const auto& c : cases) {
        SkinFolder folder;
        if (c.picture) {
            fs::create_directories(folder.dir / "Images" / "App");
            dova::gdi::writePng((folder.dir / "Images" / "App" / "mouse_help.jpg").string(),
                                std::vector<std::uint32_t>(501 * 319, 0xFF3366CCu), 501, 319);
        }
        RecordingMainWindow main;
        Recording dlg(&main);
        ASSERT_TRUE(dlg.Create(&CMouseHelpDlg::Template()));
        dlg.ShowWindow(SW_SHOW);  // as the modal run shows it
        pumpPending();
        CRect client;
        dlg.GetClientRect(&client);
        EXPECT_EQ(client.Width(), 501);
        EXPECT_EQ(client.Height(), 319);
        CRect picture, ok;
        dlg.GetPicture().GetWindowRect(&picture);
        dlg.ScreenToClient(&picture);
        EXPECT_EQ(picture, CRect(0, 0, 501, 319));
        CWnd* button = dlg.GetDlgItem(IDOK);
        button->GetWindowRect(&ok);
        dlg.ScreenToClient(&ok);
        // Measured from the client's right and bottom edges, the button's lower right corner is at
        // (481, 309).
        EXPECT_EQ(ok.right, 501 - 20);
        EXPECT_EQ(ok.bottom, 319 - 10);
        EXPECT_EQ(button->GetWindowTextString(), CString(L"OK"));
        EXPECT_EQ(dlg.GetPicture().IsImageMode(), c.picture);

        // A right click on the picture closes the dialog like OK.
        CPoint p(100, 100);
        dlg.ClientToScreen(&p);
        dova::ui::injectMouseButton(1, true, p.x, p.y);
        dova::ui::injectMouseButton(1, false, p.x, p.y);
        pumpPending();
        EXPECT_EQ(dlg.oks, 1);
        EXPECT_FALSE(dlg.IsWindowVisible());
        // OK only hides a modeless dialog, so the window still has to be destroyed here.
        dlg.DestroyWindow();
    }
}

TEST(MouseHelpDlg, ModalRunEndsWithARightClickOnThePicture) {
    struct Clicked : CMouseHelpDlg {
        using CMouseHelpDlg::CMouseHelpDlg;
        BOOL OnInitDialog() override {
            BOOL r = CMouseHelpDlg::OnInitDialog();
            // Posted, not sent: the message waits in the queue until the modal loop takes it,
            // since the test itself is blocked inside DoModal.
            GetPicture().PostMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(50, 50));
            return r;
        }
    };
    RecordingMainWindow main;
    Clicked dlg(&main);
    EXPECT_EQ(dlg.DoModal(), IDOK);
}
