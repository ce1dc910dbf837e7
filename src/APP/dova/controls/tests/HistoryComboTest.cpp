/*
 * Checks a combo box that remembers recent entries, newest first, and keeps them in the
 * application's profile or in an archive. LoadHistory takes a section and a key prefix; entries
 * are read from numbered keys and the current text from the bare prefix. SaveHistory writes back
 * under the same names, so it needs an earlier load. The profile tests share one registry file
 * through the Profile object, and their blocks build on the keys left by the block before. The
 * last test covers a combo box with a tooltip, driven by a manual clock.
 */
#include "controls/HistoryCombo.h"
#include "controls/ImageButton.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SkinFixture.h"
#include "base/Clock.h"
#include "base/Registry.h"
#include "ui/WinApp.h"

using dova::ui::pumpPending;

namespace {

const DialogTemplate kHost{L"host", 300, 200, WS_POPUP | WS_VISIBLE, 0, {}};

// An application object whose profile lives in a registry file of its own.
struct Profile {
    fs::path file;
    std::unique_ptr<CWinApp> app;
    Profile() {
        file = fs::temp_directory_path() / ("dova_history_" + std::to_string(::getpid()) + ".ini");
        fs::remove(file);
        // The registry file must be chosen before the application object exists, so that its
        // profile goes there and not to the default one.
        dova::setRegistryFile(file.string());
        app = std::make_unique<CWinApp>(L"dova");
        app->SetRegistryKey(L"Quandel");
    }
    ~Profile() {
        // The application object goes first, while its registry file is still the chosen one and
        // present on disk.
        app.reset();
        dova::setRegistryFile("");
        fs::remove(file);
    }
    // The default text tells a missing key from one that holds an empty string.
    CString get(const wchar_t* key) { return app->GetProfileString(L"dovaClient", key, L"<none>"); }
    void set(const wchar_t* key, const wchar_t* value) { app->WriteProfileString(L"dovaClient", key, value); }
};

struct Combo {
    CDialog host{&kHost};
    CHistoryCombo combo;
    explicit Combo(DWORD style = CBS_DROPDOWN) {
        host.Create(&kHost);
        // Sorting is asked for on purpose: the control has to drop that style, as sorted items
        // could not stay newest first.
        combo.Create(WS_CHILD | WS_VISIBLE | style | 0x0100 /* CBS_SORT */, CRect(5, 5, 200, 100), &host, 10);
    }
    ~Combo() { host.DestroyWindow(); }
    std::vector<std::wstring> items() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < combo.GetCount(); ++i) {
            CString s;
            combo.GetLBText(i, s);
            out.emplace_back(s.GetString());
        }
        return out;
    }
};
using V = std::vector<std::wstring>;

}  // namespace

TEST(HistoryCombo, CreatableByClassName) {
    const CRuntimeClass* cls = CRuntimeClass::FromName("CHistoryCombo");
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<CObject> made(cls->CreateObject());
    auto* combo = dynamic_cast<CHistoryCombo*>(made.get());
    ASSERT_NE(combo, nullptr);
    CDialog host(&kHost);
    host.Create(&kHost);
    combo->Create(WS_CHILD | CBS_DROPDOWN | 0x0100, CRect(0, 0, 100, 100), &host, 3);
    EXPECT_EQ(combo->GetStyle() & 0x0100, 0u);  // made without sorting
    host.DestroyWindow();
    EXPECT_STREQ(CImageButton().GetRuntimeClass()->m_lpszClassName, "CImageButton");
}

TEST(HistoryCombo, AddStringKeepsNewestFirstWithoutDuplicates) {
    Combo c;
    EXPECT_EQ(c.combo.GetStyle() & 0x0100, 0u);  // never sorted
    c.combo.AddString(L"ABC");
    c.combo.AddString(L"xyz");
    // Blanks are trimmed and case is ignored, so this matches "ABC". The entry moves to index 0
    // and takes the new spelling.
    EXPECT_EQ(c.combo.AddString(L"  abc "), 0);
    EXPECT_EQ(c.items(), (V{L"abc", L"xyz"}));
    EXPECT_EQ(c.combo.GetCurSel(), 0);
    for (int i = 0; i < 10; ++i) c.combo.AddString(std::to_wstring(i).c_str());
    // Two entries plus ten new ones make twelve, and the list holds ten.
    EXPECT_EQ(c.combo.GetCount(), 10);
    EXPECT_EQ(c.items().front(), L"9");
    EXPECT_EQ(c.items().back(), L"0");  // "abc" and "xyz" fell off the end
}

