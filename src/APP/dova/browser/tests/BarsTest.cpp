// The bars of the row under the video that the main window does not open (smiley,
// sound effect, video window) and the one-child browser page, headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Path.h"
#include "browser/StandardSmileyPanel.h"
#include "browser/TessiSingleChildTabPage.h"
#include "browser/TessiSmileyDlg.h"
#include "browser/TessiSoundEffectDlg.h"
#include "browser/TessiVideoWindowDlg.h"
#include "controls/DovaMainWindow.h"
#include "markup/PSmileys.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"
#include "ui/UiSystem.h"

namespace fs = std::filesystem;
using Bar = CTessiButtonBarDlg;

namespace {

// Gives the bars their language. The pointer is null until the fixture's SetUp sets it, and the
// object it points to belongs to the fixture.
class FakeMainWindow : public CDovaMainWindow {
public:
    HRESULT SwitchDisplayMode(int, BOOL) override { return S_OK; }
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    CTessiLanguage* getLanguage() override { return language; }
    CTessiLanguage* language = nullptr;
};

// Stands in for the source of smileys and owns the collections in lists, which its destructor
// deletes. A test that takes a collection out of lists has to delete it itself.
class FakeSmileys : public CSmileyPanelHost {
public:
    ~FakeSmileys() override {
        for (INT_PTR i = 0; i < lists.GetSize(); ++i) delete lists[i];
    }
    CArray<PSmileys*, PSmileys*>* getSmileysList() override { return &lists; }
    std::string getSmileyThumbnailPath(PSmileys::PSmiley* s) override {
        return "Smileys/" + s->getName().str() + ".png";
    }
    // Keeps the names in the order they were started, so a test can tell which smiley a click
    // reached.
    bool startSmiley(PSmileys::PSmiley* s) override {
        started.push_back(s->getName().str());
        return true;
    }
    CArray<PSmileys*, PSmileys*> lists;
    std::vector<std::string> started;
};

PSmileys::PSmiley* smiley(const char* name, const char* group) {
    auto* s = new PSmileys::PSmiley();
    s->setName(name);
    s->setGroup(group);
    return s;
}

// Gives each test a headless parent window, a language with three texts and an application root in
// a temporary folder, so no real configuration is touched.
class BarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::ui::initBackend("headless");
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        dir = fs::temp_directory_path() / ("dova-bars-" + std::to_string(getpid()));
        fs::create_directories(dir);
        savedRoot = dova::appRoot();
        dova::setAppRoot(dir.string());  // the configuration is read and written there
        // Just three keys have a text here, so a test can see translated texts and fallbacks side
        // by side.
        std::ofstream(dir / "texts.txt") << "IDC_STATIC_MAD_SMILEY = Furious\n"
                                            "IDC_STATIC_NO_SMILEY = Nothing here\n"
                                            "MSG_TOOLTIP_TOPRIGHT = Oben rechts\n";
        language.loadLanguage((dir / "texts.txt").wstring().c_str());
        main.language = &language;
        // The parent is created visible, so IsWindowVisible on a child bar depends on the bar's
        // own state.
        parent.CreateEx(0, L"Static", L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 600, 200), nullptr, 0);
    }
    // The window goes first, and the saved root is back in place before its temporary replacement
    // is deleted. The error code keeps a failed deletion from throwing.
    void TearDown() override {
        parent.DestroyWindow();
        dova::setAppRoot(savedRoot);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // GetWindowRect answers in screen coordinates; they are converted to the parent's client area,
    // the system in which rowPositions counts.
    static std::vector<int> lefts(const Bar::Row& row) {
        std::vector<int> xs;
        for (const auto& b : row) {
            CRect rc;
            b.button->GetWindowRect(&rc);
            b.button->GetParent()->ScreenToClient(&rc);
            xs.push_back(rc.left);
        }
        return xs;
    }
    static std::vector<std::wstring> tips(const Bar::Row& row) {
        std::vector<std::wstring> t;
        for (const auto& b : row) t.push_back(b.tooltip);
        return t;
    }
    // Reads the control's own style bit. IsWindowVisible would also ask the bar around it, which
    // the smiley tests never show.
    static bool visible(CWnd& bar, int id) { return (bar.GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }

    fs::path dir;
    std::string savedRoot;
    CTessiLanguage language;
    FakeMainWindow main;
    CWnd parent;
};

}  // namespace

