// What a person touches on the desktop, driven by injected mouse and keys on the
// headless backend: the file dialog, the menu bar, the system menu, the combo box
// and tooltip placement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../src/FileChooser.h"
#include "../src/MessageBoxDialog.h"
#include "../src/UiInternal.h"
#include "UiTestUtil.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "ui/Afx.h"

using dova::ui::injectClick;
using dova::ui::injectKeyPress;
using dova::ui::injectText;
using dova::ui::pumpPending;
namespace fs = std::filesystem;

namespace {

// A script that runs inside the next modal or menu loop, one step per tick of a helper
// window's timer (a menu loop reads the input a step gives before the next step);
// a second timer ends a loop that the script left running.
std::vector<std::function<void()>> g_steps;
void CALLBACK_runStep(HWND h, UINT, UINT_PTR id, DWORD) {
    if (g_steps.empty()) {
        KillTimer(h, id);
        return;
    }
    auto step = std::move(g_steps.front());
    g_steps.erase(g_steps.begin());
    if (step) step();
}
void CALLBACK_giveUp(HWND h, UINT, UINT_PTR id, DWORD) {
    KillTimer(h, id);
    ADD_FAILURE() << "the loop was still running after 5 s";
    dova::ui::injectKeyPress(VK_ESCAPE);
    if (HWND a = GetActiveWindow()) PostMessageW(a, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}
struct ScriptedLoop {
    HWND helper;
    explicit ScriptedLoop(std::function<void()> s)
        : ScriptedLoop(std::vector<std::function<void()>>{std::move(s)}) {}
    explicit ScriptedLoop(std::vector<std::function<void()>> steps) {
        helper = makeTop(50, 50, WS_POPUP);
        g_steps = std::move(steps);
        SetTimer(helper, 1, 20, &CALLBACK_runStep);
        SetTimer(helper, 2, 5000, &CALLBACK_giveUp);
    }
    ~ScriptedLoop() {
        g_steps.clear();
        DestroyWindow(helper);
    }
};

// Dispatches the input posted and what it posts in turn, but not the script's next tick: a step
// run from inside this one's pump (a busy machine makes the tick due meanwhile) would meet a box
// that is closing, its owner not yet given back the keys.
void pumpInput() {
    MSG msg;
    for (int n = 0; n < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_TIMER &&
                    msg.message != WM_QUIT;
         ++n)
        pumpPending(1);
}
void key(int vk) {
    injectKeyPress(vk);
    pumpInput();
}
void type(const wchar_t* s) {
    injectText(s);
    pumpInput();
}

// One folder per test process, removed when the process ends.
const fs::path& runFolder() {
    static const struct Folder {
        fs::path path = fs::temp_directory_path() / ("dova-ui-desktop-" + std::to_string(::getpid()));
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

fs::path freshFolder(const char* name) {
    fs::path p = runFolder() / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The picture of a window as pumped now.
struct Picture {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    explicit Picture(HWND top) { dova::ui::captureWindow(top, px, w, h); }
    std::uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF; }
    // How many pixels of a rectangle are darker than mid grey (text, lines).
    int dark(RECT r) const {
        int n = 0;
        for (int y = std::max<int>(0, r.top); y < std::min<int>(h, r.bottom); ++y)
            for (int x = std::max<int>(0, r.left); x < std::min<int>(w, r.right); ++x) {
                std::uint32_t c = at(x, y);
                if (((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) < 3 * 100) ++n;
            }
        return n;
    }
};

RECT childRectIn(HWND top, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    POINT o{0, 0};
    ClientToScreen(top, &o);
    OffsetRect(&r, -o.x, -o.y);
    return r;
}

}  // namespace

TEST(FileDialog, FiltersReadFromPairsOrFromTheirDescription) {
    using dova::ui::detail::parseFileFilter;
    struct Case {
        const wchar_t* filter;
        const wchar_t* defExt;
        std::vector<std::vector<std::wstring>> patterns;
    } cases[] = {
        {L"Jpg Files (*.jpg)|*.jpg|All Files (*.*)|*.*||", L"", {{L"*.jpg"}, {L"*.*"}}},
        {L"JPEG (*.JPG,*.JPEG,*.JPE,*.JFIF)", L"JPG", {{L"*.JPG", L"*.JPEG", L"*.JPE", L"*.JFIF"}}},
        {L"AVI File", L"avi", {{L"*.avi"}}},
        {L"XML File|*.xml;|All Files|*.*||", L"", {{L"*.xml"}, {L"*.*"}}},
        {L"", L"", {{L"*.*"}}},
    };
    for (const Case& c : cases) {
        auto f = parseFileFilter(c.filter, c.defExt);
        ASSERT_EQ(f.size(), c.patterns.size()) << dova::wideToUtf8(c.filter);
        for (size_t i = 0; i < f.size(); ++i)
            EXPECT_EQ(f[i].patterns, c.patterns[i]) << dova::wideToUtf8(c.filter);
    }
}

// A save dialog with nothing scripted: the typed name and Enter accept, the default
// extension is added, an existing file is replaced only when the user says Yes.
TEST(FileDialog, TypedNameAndEnterAcceptWithTheOverwriteRule) {
    fs::path dir = freshFolder("save");
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "old.JPG") << "x";
    std::ofstream(dir / "note.txt") << "x";
    const std::wstring absolute = (dir / "abs.jpg").wstring();
    struct Case {
        std::vector<const wchar_t*> typed;  // each followed by Enter
        int boxAnswer;                      // answer to "already exists", 0 none
        INT_PTR result;
        fs::path chosen;
    } cases[] = {
        {{L"photo"}, 0, IDOK, dir / "photo.JPG"},
        {{L"Sub", L"deep.jpg"}, 0, IDOK, dir / "Sub" / "deep.jpg"},
        {{L"old"}, IDYES, IDOK, dir / "old.JPG"},
        {{L"old"}, IDNO, IDCANCEL, {}},  // No keeps the dialog open; the script then presses Escape
        {{absolute.c_str()}, 0, IDOK, dir / "abs.jpg"},
    };
    for (const Case& c : cases) {
        dova::ui::clearMessageBoxAnswers();
        if (c.boxAnswer) dova::ui::addMessageBoxAnswer(L"already exists", c.boxAnswer);
        std::vector<std::wstring> typed(c.typed.begin(), c.typed.end());
        ScriptedLoop loop([&] {
            HWND dlg = GetActiveWindow();
            ASSERT_NE(dlg, nullptr);
            for (auto& t : typed) {
                type(t.c_str());
                key(VK_RETURN);
            }
            if (c.result == IDCANCEL) key(VK_ESCAPE);
        });
        std::wstring folder = dir.wstring();
        CFileDialog fd(FALSE, L".JPG", L"", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT,
                       L"JPEG (*.JPG,*.JPEG,*.JPE,*.JFIF)");
        fd.m_ofn.lpstrInitialDir = folder.c_str();
        fd.m_ofn.lpstrTitle = L"Save Picture";
        EXPECT_EQ(fd.DoModal(), c.result) << dova::wideToUtf8(typed[0]);
        if (c.result == IDOK) {
            EXPECT_EQ(fd.GetPathName().str(), c.chosen.wstring());
        }
    }
    dova::ui::clearMessageBoxAnswers();
}

namespace {
// Boxes shown to a person as the desktop backend shows them (headless they are answered unseen).
struct ShownBoxes : dova::ui::detail::Backend {
    int messageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override {
        return dova::ui::detail::runMessageBoxDialog(owner, text, caption, type);
    }
};
}  // namespace

// No to "already exists" in a box a person sees gives the name field back, all of it selected:
// the name typed next replaces it and Return saves under it (the focus left on another control
// took the keys, and Return there went up a folder).
TEST(FileDialog, AfterNoToReplaceTheTypedNameReplacesTheProposedOne) {
    fs::path dir = freshFolder("replace");
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "Sub" / "old.JPG") << "x";
    dova::ui::clearMessageBoxAnswers();
    dova::ui::detail::setBackend(std::make_unique<ShownBoxes>());
    HWND boxSeen = nullptr;
    ScriptedLoop loop(
        std::vector<std::function<void()>>{[&] {
                                               type(L"old");
                                               key(VK_RETURN);  // the box's loop runs the next step
                                           },
                                           [&] {
                                               boxSeen = GetActiveWindow();
                                               key(VK_ESCAPE);  // No
                                           },
                                           [&] {
                                               type(L"new");
                                               key(VK_RETURN);
                                           }});
    const std::wstring folder = (dir / "Sub").wstring();
    CFileDialog fd(FALSE, L".JPG", L"", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT,
                   L"JPEG (*.JPG,*.JPEG,*.JPE,*.JFIF)");
    fd.m_ofn.lpstrInitialDir = folder.c_str();
    fd.m_ofn.lpstrTitle = L"Save Video";
    const INT_PTR result = fd.DoModal();
    dova::ui::initBackend("headless");
    EXPECT_NE(boxSeen, nullptr);
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(fd.GetPathName().str(), (dir / "Sub" / "new.JPG").wstring());
}

// The folder list shows folders first and the files of the chosen type; a click on a
// file fills the name field, a double click on a folder opens it.
TEST(FileDialog, ListShowsFoldersAndMatchingFilesAndTakesClicks) {
    fs::path dir = freshFolder("open");
    fs::create_directories(dir / "Pictures");
    std::ofstream(dir / "Pictures" / "inner.jpg") << "x";
    std::ofstream(dir / "a.jpg") << "x";
    std::ofstream(dir / "b.png") << "x";
    std::vector<std::wstring> firstRows, innerRows;
    int darkInList = 0;
    ScriptedLoop loop([&] {
        HWND dlg = GetActiveWindow();
        HWND list = GetDlgItem(dlg, 1103);
        ASSERT_NE(list, nullptr);
        auto rows = [&] {
            std::vector<std::wstring> out;
            int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                wchar_t buf[256] = {};
                SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
                out.push_back(buf);
            }
            return out;
        };
        firstRows = rows();
        Picture pic(dlg);
        darkInList = pic.dark(childRectIn(dlg, list));
        RECT item;
        // Row 2 is "[Pictures]" after "[..]": a double click opens it.
        SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
        injectClick(list, 10, (item.top + item.bottom) / 2);
        injectClick(list, 10, (item.top + item.bottom) / 2);
        pumpPending();
        innerRows = rows();
        // A single click on the file fills the name; Enter opens it.
        SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
        injectClick(list, 10, (item.top + item.bottom) / 2);
        pumpPending();
        key(VK_RETURN);
    });
    std::wstring folder = dir.wstring();
    CFileDialog fd(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                   L"Jpg Files (*.jpg)|*.jpg|All Files (*.*)|*.*||");
    fd.m_ofn.lpstrInitialDir = folder.c_str();
    ASSERT_EQ(fd.DoModal(), IDOK);
    EXPECT_EQ(firstRows, (std::vector<std::wstring>{L"[..]", L"[Pictures]", L"a.jpg"}));
    EXPECT_EQ(innerRows, (std::vector<std::wstring>{L"[..]", L"inner.jpg"}));
    EXPECT_GT(darkInList, 50) << "the list draws its rows";
    EXPECT_EQ(fd.GetPathName().str(), (dir / "Pictures" / "inner.jpg").wstring());
}

// Saving a recording or a photo names no folder: the dialog opens in the user's home the
// first time, then where the user last chose a file (not in the program's own folder).
TEST(FileDialog, WithoutAFolderItOpensAtHomeThenWhereTheLastFileWasChosen) {
    const fs::path home = freshFolder("home"), videos = freshFolder("videos");
    const char* oldHome = std::getenv("HOME");
    const std::string keptHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    dova::ui::detail::forgetLastChosenFolder();
    std::vector<std::wstring> shown;
    auto save = [&](const std::wstring& typed) {
        ScriptedLoop loop([&] {
            HWND dlg = GetActiveWindow();
            ASSERT_NE(dlg, nullptr);
            wchar_t buf[512] = {};
            GetDlgItemTextW(dlg, 1101, buf, 512);
            shown.push_back(buf);
            type(typed.c_str());
            key(VK_RETURN);
        });
        CFileDialog fd(FALSE, L".avi", L"", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT,
                       L"AVI File");
        EXPECT_EQ(fd.DoModal(), IDOK);
        return fd.GetPathName().str();
    };
    EXPECT_EQ(save((videos / "first").wstring()), (videos / "first.avi").wstring());
    EXPECT_EQ(save(L"second"), (videos / "second.avi").wstring());
    if (oldHome)
        ::setenv("HOME", keptHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    dova::ui::detail::forgetLastChosenFolder();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], home.wstring());
    EXPECT_EQ(shown[1], videos.wstring());
}

