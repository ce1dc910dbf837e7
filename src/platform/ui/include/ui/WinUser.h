// Windows, messages and the common controls the program's dialogs use, in
// Win32's shape and numbers. Handles are checked ids; a window belongs to the
// thread that made it, which receives its posted, sent and timer messages.
#pragma once

#include <cstdint>

#include "base/Win32Types.h"
#include "gdi/Gdi.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// One queued message. hwnd is null for a message posted to a thread and not to a window, and for
// WM_QUIT wParam carries the exit code. time and pt belong to the moment the message was posted,
// so they can differ from the present time and cursor position.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

// The size and position run cy, cx, y, x, the reverse of CreateWindowExW's parameters, so fill the
// fields by name and not by position. style is signed here, which makes a WS_POPUP window's value
// negative; test it with bit masks, not by comparing sizes.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    // For a child window this holds the control's id cast to a handle, not a menu, as with
    // menuOrId in CreateWindowExW.
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
// flags decides which fields count: with SWP_NOMOVE x and y are to be ignored, and with SWP_NOSIZE
// cx and cy. A handler of the changing message can edit the structure to alter the move before it
// happens.
struct WINDOWPOS {
    HWND hwnd, hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
};
struct MINMAXINFO {
    POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};
// BeginPaint fills this in and EndPaint needs the same structure back. Drawing can be limited to
// rcPaint, the part that needs it; a nonzero fErase means the background still has to be drawn.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore, fIncUpdate;
    BYTE rgbReserved[32];
};
// The common head of control notifications. It comes first in NMLISTVIEW, NMITEMACTIVATE and
// NMTTDISPINFOW, so a WM_NOTIFY handler can read lParam as an NMHDR, look at code, and only then
// cast to the larger structure. Keep it first in new ones.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;
// What an owner-drawn control needs to paint one item. rcItem is in the coordinates of hDC, and
// itemState combines ODS_ bits while itemAction combines ODA_ bits. In an empty list Win32 passes
// itemID as -1, which is 0xFFFFFFFF in this unsigned field, so check it before using it as an
// index.
struct DRAWITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemAction, itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;
struct MEASUREITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemWidth, itemHeight;
    ULONG_PTR itemData;
};
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
// fMask names the fields that are set or asked for; the others are left alone. In Win32 the page
// size shortens the travel: with nMin 0, nMax 99 and nPage 10 the highest position is 99 - 10 + 1
// = 90.
struct SCROLLINFO {
    UINT cbSize, fMask;
    int nMin, nMax;
    UINT nPage;
    int nPos, nTrackPos;
};
// The class name is what CreateWindowExW later looks up, so registration has to come before the
// first window of the class. lpfnWndProc is shared by the windows of the class and tells them
// apart by the handle it is given.
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra, cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// ---- window styles --------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000, WS_OVERLAPPEDWINDOW = 0x00CF0000,
                WS_POPUPWINDOW = 0x80880000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x1, WS_EX_TOPMOST = 0x8, WS_EX_TRANSPARENT = 0x20,
                WS_EX_TOOLWINDOW = 0x80, WS_EX_WINDOWEDGE = 0x100, WS_EX_CLIENTEDGE = 0x200,
                WS_EX_CONTROLPARENT = 0x10000, WS_EX_STATICEDGE = 0x20000, WS_EX_APPWINDOW = 0x40000,
                WS_EX_LAYERED = 0x80000, WS_EX_NOACTIVATE = 0x08000000;
constexpr UINT CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8;

// The cast turns the top bit into the most negative int, -2147483648, a coordinate no real window
// would be placed at.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// These are marker values for the "after" argument of SetWindowPos, not windows. They are macros
// because a reinterpret_cast can't appear in a constexpr. HWND_TOP equals null, so a null "after"
// means the top unless SWP_NOZORDER is set.
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))

// ShowWindow.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7,
              SW_SHOWNA = 8, SW_RESTORE = 9;
// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
               SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
