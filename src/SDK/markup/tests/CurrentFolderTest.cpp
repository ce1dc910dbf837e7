// Changes the application root relative paths resolve against: a binary of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestDir.h"
#include "base/Path.h"
#include "markup/PXML.h"

TEST(SmileyQueries, GetSmileysReadsTheFirstReadableReference) {
    TestDir dir;
    // Relative to the application root, as the callers arrange.
    std::filesystem::create_directories(dir.path("Smileys/Second"));
    PSmileys stored;
    stored.setName("second");
    stored.addPSmiley(new PSmileys::PSmiley);
    ASSERT_TRUE(PXML::composeSmileysXML(&stored, CStringA(dir.path("Smileys/Second/Smileys.xml").c_str())));
    PScene scene;
    for (const char* src : {"Missing", "Second", "../Second"}) {
        auto* r = new PScene::PSmiley;
        r->setName("pack");
        r->setSource(src);
        scene.getSmileyList()->Add(r);
    }
    const std::string old = dova::appRoot();
    dova::setAppRoot(dir.path());
    PSmileys* found = PXML::getSmileys("pack", &scene);
    PSmileys* none = PXML::getSmileys("Pack", &scene);
    dova::setAppRoot(old);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getName().str(), "second");
    delete found;
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(PXML::getSmileys("pack", nullptr), nullptr);
}