// A save dialog offering several types shows the proposed name's type; a type chosen gives the
// name its extension, and a name typed without one gets the chosen type's.
TEST(FileDialog, TheTypeShownIsTheNamesAndAChosenTypeGivesItsExtension) {
    const fs::path dir = freshFolder("types");
    const wchar_t* videos =
        L"MPEG-1 Video (*.mpg)|*.mpg|AVI Video (*.avi)|*.avi|Flash Video (*.flv)|*.flv|3GP Video "
        L"(*.3gp)|*.3gp||";
    struct Case {
        const wchar_t* filter;
        const wchar_t* proposed;
        int choose;              // the type chosen in the dialog, -1 none
        const wchar_t* typed;    // typed over the name, nullptr to keep it
        int shown;               // the type shown as the dialog opens
        std::wstring nameAfter;  // the name field after the choice
        const wchar_t* chosen;   // the file name accepted
    } cases[] = {
        {videos, L"dova_video01.mpg", -1, nullptr, 0, L"dova_video01.mpg", L"dova_video01.mpg"},
        {videos, L"take.avi", -1, nullptr, 1, L"take.avi", L"take.avi"},
        {videos, L"dova_video01.mpg", 1, nullptr, 0, L"dova_video01.avi", L"dova_video01.avi"},
        {videos, L"dova_video01.mpg", 3, L"clip", 0, L"dova_video01.3gp", L"clip.3gp"},
        {videos, L"notes.txt", 2, nullptr, 0, L"notes.txt", L"notes.txt"},
        {L"JPEG (*.JPG,*.JPEG,*.JPE,*.JFIF)", L"dova_imageengine.JPG", -1, L"shot", 0,
         L"dova_imageengine.JPG", L"shot.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dova::wideToUtf8(c.proposed) + " type " + std::to_string(c.choose));
        int shown = -2;
        std::wstring nameAfter;
        ScriptedLoop loop([&] {
            HWND dlg = GetActiveWindow();
            ASSERT_NE(dlg, nullptr);
            HWND types = GetDlgItem(dlg, 1105);
            shown = static_cast<int>(SendMessageW(types, CB_GETCURSEL, 0, 0));
            if (c.choose >= 0) {
                SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(c.choose), 0);
                SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(1105, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(types));
            }
            wchar_t buf[256] = {};
            GetDlgItemTextW(dlg, 1104, buf, 256);
            nameAfter = buf;
            if (c.typed) {
                SetFocus(GetDlgItem(dlg, 1104));
                SendMessageW(GetDlgItem(dlg, 1104), EM_SETSEL, 0, -1);
                type(c.typed);
            }
            key(VK_RETURN);
        });
        const std::wstring proposed = (dir / c.proposed).wstring();
        CFileDialog fd(FALSE, nullptr, proposed.c_str(), OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, c.filter);
        ASSERT_EQ(fd.DoModal(), IDOK);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(nameAfter, c.nameAfter);
        EXPECT_EQ(fd.GetPathName().str(), (dir / c.chosen).wstring());
    }
}

