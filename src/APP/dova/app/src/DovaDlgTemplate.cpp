/*
 * Describes the main dialog and builds its menus in code. The template is made once and shared by
 * reference, while each menu call creates new handles that pass to the caller. Ids tie a control
 * or a menu entry to the code that handles it, so an id used here must stay the one its handler
 * expects.
 */
#include "app/DovaDlgTemplate.h"

#include "app/DovaDlg.h"

using D = CDovaDlg;

const DialogTemplate& dovaDlgTemplate() {
    // The lambda runs on the first call only, and C++ makes that initialisation thread-safe; later
    // calls return the same object.
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Dova";
        d.cx = 660;
        d.cy = 560;
        // Not resizable: the controls have fixed places under the view, and a larger
        // window would only show empty space beside them (full screen is the big view).
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        d.fontFace = L"Arial";
        d.fontHeight = -11;
        // Full-width rows keep a margin of 10 on both sides: 10 + 640 + 10 = 660, the cx above.
        // Buttons under the view step by 54, a width of 48 and a gap of 6 (10, 64, 118), and the
        // recording group starts at 420. The view ends at 56 + 400 = 456, which leaves 8 before
        // the row at 464. The last three buttons have height 0 and are disabled, so they take no
        // clicks.
        d.items = {
            {L"Button", L"", D::IDC_BTN_TIME, 600, 10, 40, 20, BS_OWNERDRAW | WS_DISABLED},
            {L"ComboBox", L"", D::IDC_COMBO_EFFECT, 10, 10, 120, 100, CBS_DROPDOWNLIST},
            {L"Button", L"", D::IDC_BTN_SPEAKER_OFF, 140, 10, 24, 24, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_SPEAKER, 170, 10, 24, 24, BS_OWNERDRAW},
            {L"Static", L"", D::IDC_BANNER, 10, 8, 640, 40, 0},
            {L"Static", L"", D::IDC_STATIC_AVATAR, 10, 56, 640, 400, SS_BLACKRECT},
            {L"Static", L"", D::IDC_STATIC_VIDEO, 10, 56, 160, 120, SS_BLACKRECT},
            {L"Button", L"", D::IDC_BTN_VIDEO, 10, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_PHOTO, 64, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_CALIBRATE, 118, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_BIGHEAD, 172, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_SMILEY, 226, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_VIEW, 280, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_BROWSER, 334, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_RECORD_START, 420, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_RECORD_STOP, 474, 464, 48, 48, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_RECORD_PLAY, 528, 464, 48, 48, BS_OWNERDRAW},
            {L"Static", L"00:00", D::IDC_STATIC_RECORD_TIME, 584, 480, 60, 16, 0},
            {L"Button", L"", D::IDC_BTN_GUIDANCE, 10, 520, 24, 24, BS_OWNERDRAW},
            {L"Static", L"", D::IDC_STATIC_GUIDANCE, 40, 524, 610, 20, 0},
            {L"Button", L"TEST", D::IDC_BTN_TEST1, 10, 456, 60, 0, WS_DISABLED},
            {L"Button", L"add border", D::IDC_BTN_TEST2, 70, 456, 60, 0, WS_DISABLED},
            {L"Button", L"remove border", D::IDC_BTN_TEST3, 130, 456, 60, 0, WS_DISABLED},
        };
        return d;
    }();
    return t;
}

HMENU createMainMenu() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    // The text after the tab is only shown, right-aligned; it does not make the key work, so a
    // changed shortcut needs its key handling changed too.
    AppendMenuW(file, MF_STRING, ID_FILE_EXIT, L"&Exit\tCtrl+X");
    HMENU tools = CreatePopupMenu();
    AppendMenuW(tools, MF_STRING, ID_TOOLS_GRAPHICBROWSER, L"dova Creative Library...\tCtrl+B");
    AppendMenuW(tools, MF_STRING, ID_TOOLS_SHOWTRACKINGPOINTS, L"Show Tracking Points\tCtrl+T");
    AppendMenuW(tools, MF_STRING, ID_TOOLS_VIDEOCAMERA, L"Video / Camera");
    AppendMenuW(tools, MF_STRING, ID_TOOLS_RECORD, L"Record");
    AppendMenuW(tools, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(tools, MF_STRING, ID_TOOLS_OPTIONS, L"Options...");
    AppendMenuW(tools, MF_SEPARATOR, 0, nullptr);
    HMENU cam = CreatePopupMenu();
    AppendMenuW(cam, MF_STRING, ID_TOOLS_VIRTUALWEBCAM_START, L"Start\tF7");
    // Starts grayed, so it cannot be chosen until something enables it.
    AppendMenuW(cam, MF_STRING | MF_GRAYED, ID_TOOLS_VIRTUALWEBCAM_STOP, L"Stop\tF8");
    // With MF_POPUP the id argument carries the submenu's handle. The parent then owns it, and
    // destroying the bar frees the whole tree.
    AppendMenuW(tools, MF_POPUP, reinterpret_cast<UINT_PTR>(cam), L"dova Cam");
    AppendMenuW(tools, MF_SEPARATOR, 0, nullptr);
    HMENU streaming = CreatePopupMenu();
    AppendMenuW(streaming, MF_STRING, ID_TOOLS_STREAMING_STREAMTOTVON, L"Stream to TV On");
    AppendMenuW(streaming, MF_STRING, ID_TOOLS_CHANGEBACKGROUND, L"&Change background");
    AppendMenuW(streaming, MF_STRING, ID_TOOLS_FULLSCREEN, L"Full Screen...  F4");
    AppendMenuW(tools, MF_POPUP, reinterpret_cast<UINT_PTR>(streaming), L"Streaming");
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, ID_HELP_ABOUT, L"&About dova");
    AppendMenuW(help, MF_STRING, ID_HELP_VISITDOVA, L"&dova Help");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), L"&Tools");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    return bar;
}

// TrackPopupMenu needs a popup, not a bar, so the entries sit in the bar's first submenu, reached
// with GetSubMenu(bar, 0). About and Exit share their ids with the main menu.
HMENU createTrayMenu() {
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, ID_HELP_ABOUT, L"About");
    AppendMenuW(popup, MF_STRING, ID_TRAY_SHOWHIDE, L"Show/Hide");
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, ID_FILE_EXIT, L"&Exit");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), L"");
    return bar;
}