// GetWindowLong.
constexpr int GWL_WNDPROC = -4, GWLP_WNDPROC = -4, GWL_HINSTANCE = -6, GWL_HWNDPARENT = -8, GWL_ID = -12,
              GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_USERDATA = -21, GWLP_USERDATA = -21,
              DWLP_MSGRESULT = 0;
// GetWindow.
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
               GW_CHILD = 5;
// RedrawWindow.
constexpr UINT RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8,
               RDW_NOINTERNALPAINT = 0x10, RDW_NOERASE = 0x20, RDW_NOCHILDREN = 0x40, RDW_ALLCHILDREN = 0x80,
               RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200, RDW_FRAME = 0x400, RDW_NOFRAME = 0x800;
// PeekMessage.
constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
// WM_ACTIVATE / WM_MOUSEACTIVATE / WM_NCHITTEST / WM_SIZE.
constexpr WORD WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr int MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4;
// Hit-test answers are plain numbers, not bits, and the first two are negative. When one is
// unpacked from a message word it has to be read as signed, or HTTRANSPARENT would show up as
// 65535.
constexpr int HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTSYSMENU = 3,
              HTMENU = 5;
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
// TrackMouseEvent.
constexpr DWORD TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
// WM_GETDLGCODE.
constexpr LRESULT DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4, DLGC_HASSETSEL = 0x8,
                  DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20, DLGC_WANTCHARS = 0x80,
                  DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;
// Owner draw.
constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
// The action bits say why the item is drawn: whole, for a selection change or for a focus change.
// Code that ignores them and draws the full item from itemState stays correct, at the price of
// more drawing.
constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
constexpr UINT ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8, ODS_FOCUS = 0x10,
               ODS_DEFAULT = 0x20, ODS_HOTLIGHT = 0x40;
// WM_SYSCOMMAND.
constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                 SC_CLOSE = 0xF060, SC_MOUSEMENU = 0xF090, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120;

// Messages Win32 defines that the base table lacks.
constexpr UINT WM_CANCELMODE = 0x001F, WM_CHILDACTIVATE = 0x0022, WM_ICONERASEBKGND = 0x0027,
               WM_NEXTDLGCTL = 0x0028, WM_QUERYDRAGICON = 0x0037, WM_CTLCOLOR = 0x0019,
               WM_NCMOUSEMOVE = 0x00A0, WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2,
               WM_UNICHAR = 0x0109, WM_MENUCOMMAND = 0x0126, WM_MOUSEHWHEEL = 0x020E, WM_CUT = 0x0300,
               WM_COPY = 0x0301, WM_PASTE = 0x0302, WM_CLEAR = 0x0303, WM_UNDO = 0x0304,
               WM_NCMOUSELEAVE = 0x02A2;
// Adding the base keeps the parent's own message apart from the one returned to the control:
// WM_COMMAND, 0x0111, comes back as 0xBD11. Subtracting the base gives the original number again.
constexpr UINT WM_REFLECT_BASE =
    0xBC00;  // class-library reflection: parent reflects WM_x as WM_REFLECT_BASE + x

// ---- virtual keys ----------------------------------------------------------
constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_BACK = 0x08,
              VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
              VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
              VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
              VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
              VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75,
              VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B;

// ---- dialog ids and message boxes -------------------------------------------
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
              IDCLOSE = 8, IDHELP = 9, IDC_STATIC = -1;
// The type is made of fields: the low hex digit picks the buttons, the next the icon, the third
// the default button. MB_YESNO, MB_ICONQUESTION and MB_DEFBUTTON2 give 0x124. Mask a field and
// compare it; don't test single bits, since MB_ICONEXCLAMATION (0x30) contains the bits of both
// MB_ICONHAND and MB_ICONQUESTION.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
               MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10,
               MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30,
               MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100,
               MB_DEFBUTTON3 = 0x200, MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000,
               MB_TOPMOST = 0x40000, MB_SETFOREGROUND = 0x10000;

// ---- control styles, messages and notifications --------------------------------
// Buttons.
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7,
                BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF, BS_LEFTTEXT = 0x20,
                BS_BITMAP = 0x80, BS_FLAT = 0x8000, BS_MULTILINE = 0x2000;
constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3,
               BM_SETSTYLE = 0x00F4, BM_CLICK = 0x00F5, BM_GETIMAGE = 0x00F6, BM_SETIMAGE = 0x00F7;
// The first three are alternatives in the low two bits, while BST_PUSHED and BST_FOCUS are flags
// on top. A checked button with the focus reports 9 for BM_GETSTATE, so mask with 3 before
// comparing.
constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4, BST_FOCUS = 8;
// Sent in the high word of WM_COMMAND's wParam, with the control's id in the low word. BN_CLICKED
// is 0, as is that word for a menu command; a control's notice differs in carrying its window
// handle in lParam.
constexpr WORD BN_CLICKED = 0, BN_DOUBLECLICKED = 5, BN_SETFOCUS = 6, BN_KILLFOCUS = 7;
// Statics.
constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BLACKRECT = 0x4,
                SS_WHITERECT = 0x6, SS_BLACKFRAME = 0x7, SS_OWNERDRAW = 0xD, SS_BITMAP = 0xE,
                SS_ETCHEDFRAME = 0x12, SS_LEFTNOWORDWRAP = 0xC, SS_TYPEMASK = 0x1F, SS_NOPREFIX = 0x80,
                SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200, SS_SUNKEN = 0x1000;
constexpr UINT STM_SETICON = 0x0170, STM_GETICON = 0x0171, STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173;
// A static reports clicks only when it has SS_NOTIFY.
constexpr WORD STN_CLICKED = 0, STN_DBLCLK = 1;
constexpr WPARAM IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2;
// Edits.
constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_UPPERCASE = 0x8,
                ES_LOWERCASE = 0x10, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80,
                ES_NOHIDESEL = 0x100, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
// EM_LIMITTEXT and EM_SETLIMITTEXT are two names for 0x00C5, so a switch can have a case for just
// one of them.
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5,
               EM_SETLIMITTEXT = 0x00C5, EM_SETPASSWORDCHAR = 0x00CC, EM_GETPASSWORDCHAR = 0x00D2,
               EM_SETREADONLY = 0x00CF, EM_GETLIMITTEXT = 0x00D5;
// In Win32 EN_UPDATE comes before the changed text is shown and EN_CHANGE after it. Setting the
// text from an EN_CHANGE handler raises the notice again, so such a handler needs a guard against
// recursion.
constexpr WORD EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300, EN_UPDATE = 0x400,
               EN_MAXTEXT = 0x501;
// Combo boxes.
constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_OWNERDRAWFIXED = 0x10,
                CBS_AUTOHSCROLL = 0x40, CBS_SORT = 0x100, CBS_HASSTRINGS = 0x200;
// CB_GETLBTEXT takes no buffer size. Ask CB_GETLBTEXTLEN first and allocate one character more
// than it returns, for the terminator.
constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
               CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
               CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
               CB_FINDSTRING = 0x014C, CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E,
               CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151,
               CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158;
// Errors are negative so that index 0 stays a valid answer; test for CB_ERR, not for zero.
// CB_GETCURSEL also gives CB_ERR when nothing is selected, which is no failure.
constexpr LRESULT CB_ERR = -1, CB_ERRSPACE = -2;
constexpr WORD CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
               CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
// List boxes.
constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_HASSTRINGS = 0x40, LBS_NOINTEGRALHEIGHT = 0x100,
                LBS_STANDARD = 0xA00003;
// The numbers differ from the combo box ones for the same task, for example LB_GETCURSEL 0x0188
// against CB_GETCURSEL 0x0147, so a message can't be reused between the two. LB_GETTEXT needs a
// buffer sized by LB_GETTEXTLEN plus the terminator.
constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
               LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189,
               LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_SELECTSTRING = 0x018C,
               LB_GETTOPINDEX = 0x018E, LB_FINDSTRING = 0x018F, LB_SETTOPINDEX = 0x0197,
               LB_GETITEMRECT = 0x0198, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A,
               LB_GETITEMHEIGHT = 0x01A1, LB_FINDSTRINGEXACT = 0x01A2, LB_ITEMFROMPOINT = 0x01A9;