// A preset answer still answers without showing anything; a leading dot of the
// default extension is not doubled.
TEST(FileDialog, PresetAnswerSkipsTheDialog) {
    dova::ui::setFileDialogAnswer(L"/data/shot");
    CFileDialog fd(FALSE, L".JPG", nullptr, OFN_OVERWRITEPROMPT, nullptr);
    EXPECT_EQ(fd.DoModal(), IDOK);
    EXPECT_EQ(fd.GetPathName().str(), L"/data/shot.JPG");
    dova::ui::setFileDialogAnswer(L"");
    EXPECT_EQ(fd.DoModal(), IDCANCEL);
}

namespace {
int g_ownerTicks = 0;
void CALLBACK_countTick(HWND, UINT, UINT_PTR, DWORD) {
    ++g_ownerTicks;
}
void clickButton(HWND box, int id) {
    HWND b = GetDlgItem(box, id);
    ASSERT_NE(b, nullptr) << "no button " << id;
    RECT r;
    GetClientRect(b, &r);
    injectClick(b, r.right / 2, r.bottom / 2);
    pumpPending();
}
}  // namespace

// A person's message box: it shows the question over its owner, which waits disabled
// while the program's timers go on (nothing stands still until it is answered), and a
// click on a button answers.
TEST(MessageBoxDialog, APersonAnswersWhileTheProgramGoesOn) {
    HWND owner = makeTop(400, 300, WS_POPUP | WS_CAPTION | WS_VISIBLE);
    g_ownerTicks = 0;
    SetTimer(owner, 7, 10, &CALLBACK_countTick);
    int ticksAtOpen = -1, ticksLater = -1, darkText = 0;
    bool ownerEnabled = true;
    std::wstring caption, yes, no;
    std::vector<std::function<void()>> steps{[&] {
        HWND box = GetActiveWindow();
        ASSERT_NE(box, owner);
        wchar_t buf[128] = {};
        GetWindowTextW(box, buf, 128);
        caption = buf;
        GetDlgItemTextW(box, IDYES, buf, 128);
        yes = buf;
        GetDlgItemTextW(box, IDNO, buf, 128);
        no = buf;
        ownerEnabled = IsWindowEnabled(owner);
        ticksAtOpen = g_ownerTicks;
        Picture shown(box);
        RECT yesRect = childRectIn(box, GetDlgItem(box, IDYES));
        darkText = shown.dark(RECT{0, 0, shown.w, yesRect.top});
    }};
    for (int i = 0; i < 10; ++i) steps.push_back(nullptr);
    steps.push_back([&] {
        ticksLater = g_ownerTicks;
        clickButton(GetActiveWindow(), IDNO);
    });
    ScriptedLoop loop(std::move(steps));
    EXPECT_EQ(dova::ui::detail::runMessageBoxDialog(
                  owner, L"New graphics are available. Do you want to update them now?", L"dova - Message",
                  MB_YESNO | MB_ICONINFORMATION),
              IDNO);
    EXPECT_EQ(caption, L"dova - Message");
    EXPECT_EQ(yes, L"Yes");
    EXPECT_EQ(no, L"No");
    EXPECT_GT(darkText, 200) << "the question is written in the box";
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_GT(ticksLater, ticksAtOpen + 3) << "the owner's timer stood still while the box was open";
    DestroyWindow(owner);
}