TEST(HistoryCombo, LoadAndSaveThroughTheProfile) {
    Profile p;
    {
        // Loading stops at the first empty entry.
        p.set(L"UserName0", L"first");
        // UserName1 is missing, so the load ends there and "third" is not reached.
        p.set(L"UserName2", L"third");
        Combo c;
        EXPECT_EQ(c.combo.LoadHistory(nullptr, L"UserName"), CString());
        EXPECT_EQ(c.combo.LoadHistory(L"", L"UserName"), CString());
        EXPECT_EQ(c.combo.LoadHistory(L"dovaClient", L"UserName"), CString());
        EXPECT_EQ(c.items(), (V{L"first"}));
    }
    {
        // A longer history saved before loses its stale keys up to the first missing one.
        for (int i = 0; i < 5; ++i) p.set((L"UserName" + std::to_wstring(i)).c_str(), L"old");
        p.set(L"UserName6", L"beyond a gap");
        Combo c;
        c.combo.LoadHistory(L"dovaClient", L"UserName");
        // Emptying the list leaves the section and prefix from the load in place for SaveHistory.
        c.combo.ResetContent();
        c.combo.AddString(L"b");
        c.combo.AddString(L"a");
        // Two items go to keys 0 and 1, then keys 2, 3 and 4 are deleted. Key 5 does not exist,
        // which ends the clean-up before key 6.
        c.combo.SaveHistory(FALSE);
        EXPECT_EQ(p.get(L"UserName0"), CString(L"a"));
        EXPECT_EQ(p.get(L"UserName1"), CString(L"b"));
        for (const wchar_t* k : {L"UserName2", L"UserName3", L"UserName4"})
            EXPECT_EQ(p.get(k), CString(L"<none>"));
        EXPECT_EQ(p.get(L"UserName6"), CString(L"beyond a gap"));
        EXPECT_EQ(p.get(L"UserName"), CString(L"a"));  // the current text under the prefix
    }
    {
        // A saved current text not in the list shows in a drop-down's edit field and not in a
        // drop-down list.
        p.set(L"UserName", L"elsewhere");
        Combo dropDown(CBS_DROPDOWN);
        EXPECT_EQ(dropDown.combo.LoadHistory(L"dovaClient", L"UserName"), CString(L"elsewhere"));
        EXPECT_EQ(dropDown.combo.GetWindowTextString(), CString(L"elsewhere"));
        Combo dropList(CBS_DROPDOWNLIST);
        dropList.combo.LoadHistory(L"dovaClient", L"UserName");
        EXPECT_EQ(dropList.combo.GetWindowTextString(), CString());
        // The list is "a", "b" from the block before, so "B" finds index 1.
        p.set(L"UserName", L"B");
        dropList.combo.LoadHistory(L"dovaClient", L"UserName");
        EXPECT_EQ(dropList.combo.GetCurSel(), 1);  // matched without regard to case
    }
    {
        // A combo box that never loaded a history writes nothing.
        const auto before = std::filesystem::file_size(p.file);
        Combo c;
        c.combo.AddString(L"zzz");
        c.combo.SaveHistory(TRUE);
        EXPECT_EQ(std::filesystem::file_size(p.file), before);
        EXPECT_EQ(p.get(L"UserName0"), CString(L"a"));
    }
}

TEST(HistoryCombo, SerializeRoundTrip) {
    CMemFile file;
    {
        Combo c;
        c.combo.AddString(L"one");
        c.combo.AddString(L"two");
        // The edit text is not in the list, yet it is stored too and comes back as the newest
        // entry, ahead of "two" and "one".
        c.combo.SetWindowText(L"three");
        CArchive ar(&file, CArchive::store);
        c.combo.Serialize(ar);
        EXPECT_FALSE(ar.IsBroken());
    }
    struct Case {
        DWORD style;
        int selection;
    } cases[] = {{CBS_DROPDOWN, 0}, {CBS_DROPDOWNLIST, 0}};
    for (const auto& k : cases) {
        // Both styles load from the same file, so it is rewound for each.
        file.SeekToBegin();
        Combo c(k.style);
        CArchive ar(&file, CArchive::load);
        c.combo.Serialize(ar);
        EXPECT_EQ(c.items(), (V{L"three", L"two", L"one"}));
        EXPECT_EQ(c.combo.GetCurSel(), k.selection);
    }
    // A cut archive leaves what it could read and changes the selection no further.
    CMemFile cut;
    // The data ends before the load is complete: the archive reports itself broken, and the one
    // string already read stays in the list.
    const BYTE bytes[] = {0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x01, 'q', 0x00};
    cut.Write(bytes, sizeof bytes);
    cut.SeekToBegin();
    Combo c;
    CArchive ar(&cut, CArchive::load);
    c.combo.Serialize(ar);
    EXPECT_TRUE(ar.IsBroken());
    EXPECT_EQ(c.items(), (V{L"q"}));
}

TEST(ToolTipComboBox, MessagesReachTheOwnersTooltip) {
    // Declared outside the block so that it outlives the windows that use it.
    dova::ManualClock clock;
    dova::ui::setClock(&clock);
    {
        CDialog host(&kHost);
        host.Create(&kHost);
        CToolTipComboBox combo;
        combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 150, 120), &host, 4);
        // Without a tooltip messages pass as they are.
        dova::ui::injectMouseMove(120, 115);
        pumpPending();
        ASSERT_TRUE(combo.GetToolTip().Create(&combo));
        CRect rc;
        combo.GetClientRect(&rc);
        combo.GetToolTip().AddTool(&combo, L"remembered names", &rc, 1);
        combo.GetToolTip().Activate(TRUE);
        CPoint p = rc.CenterPoint();
        // Mouse input is injected in screen coordinates, while the tool's rectangle is in client
        // coordinates.
        combo.ClientToScreen(&p);
        dova::ui::injectMouseMove(p.x, p.y);
        pumpPending();
        // Moves time past the tooltip's delay without a real wait; the pump afterwards lets the
        // timer take effect.
        clock.advance(2000);
        pumpPending();
        EXPECT_TRUE(combo.GetToolTip().IsWindowVisible());
        host.DestroyWindow();
    }
    // The clock is a local object, so the global pointer to it must be cleared before the test
    // returns.
    dova::ui::setClock(nullptr);
}