constexpr LRESULT LB_ERR = -1;
// These reach the parent only when the list box has LBS_NOTIFY. The codes don't line up with the
// combo box set: 4 is LBN_SETFOCUS here but CBN_KILLFOCUS there.
constexpr WORD LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;
// Scroll bars.
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
// Horizontal and vertical names share values, since the message, WM_HSCROLL or WM_VSCROLL, already
// gives the direction. SB_THUMBTRACK repeats while the thumb is dragged; SB_THUMBPOSITION comes
// when it is let go.
constexpr WORD SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
               SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
               SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
// SIF_ALL is range, page, position and track position: 0x1 + 0x2 + 0x4 + 0x10 = 0x17.
// SIF_DISABLENOSCROLL (0x8) is not in it and has to be added when a needless bar should be greyed
// and not hidden.
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = 0x17;
// Common-control notifications.
constexpr UINT NM_FIRST = 0;
// The codes count down from zero but NMHDR.code is unsigned, so -2 is stored as 0xFFFFFFFE. The
// casts let the two be compared without a change of sign.
constexpr UINT NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3),
               NM_RETURN = static_cast<UINT>(-4), NM_RCLICK = static_cast<UINT>(-5),
               NM_RDBLCLK = static_cast<UINT>(-6), NM_SETFOCUS = static_cast<UINT>(-7),
               NM_KILLFOCUS = static_cast<UINT>(-8), NM_CUSTOMDRAW = static_cast<UINT>(-12);
// Progress bars.
constexpr UINT PBM_SETRANGE = 0x0401, PBM_SETPOS = 0x0402, PBM_DELTAPOS = 0x0403, PBM_SETSTEP = 0x0404,
               PBM_STEPIT = 0x0405, PBM_SETRANGE32 = 0x0406, PBM_GETRANGE = 0x0407, PBM_GETPOS = 0x0408,
               PBM_SETBARCOLOR = 0x0409, PBM_SETBKCOLOR = 0x2001;
// Tooltips.
constexpr DWORD TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02, TTS_BALLOON = 0x40;
constexpr UINT TTF_IDISHWND = 0x0001, TTF_CENTERTIP = 0x0002, TTF_SUBCLASS = 0x0010;
// These numbers begin at 0x0401, as the progress bar's do: 0x0401 is TTM_ACTIVATE here and
// PBM_SETRANGE there. Such a message has a meaning only together with the class of the window it
// is sent to.
constexpr UINT TTM_ACTIVATE = 0x0401, TTM_SETDELAYTIME = 0x0403, TTM_RELAYEVENT = 0x0407,
               TTM_GETTOOLCOUNT = 0x040D, TTM_SETTIPBKCOLOR = 0x0413, TTM_SETTIPTEXTCOLOR = 0x0414,
               TTM_POP = 0x041C, TTM_UPDATE = 0x041D, TTM_SETMAXTIPWIDTH = 0x0418, TTM_ADDTOOLW = 0x0432,
               TTM_DELTOOLW = 0x0433, TTM_NEWTOOLRECTW = 0x0434, TTM_UPDATETIPTEXTW = 0x0439,
               TTM_GETTEXTW = 0x0438;
constexpr UINT TTN_FIRST = static_cast<UINT>(-520);
// Counted down from TTN_FIRST: TTN_NEEDTEXTW is -530 and TTN_NEEDTEXTA is -520. The two ask for
// text in different character types, so a handler has to answer each in its own type.
constexpr UINT TTN_NEEDTEXTA = TTN_FIRST - 0, TTN_NEEDTEXTW = TTN_FIRST - 10, TTN_SHOW = TTN_FIRST - 1,
               TTN_POP = TTN_FIRST - 2;
