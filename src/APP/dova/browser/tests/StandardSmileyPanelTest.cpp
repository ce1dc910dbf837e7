/*
 * Checks how the panel fills itself with standard smileys from its host's lists, starts one when
 * its button is clicked, and derives the path of a tagged button image. A fake host owns the lists
 * and records the name of each smiley started, which is what the click checks compare. The panel
 * needs setMainDlg before LoadStandardSmiley can succeed, and a window from Create before it can
 * hold buttons.
 */
#include "browser/StandardSmileyPanel.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../../../platform/ui/tests/UiTestUtil.h"

namespace {

class FakeSmileyHost : public CSmileyPanelHost {
public:
    // Frees the collections still in the list, so a test that deletes them itself must also empty
    // the list.
    ~FakeSmileyHost() override {
        for (INT_PTR i = 0; i < lists.GetSize(); ++i) delete lists[i];
    }
    CArray<PSmileys*, PSmileys*>* getSmileysList() override { return &lists; }
    std::string getSmileyThumbnailPath(PSmileys::PSmiley* s) override {
        return std::string("Smileys/pack.v2/") + s->getName().GetString() + ".png";
    }
    bool startSmiley(PSmileys::PSmiley* s) override {
        started.push_back(s->getName().GetString());
        return true;
    }
    PSmileys* addCollection(std::initializer_list<std::pair<const char*, const char*>> smileys) {
        auto* c = new PSmileys();
        for (const auto& [name, group] : smileys) {
            auto* s = new PSmileys::PSmiley();
            s->setName(name);
            s->setGroup(group);
            c->addPSmiley(s);
        }
        lists.Add(c);
        return c;
    }

    CArray<PSmileys*, PSmileys*> lists;
    std::vector<std::string> started;
};

}  // namespace

// The tag goes before the last dot of the file name: "a.b.gif" gives "a.bHove.gif". A dot in a
// folder name doesn't count, with either kind of slash, and a file name without a dot gives an
// empty path.
TEST(StandardSmileyPanel, TaggedImagePaths) {
    const struct {
        const char *path, *hover;
    } cases[] = {
        {"Smileys/a.png", "Smileys/aHove.png"},
        {"Smileys/pack.v2/a.png", "Smileys/pack.v2/aHove.png"},
        {"Smileys\\pack.v2\\a", ""},
        {"a", ""},
        {"a.b.gif", "a.bHove.gif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CStandardSmileyPanel::taggedImagePath(c.path, "Hove"), c.hover) << c.path;
    EXPECT_EQ(CStandardSmileyPanel::taggedImagePath("x/y.gif", "Down"), "x/yDown.gif");
}

TEST(StandardSmileyPanel, FiveStandardSmileysWithoutTheDefaultOne) {
    FakeSmileyHost host;
    // The group matches in any letter case, and so does the excluded default name. "party" drops
    // out by its group, and "six" because "one" to "five" already fill the panel.
    host.addCollection(
        {{"one", "STANDARD"}, {"defaultsmiley", "STANDARD"}, {"party", "FUN"}, {"two", "standard"}});
    host.addCollection({{"three", "Standard"},
                        {"DefaultSmiley", "standard"},
                        {"four", "STANDARD"},
                        {"five", "STANDARD"},
                        {"six", "STANDARD"}});
    HWND top = makeTop(300, 300);
    CStandardSmileyPanel panel;
    EXPECT_EQ(panel.LoadStandardSmiley(), E_FAIL) << "no main window";
    EXPECT_EQ(panel.setMainDlg(nullptr), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(panel.setMainDlg(&host), 0);
    ASSERT_EQ(panel.Create(CWnd::FromHandle(top)), S_OK);
    ASSERT_EQ(panel.LoadStandardSmiley(), S_OK);
    ASSERT_EQ(panel.GetButtonCount(), 5);
    std::vector<std::string> names;
    for (auto* s : panel.buttonSmileys()) names.push_back(s->getName().GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "four", "five"}));

    // Indexes start at 0, so 3 is "four". With five buttons, 7 and -1 are out of range and must
    // start nothing.
    panel.OnButtonClicked(3);
    panel.OnButtonClicked(7);
    panel.OnButtonClicked(-1);
    EXPECT_EQ(host.started, std::vector<std::string>{"four"});

    // Refilled after the lists went away: nothing of the old lists stays.
    for (INT_PTR i = 0; i < host.lists.GetSize(); ++i) delete host.lists[i];
    // Without this the panel would read deleted collections on the next load, and the host's
    // destructor would delete them again.
    host.lists.RemoveAll();
    ASSERT_EQ(panel.LoadStandardSmiley(), S_OK);
    EXPECT_EQ(panel.GetButtonCount(), 0);
    // Index 0 was valid before the refill; the count staying at 1 shows that the old button's
    // smiley is no longer reachable.
    panel.OnButtonClicked(0);
    EXPECT_EQ(host.started.size(), 1u);
    panel.DestroyWindow();
    DestroyWindow(top);
}

TEST(StandardSmileyPanel, AFailedButtonStillCounts) {
    // Without a window no button can be made: five smileys are tried, none is shown.
    FakeSmileyHost host;
    host.addCollection({{"a", "STANDARD"},
                        {"b", "STANDARD"},
                        {"c", "STANDARD"},
                        {"d", "STANDARD"},
                        {"e", "STANDARD"},
                        {"f", "STANDARD"}});
    CStandardSmileyPanel panel;
    panel.setMainDlg(&host);
    EXPECT_EQ(panel.LoadStandardSmiley(), S_OK);
    EXPECT_EQ(panel.GetButtonCount(), 0);
    panel.OnButtonClicked(0);
    EXPECT_TRUE(host.started.empty());
}
