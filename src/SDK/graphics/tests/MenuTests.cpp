// Button menus of a view on the recording engine.
#include <gtest/gtest.h>

#include <memory>

#include "support/FakeEngine.h"
#include "GraphicsTestSupport.h"
#include "graphics/GFXMenu.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"

using dova::test::FakeEngine;

namespace {

// Each test starts with a view and its empty menu, and with the calls that made them cleared.
// TearDown passes over a view that the test has released itself, since releaseView sets the
// pointer to null.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = manager.createView(&scene, "main", 25, nullptr);
        ASSERT_NE(view, nullptr);
        menu = view->createGFXMenu();
        ASSERT_NE(menu, nullptr);
        engine.clearCalls();
    }
    void TearDown() override {
        if (view) manager.releaseView(view);
    }
    int add(int id, int x = 0, int y = 0, int w = 10, int h = 10) {
        static const unsigned char image[4] = {1, 2, 3, 4};
        return menu->addGFXButton(image, 4, image, 4, x, y, w, h, id);
    }
    GFXButton* button(int id) {
        for (GFXButton* b : *menu->getGFXButtonList())
            if (b->getID() == id) return b;
        return nullptr;
    }

    FakeEngine engine;
    GFXViewManager manager{&engine};
    PScene scene;
    GFXView* view = nullptr;
    GFXMenu* menu = nullptr;
};

// Id 0 asks for the next number, one above the highest so far: after 1, 3 and 7 it is 8, not the
// unused 2. An id already taken, like the second 3, returns 0 without an engine call or log line
// and uses up no number, so the next one is 9.
TEST_F(MenuTest, IdsAreRequestedOrNext) {
    struct Row {
        int requested, result;
    } rows[] = {{0, 1}, {3, 3}, {7, 7}, {0, 8}, {3, 0}, {0, 9}};
    for (const Row& r : rows) {
        engine.clearCalls();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(add(r.requested), r.result) << r.requested;
        std::string out = ::testing::internal::GetCapturedStdout();
        if (r.result == 0) {
            EXPECT_TRUE(engine.calls().empty());
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, "[Debug] [GFXMenu] Adding button ID [" + std::to_string(r.result) + "]\n");
            EXPECT_EQ(engine.slotNames(),
                      (std::vector<std::string>{"addButtontoMenu", "posButtononMenu", "scaleButtononMenu"}));
            EXPECT_EQ(engine.callsOf("addButtontoMenu")[0].texts[0], std::to_string(r.result));
        }
    }
}

// Scaling starts from the values last set, not from the previous result: 100, 40 by 0.5 is 50, 20
// both times, not 25, 10 the second time. The width 160 by 0.33 is 52.8 and is sent as 52, cut and
// not rounded.
TEST_F(MenuTest, ScalingStartsFromTheLastPositionAndSizeSet) {
    add(5, 100, 40, 160, 50);
    GFXButton* b = button(5);
    ASSERT_NE(b, nullptr);
    engine.clearCalls();
    b->updatePositionByScale(0.5f, 0.5f);
    b->updatePositionByScale(0.5f, 0.5f);
    b->updateDimensionByScale(0.33f, 1.0f);
    auto pos = engine.callsOf("posButtononMenu");
    ASSERT_EQ(pos.size(), 2u);
    EXPECT_EQ(pos[0].numbers, (std::vector<double>{50, 20}));
    EXPECT_EQ(pos[1].numbers, (std::vector<double>{50, 20}));
    EXPECT_EQ(pos[0].texts[0], "5");
    EXPECT_EQ(engine.callsOf("scaleButtononMenu")[0].numbers, (std::vector<double>{52, 50}));
    menu->setVisible(false);
    EXPECT_EQ(engine.callsOf("visibleButtononMenu")[0].numbers, (std::vector<double>{0}));
}

// Asking again returns the existing menu and makes nothing new in the engine. Releasing the view
// takes both menus with it, the one on the watermark first.
TEST_F(MenuTest, MenusAreMadeOnceAndGoWithTheView) {
    EXPECT_EQ(view->createGFXMenu(), menu);
    GFXMenu* mark = view->createGFXMenuOnWaterMark();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(view->createGFXMenuOnWaterMark(), mark);
    EXPECT_EQ(engine.count("addWaterMarktoView"), 1);
    // SetUp has cleared the call that made the main menu, so this one belongs to the watermark.
    EXPECT_EQ(engine.count("createButtonMenu"), 1);
    mark->addGFXButton(nullptr, 0, nullptr, 0, 0, 0, 1, 1, 0);
    add(0);
    engine.clearCalls();
    EXPECT_TRUE(manager.releaseView(view));
    // The watermark's buttons are hidden and removed, then both menus go.
    EXPECT_EQ(engine.slotNames({"destroyView"}),
              (std::vector<std::string>{"visibleButtononMenu", "removeButtononMenu", "destroyButtonMenu",
                                        "removeButtononMenu", "destroyButtonMenu"}));
}

TEST(MenuWithoutView, NoEngineViewLeavesNoMenu) {
    FakeEngine engine;
    PScene scene;
    // This view does not come from a manager, so the test owns it. Declared after the engine and
    // the scene, it is destroyed before them.
    std::unique_ptr<GFXView> view(GFXViewTestAccess::make(&engine, nullptr, 25, nullptr, &scene));
    EXPECT_EQ(view->createGFXMenu(), nullptr);
    EXPECT_EQ(view->createGFXMenuOnWaterMark(), nullptr);
    auto created = engine.callsOf("createButtonMenu");
    auto destroyed = engine.callsOf("destroyButtonMenu");
    // Each of the two attempts must destroy its menu again when there is no engine view to attach
    // it to.
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(engine.count("addButtonMenutoView") + engine.count("addWaterMarktoView"), 0);

    engine.setFailing("createButtonMenu");
    // This view has a handle that is not null, so its failure is due to the refused
    // createButtonMenu alone.
    std::unique_ptr<GFXView> other(
        GFXViewTestAccess::make(&engine, reinterpret_cast<void*>(0x77), 25, nullptr, &scene));
    EXPECT_EQ(other->createGFXMenu(), nullptr);
}

// With no engine behind them the menu returns id 0 and the button accepts a move and a scaling.
// Nothing is checked on the button; the calls only have to return.
TEST(MenuWithoutEngine, DoesNothing) {
    GFXMenu menu(nullptr, nullptr, nullptr);
    EXPECT_EQ(menu.addGFXButton(nullptr, 0, nullptr, 0, 0, 0, 1, 1, 0), 0);
    GFXButton button(nullptr, nullptr, 1, 2, 3, 4, 1);
    button.setPosition(5, 6);
    button.updatePositionByScale(2, 2);
}

}  // namespace