// A marker in place of a text pointer: the owner is asked for the text when it is needed. Compare
// a pointer with it before reading any text through it, because it points to nothing.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))
struct TTTOOLINFOW {
    UINT cbSize, uFlags;
    HWND hwnd;
    // Either a number chosen by the owner or, with TTF_IDISHWND, the tool's window handle. In the
    // second case the window itself is the tool and rect is not used.
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
// The answer to a request for tip text. Short text can be copied into szText, which has room for
// 79 characters and the terminator; for longer text lpszText is pointed at a buffer that must
// still exist after the handler returns.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
// Tab controls.
constexpr DWORD TCS_BOTTOM = 0x0002, TCS_RIGHT = 0x0002, TCS_VERTICAL = 0x0080, TCS_BUTTONS = 0x0100,
                TCS_FIXEDWIDTH = 0x0400, TCS_OWNERDRAWFIXED = 0x2000, TCS_TOOLTIPS = 0x4000,
                TCS_FOCUSNEVER = 0x8000;
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8;
constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_GETITEMW = 0x133C, TCM_SETITEMW = 0x133D,
               TCM_INSERTITEMW = 0x133E, TCM_DELETEITEM = 0x1308, TCM_DELETEALLITEMS = 0x1309,
               TCM_GETITEMRECT = 0x130A, TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_HITTEST = 0x130D,
               TCM_ADJUSTRECT = 0x1328, TCM_SETITEMSIZE = 0x1329, TCM_SETCURFOCUS = 0x1330;
constexpr UINT TCN_FIRST = static_cast<UINT>(-550);
// TCN_SELCHANGING (-552) comes before the switch, and a TRUE answer to it keeps the current tab;
// TCN_SELCHANGE (-551) comes after. Save the old page in the first and show the new one in the
// second.
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1, TCN_SELCHANGING = TCN_FIRST - 2;
// mask selects the fields by TCIF_ bits. For reading text the caller supplies the buffer in
// pszText and its size in cchTextMax; for setting, the text is read up to its terminator.
struct TCITEMW {
    UINT mask;
    DWORD dwState, dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
// Image lists.
using HIMAGELIST = struct HIMAGELIST__*;
constexpr UINT ILC_MASK = 0x1, ILC_COLOR = 0x0, ILC_COLOR24 = 0x18, ILC_COLOR32 = 0x20;
constexpr UINT ILD_NORMAL = 0x0, ILD_TRANSPARENT = 0x1;
// List views.
constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_TYPEMASK = 0x3,
                LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_NOCOLUMNHEADER = 0x4000,
                LVS_AUTOARRANGE = 0x100, LVS_NOSCROLL = 0x2000;
constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_FULLROWSELECT = 0x20, LVS_EX_BORDERSELECT = 0x8000,
                LVS_EX_DOUBLEBUFFER = 0x10000;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
// LVM_GETNEXTITEM searches after the index it is given, so a walk over the selected items starts
// at -1 and passes each result back in until -1 is returned.
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
constexpr UINT LVSIL_NORMAL = 0, LVSIL_SMALL = 1;
// LVHT_ONITEM joins the three item parts: 0x2 + 0x4 + 0x8 = 0xE. Test for a hit on an item with a
// mask, as flags normally holds just one of the parts.
constexpr UINT LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4, LVHT_ONITEMSTATEICON = 0x8,
               LVHT_ONITEM = 0xE;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
constexpr UINT LVM_FIRST = 0x1000;
// Offsets are decimal while the base is hexadecimal: LVM_GETITEMW is 0x1000 + 75 = 0x104B. Keep
// that in mind when comparing with numbers from a message log.
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1, LVM_GETIMAGELIST = LVM_FIRST + 2,
               LVM_SETIMAGELIST = LVM_FIRST + 3, LVM_GETITEMCOUNT = LVM_FIRST + 4,
               LVM_DELETEITEM = LVM_FIRST + 8, LVM_DELETEALLITEMS = LVM_FIRST + 9,
               LVM_GETNEXTITEM = LVM_FIRST + 12, LVM_GETITEMRECT = LVM_FIRST + 14,
               LVM_HITTEST = LVM_FIRST + 18, LVM_ENSUREVISIBLE = LVM_FIRST + 19,
               LVM_DELETECOLUMN = LVM_FIRST + 28, LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
               LVM_SETTEXTCOLOR = LVM_FIRST + 36, LVM_SETTEXTBKCOLOR = LVM_FIRST + 38,
               LVM_SETITEMSTATE = LVM_FIRST + 43, LVM_GETITEMSTATE = LVM_FIRST + 44,
               LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54, LVM_GETITEMW = LVM_FIRST + 75,
               LVM_SETITEMW = LVM_FIRST + 76, LVM_INSERTITEMW = LVM_FIRST + 77,
               LVM_INSERTCOLUMNW = LVM_FIRST + 97, LVM_GETITEMTEXTW = LVM_FIRST + 115,
               LVM_SETITEMTEXTW = LVM_FIRST + 116, LVM_SETICONSPACING = LVM_FIRST + 53,
               LVM_GETCOLUMNWIDTH = LVM_FIRST + 29, LVM_GETTOPINDEX = LVM_FIRST + 39,
               LVM_GETCOUNTPERPAGE = LVM_FIRST + 40, LVM_SUBITEMHITTEST = LVM_FIRST + 57;
constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
// Counted down from -100, so LVN_ITEMCHANGED is -101 and LVN_KEYDOWN is -155. The range stays
// clear of the tooltip codes from -520 and the tab codes from -550, which lets one handler switch
// on code.
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0, LVN_ITEMCHANGED = LVN_FIRST - 1,
               LVN_INSERTITEM = LVN_FIRST - 2, LVN_DELETEITEM = LVN_FIRST - 3,
               LVN_DELETEALLITEMS = LVN_FIRST - 4, LVN_COLUMNCLICK = LVN_FIRST - 8,
               LVN_KEYDOWN = LVN_FIRST - 55;
// Serves both reading and writing, with mask naming the fields that count. stateMask names the
// bits of state that may change: to clear a selection set state to 0 and stateMask to
// LVIS_SELECTED. iSubItem 0 is the item itself, and higher numbers are further columns.
struct LVITEMW {
    UINT mask;
    int iItem, iSubItem;
    UINT state, stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
struct LVCOLUMNW {
    UINT mask;
    int fmt, cx;
    LPWSTR pszText;
    int cchTextMax, iSubItem;
};
// The caller fills in pt, in client coordinates, and the list view fills in the rest. iItem is -1
// when the point is on no item.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem, iSubItem;
};
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem, iSubItem;
    UINT uNewState, uOldState, uChanged;
    POINT ptAction;
    LPARAM lParam;
};
// Has the same fields in the same order as NMLISTVIEW, with uKeyFlags added at the end for the
// modifier keys. Code that needs just the item and column can treat both alike.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem, iSubItem;
    UINT uNewState, uOldState, uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
// Menus.
constexpr UINT MF_STRING = 0x0, MF_ENABLED = 0x0, MF_UNCHECKED = 0x0, MF_BYCOMMAND = 0x0, MF_GRAYED = 0x1,
               MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_SEPARATOR = 0x800,
               MF_BYPOSITION = 0x400;
// The zero values are defaults and can't be tested for as bits. With TPM_RETURNCMD the call
// returns the chosen command's id, or 0 when nothing was chosen, in place of plain success.
constexpr UINT TPM_LEFTALIGN = 0x0, TPM_LEFTBUTTON = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_CENTERALIGN = 0x4,
               TPM_RIGHTALIGN = 0x8, TPM_TOPALIGN = 0x0, TPM_BOTTOMALIGN = 0x20, TPM_NONOTIFY = 0x80,
               TPM_RETURNCMD = 0x100;

// ---- functions ----------------------------------------------------------------
ATOM RegisterClassW(const WNDCLASSW* wc);
// menuOrId is a menu for a top-level window and the control's id for a WS_CHILD window. WM_CREATE
// runs before this returns, so a window procedure can't rely on the caller having stored the
// handle yet; param reaches it as lpCreateParams.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int w, int h,
                     HWND parent, HMENU menuOrId, HINSTANCE inst, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND parent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetAncestorTop(HWND hwnd);  // the top-level window above hwnd (or hwnd)
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetDesktopWindow();
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
int GetClassNameW(HWND hwnd, LPWSTR out, int max);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// max counts the terminator, so a buffer for the full text needs GetWindowTextLengthW plus one.
// Longer text is cut to fit.
int GetWindowTextW(HWND hwnd, LPWSTR out, int max);
int GetWindowTextLengthW(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
// A shown window the desktop has minimised (it stays visible, as in Win32).
BOOL IsIconic(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int w, int h, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rc);
BOOL GetClientRect(HWND hwnd, RECT* rc);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT n);
HWND WindowFromPoint(POINT pt);
HWND ChildWindowFromPoint(HWND parent, POINT pt);
// The callback goes on with TRUE and stops the walk with FALSE; lp is handed to it unchanged,
// which is the way to pass in state.
BOOL EnumChildWindows(HWND parent, BOOL (*fn)(HWND, LPARAM), LPARAM lp);

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Waits for the window procedure's result, so pointers to local data may be passed. PostMessageW
// returns at once, and whatever its parameters point to has to live until the message is handled.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp);
void PostQuitMessage(int code);
// Returns FALSE for WM_QUIT, which ends a loop that tests the result. PeekMessageW returns FALSE
// when nothing is waiting, so a loop built on it has to look for WM_QUIT itself.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
DWORD GetCurrentThreadId();
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);
BOOL InSendMessage();
DWORD GetMessageTime();

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The high bit tells whether the key is down, so a pressed key gives a negative SHORT; the low bit
// is the toggle state of keys such as VK_CAPITAL. Test the sign or the bit, not for equality with
// 1.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
UINT GetDoubleClickTime();

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rc);
BOOL GetUpdateRect(HWND hwnd, RECT* rc, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags);
// Has to be matched by EndPaint. BeginPaint also validates the update region; a WM_PAINT handler
// that neither calls it nor validates would be sent WM_PAINT again and again.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
// Takes the window given to GetDC or GetWindowDC along with the context. A context from BeginPaint
// goes back through EndPaint instead.
int ReleaseDC(HWND hwnd, HDC hdc);

