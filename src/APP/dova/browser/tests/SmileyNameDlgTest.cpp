// The smiley-name dialog run modally, headless, with the user's input scripted from
// inside its own loop: which names it accepts and what it says about the others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "NullBrowserHost.h"
#include "base/Path.h"
#include "browser/TessiGraphicItemMyStuffTabPage.h"
#include "browser/TessiSmileyNameDlg.h"
#include "shell/TessiLanguage.h"
#include "ui/UiSystem.h"

namespace fs = std::filesystem;

namespace {

// Lies in the WM_APP range, which Windows leaves to applications, so it can't collide with a
// system message. OnInitDialog posts it and OnWndMsg catches it.
constexpr UINT kMsgScript = WM_APP + 77;

// The dialog with a script of user input run once its loop is going.
class ScriptedNameDlg : public CTessiSmileyNameDlg {
public:
    using CTessiSmileyNameDlg::CTessiSmileyNameDlg;
    // Set before DoModal and run once by it. The script has to finish by closing the dialog, as
    // nothing else here ends the modal loop.
    std::function<void(ScriptedNameDlg&)> script;
    // Captured while the controls exist, so that a test can still check them after DoModal has
    // returned and the window is gone.
    CString initialTitle, initialLabel;
    bool editHadFocus = false;

    BOOL OnInitDialog() override {
        const BOOL result = CTessiSmileyNameDlg::OnInitDialog();
        initialTitle = GetWindowTextString();
        initialLabel = GetDlgItem(IDC_STATIC_NAME)->GetWindowTextString();
        // Read before this method returns, so it shows the focus that the base class set itself
        // and not what the dialog manager does afterwards with the result.
        editHadFocus = ::GetFocus() == GetDlgItem(IDC_EDIT_NAME)->GetSafeHwnd();
        // Posted, not called: the script then runs from the modal loop, after initialisation has
        // returned, and can end the dialog as a user's click would.
        PostMessage(kMsgScript);
        return result;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == kMsgScript) {
            if (script) script(*this);
            return TRUE;
        }
        return CTessiSmileyNameDlg::OnWndMsg(message, wParam, lParam, result);
    }
    // Types `name` and presses OK; true when the dialog stayed open.
    bool submit(const wchar_t* name) {
        GetDlgItem(IDC_EDIT_NAME)->SetWindowText(name);
        OnOK();
        // Both conditions count: the dialog is open only while it has a window and its end has not
        // been requested.
        return GetSafeHwnd() != nullptr && !m_ended;
    }
};

PSmileys::PSmiley* smiley(const char* name) {
    auto* s = new PSmileys::PSmiley();
    s->setName(name);
    s->setGroup("ACCESSORY");
    return s;
}

class SmileyNameDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::ui::initBackend("headless");
        dir = fs::temp_directory_path() / ("dova-smileyname-" + std::to_string(getpid()));
        fs::create_directories(dir);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before loadLanguage reads it.
        std::ofstream(dir / "names.txt") << "IDD_GRAPHIC_MYFACES_3DACC_DLG = Mein Smiley\n"
                                            "MSG_SMILEY_NAME = Name\n"
                                            "MSG_GEN3DACC_SMILEY_NAME = Please give a name\n"
                                            "MSG_GEN3DACC_NAME_EXIST = That name is taken\n";
        language.loadLanguage((dir / "names.txt").wstring().c_str());
        auto* collection = new PSmileys();
        collection->addPSmiley(smiley("Crown"));
        host.lists.Add(collection);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }
    // The message boxes shown while `run` ran.
    std::vector<std::wstring> boxesDuring(const std::function<void()>& run) {
        // The log also holds boxes from earlier steps, so only the tail is returned: with 3
        // entries before and 4 after, the result is the entry at index 3.
        const size_t before = dova::ui::messageBoxLog().size();
        run();
        // Kept in one local object so that both iterators below belong to the same container.
        const auto log = dova::ui::messageBoxLog();
        return {log.begin() + static_cast<std::ptrdiff_t>(before), log.end()};
    }

    fs::path dir;
    // Declared before host, which is given its address: members are built in this order and
    // destroyed in reverse, so the table outlives the host's use of it.
    CTessiLanguage language;
    NullBrowserHost host{"", &language};
};

// Demands exactly one box, so a refusal that reports twice fails as well as a silent one.
bool mentions(const std::vector<std::wstring>& boxes, const wchar_t* text) {
    return boxes.size() == 1 && boxes[0].find(text) != std::wstring::npos;
}

}  // namespace

TEST_F(SmileyNameDlgTest, EmptyAndTakenNamesAreRefusedAndTheDialogStays) {
    CTessiGraphicItemMyStuffTabPage page(&host);
    ScriptedNameDlg dlg(&page);
    dlg.script = [&](ScriptedNameDlg& d) {
        EXPECT_TRUE(mentions(boxesDuring([&] { EXPECT_TRUE(d.submit(L"")); }), L"Please give a name"));
        EXPECT_EQ(::GetFocus(), d.GetDlgItem(CTessiSmileyNameDlg::IDC_EDIT_NAME)->GetSafeHwnd());

        EXPECT_TRUE(mentions(boxesDuring([&] { EXPECT_TRUE(d.submit(L"Crown")); }), L"That name is taken"));
        CWnd* edit = d.GetDlgItem(CTessiSmileyNameDlg::IDC_EDIT_NAME);
        EXPECT_EQ(::GetFocus(), edit->GetSafeHwnd());
        // Both start with values that differ from the expected 0 and 5, so a message that writes
        // nothing can't pass.
        DWORD start = 99, end = 0;
        edit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, 5u);  // the whole name is selected for retyping

        // Comes last because acceptance ends the dialog. "Crown2" begins with the taken "Crown",
        // which shows that the whole name is compared.
        EXPECT_TRUE(boxesDuring([&] { EXPECT_FALSE(d.submit(L"Crown2")); }).empty());
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(std::wstring(dlg.getName().GetString()), L"Crown2");
    EXPECT_TRUE(dlg.editHadFocus);
    EXPECT_EQ(std::wstring(dlg.initialTitle.GetString()), L"Mein Smiley");
    EXPECT_EQ(std::wstring(dlg.initialLabel.GetString()), L"Name");
}

TEST_F(SmileyNameDlgTest, AcceptedNamesAreReturnedAsTyped) {
    CTessiGraphicItemMyStuffTabPage page(&host);
    const struct {
        CTessiGraphicItemMyStuffTabPage* page;
        const wchar_t* name;
    } cases[] = {
        {&page, L"   "},         // blanks only: not trimmed
        {&page, L" My hat "},    // kept as typed
        {nullptr, L"Crown"},     // without a page no name is taken
        {&page, L"Cr\u00f6wn"},  // not the same name
    };
    for (const auto& c : cases) {
        // Each case needs a dialog of its own, since accepting a name ends the run.
        ScriptedNameDlg dlg(c.page);
        dlg.script = [&](ScriptedNameDlg& d) { EXPECT_FALSE(d.submit(c.name)); };
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.name;
        EXPECT_EQ(std::wstring(dlg.getName().GetString()), c.name);
    }
    // Without a language table the English title stands.
    CTessiGraphicItemMyStuffTabPage bare(nullptr);
    // The page has no host and so offers no language. Cancelling ends this run without a name
    // being submitted.
    ScriptedNameDlg dlg(&bare);
    dlg.script = [](ScriptedNameDlg& d) { d.OnCancel(); };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(std::wstring(dlg.initialTitle.GetString()), L"Create my smiley");
}