// Return takes the default button; Escape and the close box answer Cancel, No on a question
// without Cancel (the answer that changes nothing), or OK for a lone OK; every box offers
// the close box the window manager draws.
TEST(MessageBoxDialog, KeysAnswerAsTheBoxAllows) {
    constexpr int kCloseBox = 0;
    struct Case {
        UINT type;
        int vk;  // kCloseBox: the title bar's close box
        int answer;
    } cases[] = {
        {MB_YESNO, VK_RETURN, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, VK_RETURN, IDCANCEL},
        {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
        {MB_OK, VK_ESCAPE, IDOK},
        {MB_OK, VK_RETURN, IDOK},
        {MB_YESNO, VK_ESCAPE, IDNO},
        {MB_YESNO, kCloseBox, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, VK_ESCAPE, IDNO},
        {MB_YESNOCANCEL, VK_ESCAPE, IDCANCEL},
        {MB_YESNOCANCEL, kCloseBox, IDCANCEL},
    };
    HWND owner = makeTop(400, 300, WS_POPUP | WS_CAPTION | WS_VISIBLE);
    for (const Case& c : cases) {
        bool open = false, closeOffered = false;
        ScriptedLoop loop({[&] {
                               HWND box = GetActiveWindow();
                               closeOffered = (GetWindowLongW(box, GWL_STYLE) & WS_SYSMENU) != 0;
                               if (c.vk != kCloseBox)
                                   key(c.vk);
                               else
                                   SendMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
                           },
                           nullptr,
                           [&] {
                               HWND box = GetActiveWindow();
                               open = box && box != owner;
                               if (open) clickButton(box, IDNO);
                           }});
        EXPECT_EQ(dova::ui::detail::runMessageBoxDialog(owner, L"Go on?", L"dova", c.type), c.answer)
            << "type " << c.type << " key " << c.vk;
        EXPECT_FALSE(open) << "type " << c.type << " key " << c.vk << ": the box stayed open";
        EXPECT_TRUE(closeOffered) << "type " << c.type;
    }
    DestroyWindow(owner);
}

namespace {
enum { IDC_PAGE_CHECK = 300, IDC_PAGE_EDIT };
const DialogTemplate kHolder{L"Holder",
                             320,
                             240,
                             WS_POPUP | WS_CAPTION | WS_SYSMENU,
                             0,
                             {
                                 {L"Button", L"OK", IDOK, 150, 200, 70, 26, WS_TABSTOP | BS_DEFPUSHBUTTON},
                                 {L"Button", L"Cancel", IDCANCEL, 230, 200, 70, 26, WS_TABSTOP},
                             }};
const DialogTemplate kPage{
    L"",
    300,
    180,
    WS_CHILD,
    0,
    {
        {L"Button", L"Set as default", IDC_PAGE_CHECK, 10, 10, 120, 20, WS_TABSTOP | BS_AUTOCHECKBOX},
        {L"Edit", L"", IDC_PAGE_EDIT, 10, 40, 120, 22, WS_TABSTOP, WS_EX_CLIENTEDGE},
    }};
}  // namespace

// A dialog that holds pages (as a tab control's): Return and Escape with the focus on a
// page's control end the holding dialog as its OK and Cancel do, and the page stays shown;
// the page's own button still takes Return.
TEST(DialogPages, ReturnAndEscapeOnAPageAreTheHoldingDialogs) {
    struct Case {
        const char* name;
        int focus;  // control of the page that has the focus
        int vk;
        INT_PTR result;
    } cases[] = {
        {"Escape on a check box", IDC_PAGE_CHECK, VK_ESCAPE, IDCANCEL},
        {"Escape in an edit", IDC_PAGE_EDIT, VK_ESCAPE, IDCANCEL},
        {"Return in an edit", IDC_PAGE_EDIT, VK_RETURN, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDialog holder(&kHolder), page(&kPage);
        bool pageShown = false;
        ScriptedLoop loop({[&] {
                               ASSERT_TRUE(page.Create(&kPage, &holder));
                               page.SetWindowPos(nullptr, 4, 4, 0, 0,
                                                 SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
                               ::SetFocus(page.GetDlgItem(c.focus)->m_hWnd);
                               key(c.vk);
                               pageShown = page.IsWindowVisible() != FALSE;
                           },
                           nullptr,
                           [&] {
                               if (holder.m_hWnd) holder.EndDialog(IDABORT);  // the key ended nothing
                           }});
        EXPECT_EQ(holder.DoModal(), c.result);
        EXPECT_TRUE(pageShown) << "the key hid the page";
    }
}

// Bringing forward a window that has a dialog open over it brings the dialog: it stays the
// window that takes input (as after the tray shows the main window again).
TEST(DialogPages, AWindowBroughtForwardWithADialogOpenBringsTheDialog) {
    HWND owner = makeTop(400, 300, WS_POPUP | WS_CAPTION | WS_VISIBLE);
    SetActiveWindow(owner);
    CWnd ownerWnd;
    ownerWnd.Attach(owner);
    CDialog dialog(&kHolder, &ownerWnd);
    HWND activeAfter = nullptr;
    ScriptedLoop loop(std::function<void()>([&] {
        SetForegroundWindow(owner);
        activeAfter = GetActiveWindow();
        dialog.EndDialog(IDOK);
    }));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_NE(activeAfter, owner);
    EXPECT_NE(activeAfter, nullptr);
    ownerWnd.Detach();
    DestroyWindow(owner);
}

// A dialog open over its owner holds it, as the owner's input is Win32's under a modal loop:
// a click on the owner's child and a key with the owner's child focused reach nothing, and a
// press on the owner activates the dialog. Hidden with its owner (the tray hides the program),
// the dialog comes back with it, above it: a click where the dialog lies is the dialog's, also
// after the owner is raised.
TEST(DialogPages, ADialogHoldsItsOwnerAndHidesAndShowsWithIt) {
    HWND owner = makeTop(600, 400, WS_POPUP | WS_CAPTION | WS_VISIBLE);
    HWND child = makeChild(owner, 7, 10, 10, 100, 100);
    SetActiveWindow(owner);
    CWnd ownerWnd;
    ownerWnd.Attach(owner);
    CDialog dialog(&kHolder, &ownerWnd);
    Recorder::clear();
    bool hiddenWithOwner = false, shownWithOwner = false;
    HWND activeAfterPress = nullptr, underOk = nullptr, underOkAfterRaise = nullptr;
    ScriptedLoop loop(std::vector<std::function<void()>>{
        [&] {
            dova::ui::injectClick(child, 5, 5);
            ::SetFocus(child);  // as a control of the owner might ask for itself
            key('A');
            POINT p{5, 5};
            ClientToScreen(child, &p);
            dova::ui::injectMouseButton(0, true, p.x, p.y);
            dova::ui::injectMouseButton(0, false, p.x, p.y);
            pumpPending();
            activeAfterPress = GetActiveWindow();
        },
        [&] {
            ShowWindow(owner, SW_HIDE);
            hiddenWithOwner = !dialog.IsWindowVisible();
            ShowWindow(owner, SW_SHOW);
            shownWithOwner = dialog.IsWindowVisible() != FALSE;
            CRect ok;
            dialog.GetDlgItem(IDOK)->GetWindowRect(&ok);
            underOk = WindowFromPoint(ok.CenterPoint());
            SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            underOkAfterRaise = WindowFromPoint(ok.CenterPoint());
            dialog.EndDialog(IDOK);
        }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    for (UINT m : Recorder::messagesOf(child))
        EXPECT_TRUE(m != WM_LBUTTONDOWN && m != WM_LBUTTONUP && m != WM_KEYDOWN && m != WM_CHAR)
            << "the owner's child took message " << m << " while the dialog was open";
    EXPECT_NE(activeAfterPress, owner) << "a press on the owner activated it";
    EXPECT_TRUE(hiddenWithOwner) << "the dialog stayed shown while its owner was hidden";
    EXPECT_TRUE(shownWithOwner) << "the dialog did not come back with its owner";
    EXPECT_NE(underOk, nullptr);
    EXPECT_EQ(GetAncestorTop(underOk), dialog.m_hWnd) << "the owner shown again lies over the dialog";
    EXPECT_NE(underOkAfterRaise, nullptr);
    EXPECT_EQ(GetAncestorTop(underOkAfterRaise), dialog.m_hWnd) << "the owner raised lies over the dialog";
    ownerWnd.Detach();
    DestroyWindow(owner);
}

namespace {
enum { ID_EXIT = 201, ID_OPTIONS, ID_START, ID_STOP, ID_ABOUT };

HMENU makeBar() {
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), tools = CreatePopupMenu(), cam = CreatePopupMenu(),
          help = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, ID_EXIT, L"&Exit\tCtrl+X");
    AppendMenuW(tools, MF_STRING, ID_OPTIONS, L"Options...");
    AppendMenuW(tools, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(cam, MF_STRING, ID_START, L"Start\tF7");
    AppendMenuW(cam, MF_STRING | MF_GRAYED, ID_STOP, L"Stop\tF8");
    AppendMenuW(tools, MF_POPUP, reinterpret_cast<UINT_PTR>(cam), L"dova Cam");
    AppendMenuW(help, MF_STRING, ID_ABOUT, L"&About dova");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), L"&Tools");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
    return bar;
}

struct MenuWindow {
    HWND top;
    HWND child;
    MenuWindow() {
        top = makeTop(400, 300, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
        child = makeChild(top, 7, 0, 0, 50, 30);
        SetMenu(top, makeBar());
        pumpPending();
        Recorder::clear();
    }
    ~MenuWindow() {
        HMENU bar = GetMenu(top);
        DestroyWindow(top);
        DestroyMenu(bar);
    }
    std::vector<WPARAM> commands(UINT msg) const {
        std::vector<WPARAM> out;
        std::lock_guard<std::mutex> g(Recorder::lock());
        for (auto& e : Recorder::log())
            if (e.hwnd == top && e.msg == msg) out.push_back(e.wp);
        return out;
    }
};

// The popup window under a screen point, or null.
HWND popupAt(int x, int y) {
    HWND h = WindowFromPoint(POINT{x, y});
    wchar_t cls[32] = {};
    if (h) GetClassNameW(h, cls, 32);
    return std::wstring(cls) == L"#32768" ? h : nullptr;
}
}  // namespace

// The bar takes its height from the client area and is drawn above it.
TEST(MenuBar, ShrinksTheClientAreaAndIsDrawn) {
    MenuWindow w;
    RECT wr, cr, kid;
    GetWindowRect(w.top, &wr);
    GetClientRect(w.top, &cr);
    GetWindowRect(w.child, &kid);
    int bar = GetSystemMetrics(SM_CYMENU);
    EXPECT_EQ(wr.bottom - wr.top, 300);
    EXPECT_EQ(cr.bottom, 300 - bar);
    EXPECT_EQ(kid.top, wr.top + bar);
    EXPECT_EQ(WindowFromPoint(POINT{wr.left + 10, wr.top + bar + 5}), w.child);
    std::vector<std::uint32_t> px;
    int pw = 0, ph = 0;
    ASSERT_TRUE(dova::ui::captureWindowFrame(w.top, px, pw, ph));
    ASSERT_EQ(ph, 300);
    // Dark text pixels in the bar's left part (the item names), none in the client below it.
    int text = 0, below = 0;
    for (int y = 0; y < bar; ++y)
        for (int x = 60; x < 150; ++x) text += (px[static_cast<size_t>(y) * pw + x] & 0xFF) < 100;
    for (int y = bar + 40; y < bar + 60; ++y)
        for (int x = 60; x < 150; ++x) below += (px[static_cast<size_t>(y) * pw + x] & 0xFF) < 100;
    EXPECT_GT(text, 20);
    EXPECT_EQ(below, 0);
    SetMenu(w.top, nullptr);
    GetClientRect(w.top, &cr);
    EXPECT_EQ(cr.bottom, 300);
}

// A click on a bar item opens its popup (after WM_INITMENUPOPUP); a click on an item
// posts its command; hovering opens a cascade; a press outside closes everything.
TEST(MenuBar, MouseOpensPopupsAndChoosesCommands) {
    MenuWindow w;
    RECT wr;
    GetWindowRect(w.top, &wr);
    const int barY = wr.top + 10;
    // File is first (about 0..40 px), Tools next (about 40..90 px).
    HWND shown = nullptr, cascade = nullptr;
    RECT pr{};
    struct Case {
        int barX;         // where on the bar to press
        int rowsDown;     // row of the popup to click (0-based), -1: click outside
        bool viaCascade;  // hover row 2 (the cascade) and click its first row
        WPARAM command;
    } cases[] = {
        {wr.left + 12, 0, false, ID_EXIT},
        {wr.left + 60, 0, false, ID_OPTIONS},
        {wr.left + 60, 2, true, ID_START},
        {wr.left + 12, -1, false, 0},
    };
    for (const Case& c : cases) {
        Recorder::clear();
        shown = cascade = nullptr;
        ScriptedLoop loop(std::vector<std::function<void()>>{
            [&] {
                shown = popupAt(c.barX + 5, barY + 20);
                if (shown) GetWindowRect(shown, &pr);
                if (c.rowsDown < 0) {
                    dova::ui::injectMouseButton(0, true, wr.left + 300, wr.top + 250);
                    dova::ui::injectMouseButton(0, false, wr.left + 300, wr.top + 250);
                    return;
                }
                int rowY = pr.top + 2 + 11 + (c.viaCascade ? 22 + 8 : 22 * c.rowsDown);
                dova::ui::injectMouseMove(pr.left + 20, rowY);
                if (!c.viaCascade) {
                    dova::ui::injectMouseButton(0, true, pr.left + 20, rowY);
                    dova::ui::injectMouseButton(0, false, pr.left + 20, rowY);
                }
            },
            [&] {
                if (!c.viaCascade) return;
                cascade = popupAt(pr.right + 10, pr.top + 2 + 22 + 8 + 11);
                if (!cascade) return;
                RECT cr;
                GetWindowRect(cascade, &cr);
                dova::ui::injectMouseButton(0, true, cr.left + 20, cr.top + 13);
                dova::ui::injectMouseButton(0, false, cr.left + 20, cr.top + 13);
            }});
        dova::ui::injectMouseButton(0, true, c.barX, barY);
        dova::ui::injectMouseButton(0, false, c.barX, barY);
        pumpPending();
        pumpPending();
        EXPECT_NE(shown, nullptr) << c.barX;
        if (c.viaCascade) {
            EXPECT_NE(cascade, nullptr);
        }
        EXPECT_EQ(w.commands(WM_COMMAND), c.command ? std::vector<WPARAM>{c.command} : std::vector<WPARAM>{});
        EXPECT_FALSE(w.commands(WM_INITMENUPOPUP).empty());
        EXPECT_EQ(popupAt(c.barX + 5, barY + 20), nullptr) << "the popup is gone";
    }
}

// A press on the menu bar activates its window first, as a press anywhere on it does: a
// popup that closes when it loses activation (the smiley panel) closes when the main
// window's menu is opened.
TEST(MenuBar, APressOnTheBarActivatesItsWindow) {
    MenuWindow w;
    RECT wr;
    GetWindowRect(w.top, &wr);
    HWND panel = CreateWindowExW(0, L"Recorder", L"", WS_POPUP | WS_VISIBLE, wr.right + 20, wr.top, 40, 100,
                                 w.top, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    pumpPending();
    SetActiveWindow(panel);
    ASSERT_EQ(GetActiveWindow(), panel);
    HWND shown = nullptr, activeWhileOpen = nullptr;
    ScriptedLoop loop([&] {
        shown = popupAt(wr.left + 17, wr.top + 30);
        activeWhileOpen = GetActiveWindow();
        dova::ui::injectMouseButton(0, true, wr.left + 300, wr.top + 250);
        dova::ui::injectMouseButton(0, false, wr.left + 300, wr.top + 250);
    });
    dova::ui::injectMouseButton(0, true, wr.left + 12, wr.top + 10);
    dova::ui::injectMouseButton(0, false, wr.left + 12, wr.top + 10);
    pumpPending();
    pumpPending();
    EXPECT_NE(shown, nullptr) << "the File popup opened";
    EXPECT_EQ(activeWhileOpen, w.top);
    DestroyWindow(panel);
}

// F10 or Alt opens the bar for the keyboard: arrows move, Enter chooses, Escape leaves;
// Alt+letter opens the item with that mnemonic.
TEST(MenuBar, KeyboardOpensAndChooses) {
    MenuWindow w;
    struct Case {
        std::vector<int> start;  // keys pressed (down and up) to open the bar
        std::vector<int> keys;   // keys inside the menu loop, one per step
        std::vector<WPARAM> commands;
    } cases[] = {
        {{VK_F10}, {VK_RIGHT, VK_DOWN, VK_RETURN}, {ID_OPTIONS}},
        {{VK_MENU}, {VK_DOWN, VK_RETURN}, {ID_EXIT}},
        {{VK_F10}, {VK_LEFT, VK_RETURN, VK_RETURN}, {ID_ABOUT}},
        {{VK_F10}, {VK_RIGHT, VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}, {ID_START}},  // into the cascade
        {{VK_F10}, {VK_DOWN, VK_ESCAPE, VK_ESCAPE}, {}},
    };
    for (const Case& c : cases) {
        Recorder::clear();
        std::vector<std::function<void()>> steps;
        for (int k : c.keys) steps.push_back([k] { injectKeyPress(k); });
        ScriptedLoop loop(steps);
        for (int k : c.start) injectKeyPress(k);
        pumpPending();
        pumpPending();
        EXPECT_EQ(w.commands(WM_COMMAND), c.commands) << c.keys.size();
    }
    // Alt+T opens Tools with its first item highlighted.
    Recorder::clear();
    ScriptedLoop loop([] { injectKeyPress(VK_RETURN); });
    dova::ui::injectKey(VK_MENU, true);
    dova::ui::injectKey('T', true);
    dova::ui::injectKey('T', false);
    dova::ui::injectKey(VK_MENU, false);
    pumpPending();
    pumpPending();
    EXPECT_EQ(w.commands(WM_COMMAND), std::vector<WPARAM>{ID_OPTIONS});
}

// Alt+Space opens the system menu at the window's corner; an item appended to it
// arrives as WM_SYSCOMMAND with its id.
TEST(MenuBar, AltSpaceOpensTheSystemMenu) {
    MenuWindow w;
    HMENU sys = GetSystemMenu(w.top, FALSE);
    ASSERT_NE(sys, nullptr);
    AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(sys, MF_STRING, 16, L"&About dova...");
    HWND shown = nullptr;
    POINT corner{0, 0};
    ClientToScreen(w.top, &corner);
    ScriptedLoop loop(std::vector<std::function<void()>>{
        [&] {
            shown = popupAt(corner.x + 10, corner.y + 10);
            injectKeyPress(VK_UP);  // from nothing up wraps to the last item
        },
        [] { injectKeyPress(VK_RETURN); }});
    dova::ui::injectKey(VK_MENU, true);
    dova::ui::injectKey(VK_SPACE, true);
    dova::ui::injectKey(VK_SPACE, false);
    dova::ui::injectKey(VK_MENU, false);
    pumpPending();
    pumpPending();
    EXPECT_NE(shown, nullptr);
    auto sysCommands = w.commands(WM_SYSCOMMAND);
    EXPECT_NE(std::find(sysCommands.begin(), sysCommands.end(), WPARAM{16}), sysCommands.end());
    EXPECT_TRUE(w.commands(WM_COMMAND).empty());
}

// A drop-down combo whose template is 120 px high is one line high while closed, so
// the field below it stays visible and clickable; its list drops down on a click.
TEST(ComboBox, ClosedIsOneLineAndTheListDropsDown) {
    HWND top = makeTop(300, 250, WS_POPUP | WS_VISIBLE);
    HWND combo = makeChild(top, 1, 10, 10, 150, 120, L"ComboBox", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN);
    HWND below = makeChild(top, 2, 10, 45, 150, 22, L"Edit", WS_CHILD | WS_VISIBLE);
    for (const wchar_t* s : {L"alice", L"bob", L"carol"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    pumpPending();
    RECT r;
    GetWindowRect(combo, &r);
    EXPECT_LE(r.bottom - r.top, 24);
    RECT e;
    GetWindowRect(below, &e);
    EXPECT_EQ(WindowFromPoint(POINT{e.left + 20, e.top + 10}), below) << "the field below is not covered";
    Picture pic(top);
    RECT er = childRectIn(top, below);
    EXPECT_EQ(pic.dark(RECT{er.left + 20, er.top + 4, er.right - 20, er.bottom - 4}), 0)
        << "nothing drawn over it";
    injectClick(combo, (r.right - r.left) - 5, (r.bottom - r.top) / 2);
    pumpPending();
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    HWND list = WindowFromPoint(POINT{r.left + 20, r.bottom + 5});
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list, below) << "the open list lies over the field below";
    injectKeyPress(VK_ESCAPE);
    pumpPending();
    DestroyWindow(top);
}

// A tip shows by the pointer: just below it, and above it when the pointer is near the
// bottom of the screen, always on the screen.
TEST(ToolTip, ShowsByThePointerAndOnTheScreen) {
    dova::ManualClock clock(0);
    dova::ui::setClock(&clock);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        int x, y;  // where the top-level window sits
    } cases[] = {{100, 100}, {sw - 60, sh - 40}};
    Recorder::registerClass();
    for (const Case& c : cases) {
        HWND top = CreateWindowExW(0, L"Recorder", L"tip", WS_POPUP | WS_VISIBLE, c.x, c.y, 60, 40, nullptr,
                                   nullptr, nullptr, nullptr);
        CToolTipCtrl tip;
        ASSERT_TRUE(tip.Create(CWnd::FromHandle(top), TTS_ALWAYSTIP));
        CRect rc(0, 0, 60, 40);
        ASSERT_TRUE(tip.AddTool(CWnd::FromHandle(top), L"A tip long enough to need some room", &rc, 1));
        tip.Activate(TRUE);
        // The window relays its mouse messages to the tip, as the program's windows do.
        auto pumpRelaying = [&] {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                tip.RelayEvent(&m);
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        };
        POINT at{c.x + 30, c.y + 20};
        dova::ui::injectMouseMove(at.x, at.y);
        pumpRelaying();
        clock.advance(600);
        pumpRelaying();
        ASSERT_TRUE(::IsWindowVisible(tip));
        RECT r;
        GetWindowRect(tip, &r);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, sw);
        EXPECT_LE(r.bottom, sh);
        EXPECT_LE(std::abs(r.left - at.x), r.right - r.left) << "beside the pointer";
        EXPECT_TRUE(std::abs(r.top - (at.y + 20)) <= 2 || std::abs(r.bottom - at.y) <= 4)
            << "just below or above";
        tip.DestroyWindow();
        DestroyWindow(top);
    }
    dova::ui::setClock(nullptr);
}

// A dialog that takes its menu while it initialises keeps its template's client size,
// as a dialog whose template names a menu.
TEST(MenuBar, DialogWithAMenuKeepsItsClientSize) {
    static const DialogTemplate t{L"Menu dialog", 300, 200, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {}};
    struct MenuDialog : CDialog {
        MenuDialog() : CDialog(&t) {}
        BOOL OnInitDialog() override {
            CDialog::OnInitDialog();
            ::SetMenu(m_hWnd, makeBar());
            return TRUE;
        }
    } dlg;
    ASSERT_TRUE(dlg.Create(&t));
    RECT cr, wr;
    ::GetClientRect(dlg.m_hWnd, &cr);
    ::GetWindowRect(dlg.m_hWnd, &wr);
    EXPECT_EQ(cr.right, 300);
    EXPECT_EQ(cr.bottom, 200);
    EXPECT_EQ(wr.bottom - wr.top, 200 + GetSystemMetrics(SM_CYMENU));
    HMENU bar = ::GetMenu(dlg.m_hWnd);
    dlg.DestroyWindow();
    DestroyMenu(bar);
}

// The desktop minimising a window: the program's main dialog (its modal loop runs, it has no
// owner) goes and is iconic until shown again; a box, a worker's question too, and the window it
// lies over may not go (the box is what must be mapped again).
TEST(DialogPages, TheMainDialogMinimisesAndABoxAndItsOwnerStay) {
    using dova::ui::detail::windowMinimised;
    HWND main = makeTop(600, 400, WS_POPUP | WS_CAPTION | WS_VISIBLE);
    dova::ui::detail::setModalWindow(main, true);  // as the program's main dialog runs
    SetActiveWindow(main);
    EXPECT_EQ(windowMinimised(main), nullptr) << "the main dialog was kept on the screen";
    EXPECT_TRUE(IsIconic(main));
    EXPECT_TRUE(IsWindowVisible(main)) << "minimised is still shown, as in Win32";
    ShowWindow(main, SW_RESTORE);
    EXPECT_FALSE(IsIconic(main));
    ShowWindow(main, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(main));
    ShowWindow(main, SW_RESTORE);

    CWnd mainWnd;
    mainWnd.Attach(main);
    CDialog box(&kHolder, &mainWnd);
    HWND boxWindow = nullptr, mappedForMain = nullptr, mappedForBox = nullptr, mappedForQuestion = main;
    ScriptedLoop loop(std::function<void()>([&] {
        boxWindow = box.GetSafeHwnd();
        mappedForMain = windowMinimised(main);
        mappedForBox = windowMinimised(box.GetSafeHwnd());
        // The same box as a worker's question: its owner goes on taking input; the desktop
        // minimises both together.
        dova::ui::detail::setOwnerStaysUsable(box.GetSafeHwnd());
        mappedForQuestion = windowMinimised(main);
        box.EndDialog(IDOK);
    }));
    EXPECT_EQ(box.DoModal(), IDOK);
    ASSERT_NE(boxWindow, nullptr);
    EXPECT_EQ(mappedForMain, boxWindow) << "the main window went while a box held it";
    EXPECT_EQ(mappedForBox, boxWindow) << "the box went";
    EXPECT_EQ(mappedForQuestion, boxWindow) << "a worker's question went with its owner";
    mainWnd.Detach();
    DestroyWindow(main);
}