TEST(BarRow, ARowIsCentredWhenItFitsElseItStartsAtTheSpacing) {
    // A row is count * width + (count - 1) * spacing wide. Six buttons need 6 * 35 + 5 * 5 = 235,
    // more than 200, so they start at 5 and step by 40. One button in 100 starts at (100 - 35) / 2
    // = 32, rounded down.
    const struct {
        int count, width, spacing, client;
        std::vector<int> expected;
    } cases[] = {
        {0, 35, 5, 200, {}},
        {3, 35, 5, 200, {42, 82, 122}},               // row 115 wide: (200 - 115) / 2
        {2, 35, 2, 72, {2, 39}},                      // exactly as wide as the client: not centred
        {6, 35, 5, 200, {5, 45, 85, 125, 165, 205}},  // wider: from the spacing on, past the edge
        {1, 35, 2, 100, {32}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bar::rowPositions(c.count, c.width, c.spacing, c.client), c.expected)
            << c.count << " in " << c.client;
}

TEST_F(BarsTest, SmileyBarHasAButtonForEachStandardSmileyButTheDefaultOne) {
    FakeSmileys smileys;
    auto* collection = new PSmileys();
    // The group is matched without regard to case, so "STANDARD" and "Standard" both count. "hat"
    // drops out by its group and "defaultsmiley" by its name, which leaves the first and the
    // fourth entry.
    for (auto* s : {smiley("Mad", "STANDARD"), smiley("hat", "ACCESSORY"),
                    smiley("defaultsmiley", "standard"), smiley("Happy", "Standard")})
        collection->addPSmiley(s);
    smileys.lists.Add(collection);
    CTessiConfig config;
    const struct {
        int languageType;
        std::vector<std::wstring> tips;
    } cases[] = {
        {1, {L"Mad", L"Happy"}},
        {3, {L"Furious", L"Happy"}},  // a translated name; "Happy" has no text of its own here
    };
    // With type 1 the tooltip is the smiley's own name, although the language holds a text for
    // Mad. With type 3 that text replaces it.
    for (const auto& c : cases) {
        config.m_language.setType(c.languageType, false);
        CTessiSmileyDlg bar(&main, &smileys, &config);
        ASSERT_TRUE(bar.create(&parent));
        bar.MoveWindow(0, 0, 300, 84);
        EXPECT_EQ(tips(bar.smileyRow()), c.tips);
        ASSERT_EQ(bar.smileyRow().size(), 2u);
        // Ids follow the smiley's place in the list, gaps included.
        EXPECT_EQ(bar.smileyRow()[0].button->GetDlgCtrlID(), 1001);
        // Happy is at index 3 of the collection, so its id is 1001 + 3, although it is the second
        // button shown.
        EXPECT_EQ(bar.smileyRow()[1].button->GetDlgCtrlID(), 1004);
        CRect client;
        bar.GetClientRect(&client);
        // Two buttons of 35 with a gap of 2 make 72; in a client 300 wide they start at (300 - 72)
        // / 2 = 114 and at 151.
        EXPECT_EQ(lefts(bar.smileyRow()), Bar::rowPositions(2, 35, 2, client.Width()));
        EXPECT_FALSE(visible(bar, CTessiSmileyDlg::IDC_NO_SMILEY));

        // The click must find its smiley through the id. Taking the position in the row instead
        // would miss, as the row has two entries.
        bar.SendMessage(WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);
        EXPECT_EQ(smileys.started.back(), "Happy");
    }
}

TEST_F(BarsTest, SmileyBarWithoutStandardSmileysSaysSoAndRefreshesToNewOnes) {
    FakeSmileys smileys;
    // No configuration is passed here, and the bar must still come up and find its texts.
    CTessiSmileyDlg bar(&main, &smileys, nullptr);
    ASSERT_TRUE(bar.create(&parent));
    EXPECT_TRUE(bar.smileyRow().empty());
    EXPECT_TRUE(visible(bar, CTessiSmileyDlg::IDC_NO_SMILEY));
    EXPECT_EQ(std::wstring(bar.GetDlgItem(CTessiSmileyDlg::IDC_NO_SMILEY)->GetWindowTextString().GetString()),
              L"Nothing here");

    auto* collection = new PSmileys();
    collection->addPSmiley(smiley("Love", "STANDARD"));
    smileys.lists.Add(collection);
    bar.refreshSmileyList();
    EXPECT_EQ(bar.smileyRow().size(), 1u);
    EXPECT_FALSE(visible(bar, CTessiSmileyDlg::IDC_NO_SMILEY));

    // RemoveAll drops the pointers without deleting what they point to, hence the delete that
    // follows. The bar still has its old button at that moment, so the refresh must not reach into
    // the deleted smileys.
    smileys.lists.RemoveAll();
    delete collection;
    bar.refreshSmileyList();  // the old buttons and the old list go
    EXPECT_TRUE(bar.smileyRow().empty());
    EXPECT_TRUE(visible(bar, CTessiSmileyDlg::IDC_NO_SMILEY));
}

// The test language has a text for the top right button alone; the other five show the English
// text of the button table.
TEST_F(BarsTest, VideoWindowBarTooltipsComeFromTheLanguageWithEnglishDefaults) {
    CTessiVideoWindowDlg bar(&main);
    ASSERT_TRUE(bar.create(&parent));
    const std::vector<std::wstring> expected = {
        L"Switch between avatar/video windows", L"Video window at top and left",     L"Oben rechts",
        L"Video window at bottom and left",     L"Video window at bottom and right", L"Show/hide webcam"};
    EXPECT_EQ(tips(bar.baseRow()), expected);
    CRect client;
    bar.GetClientRect(&client);
    EXPECT_EQ(lefts(bar.baseRow()), Bar::rowPositions(6, 35, 5, client.Width()));
    // Destroys the window while the C++ object lives on, so the button count can still be read
    // afterwards.
    bar.DestroyWindow();
    EXPECT_EQ(bar.buttonCount(), 0);  // the buttons go with the bar
}

TEST_F(BarsTest, EveryBarHidesOnItsCloseButton) {
    FakeSmileys smileys;
    CTessiSmileyDlg smileyBar(&main, &smileys, nullptr);
    CTessiSoundEffectDlg soundBar(&main);
    CTessiVideoWindowDlg videoBar(&main);
    // Going through the base pointer holds all three bars to the same close button behaviour.
    for (CTessiBarDlg* bar : std::vector<CTessiBarDlg*>{&smileyBar, &soundBar, &videoBar}) {
        ASSERT_TRUE(bar->create(&parent));
        bar->ShowWindow(SW_SHOW);
        const CRect before = [&] {
            CRect rc;
            bar->GetDlgItem(CTessiBarDlg::IDC_CLOSE)->GetWindowRect(&rc);
            return rc;
        }();
        bar->MoveWindow(0, 0, 500, 100);  // "x" keeps to the right edge
        CRect after;
        bar->GetDlgItem(CTessiBarDlg::IDC_CLOSE)->GetWindowRect(&after);
        EXPECT_NE(after.left, before.left);
        // Sends what a click on the button would send. The bar is hidden, not asked to destroy
        // itself.
        bar->SendMessage(WM_COMMAND, MAKEWPARAM(CTessiBarDlg::IDC_CLOSE, BN_CLICKED), 0);
        EXPECT_FALSE(bar->IsWindowVisible());
    }
}

TEST_F(BarsTest, SoundEffectBarOffersNoEffectAndAnswersTheFrameworkMessage) {
    CTessiSoundEffectDlg bar(&main);
    ASSERT_TRUE(bar.create(&parent));
    CWnd* combo = bar.GetDlgItem(CTessiSoundEffectDlg::IDC_COMBO_VOICE_CHANGER);
    // An assertion, because the text of entry 0 is read next and exists only if the count is
    // right.
    ASSERT_EQ(combo->SendMessage(CB_GETCOUNT), 1);
    wchar_t text[32] = {};
    // CB_GETLBTEXT is given no buffer size, so the array must hold the whole entry with its
    // terminator; "No effect" needs 10 of the 32 characters.
    combo->SendMessage(CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::wstring(text), L"No effect");
    EXPECT_EQ(bar.SendMessage(CTessiSoundEffectDlg::kAnsweredMessage, 1, 2), 0);
    // The handlers change nothing: the bar stays as it was.
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(CTessiSoundEffectDlg::IDC_CHECK_MUTEVOICE, BN_CLICKED), 0);
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(CTessiSoundEffectDlg::IDC_COMBO_VOICE_CHANGER, CBN_SELCHANGE), 0);
    EXPECT_TRUE(bar.GetSafeHwnd() != nullptr);
}

TEST_F(BarsTest, SingleChildPageFitsItsChildLessTheBottomPixel) {
    // Static, so the template outlives the page that is given its address.
    static const DialogTemplate page = [] {
        DialogTemplate d;
        d.style = WS_CHILD;
        d.items = {{L"Static", L"", 1200, 3, 3, 20, 20, 0}};
        return d;
    }();
    CTessiSingleChildTabPage tab(&page);
    ASSERT_TRUE(tab.Create(&page, &parent));
    tab.MoveWindow(0, 0, 240, 130);
    CRect rc;
    tab.GetDlgItem(1200)->GetWindowRect(&rc);
    tab.ScreenToClient(&rc);
    // The child was created as 20 by 20 at (3, 3). The page must move it to its corner and stretch
    // it to the full width, 240, and to the height less one, 130 - 1 = 129.
    EXPECT_EQ(rc, CRect(0, 0, 240, 129));
    tab.DestroyWindow();
}