BOOL SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);

BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR out, int max);
LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp);
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL MessageBeep(UINT type);

// Menus.
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text);
// In Win32 this also destroys a submenu opened by the item, while RemoveMenu only takes the item
// out and leaves the submenu's handle valid. Use RemoveMenu when the submenu is to be used again.
// With both, MF_BYPOSITION makes pos an index and not a command id.
BOOL DeleteMenu(HMENU menu, UINT pos, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT pos, UINT flags);
BOOL ModifyMenuW(HMENU menu, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text);
UINT EnableMenuItem(HMENU menu, UINT id, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT id, UINT flags);
int GetMenuItemCount(HMENU menu);
// An item that opens a submenu has no command id and gives -1, which is 0xFFFFFFFF in the unsigned
// result; use GetSubMenu for it.
UINT GetMenuItemID(HMENU menu, int pos);
HMENU GetSubMenu(HMENU menu, int pos);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuStringW(HMENU menu, UINT id, LPWSTR out, int max, UINT flags);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// The window's system menu (Restore, Move, Size, Minimize, Maximize, Close), made on first use;
// revert drops the window's copy. Its commands arrive as WM_SYSCOMMAND.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL DrawMenuBar(HWND hwnd);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rc);

// Image lists.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST il);
int ImageList_Add(HIMAGELIST il, HBITMAP image, HBITMAP mask);
// The mask colour marks the pixels that are to be transparent, so no separate mask bitmap is
// needed; ImageList_Add takes one instead. Both return the index of the first new image, or -1 on
// failure.
int ImageList_AddMasked(HIMAGELIST il, HBITMAP image, COLORREF mask);
// An index of -1 appends the icon and others replace the image there; the result is the index
// used.
int ImageList_ReplaceIcon(HIMAGELIST il, int index, HICON icon);
BOOL ImageList_Remove(HIMAGELIST il, int index);
int ImageList_GetImageCount(HIMAGELIST il);
BOOL ImageList_GetIconSize(HIMAGELIST il, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST il, int index, HDC hdc, int x, int y, UINT style);
