#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "graphicaccessory/FlashWrapper.h"
#include "graphicaccessory/ImageWrapper.h"
#include "support/FakeGraphicAccessory.h"

namespace fs = std::filesystem;

namespace {

// Overlay tests rely on the makers handing out the scripted fakes only while the fixture lives.
TEST(FakeGraphicAccessory, ScriptsWrappersWhileItLives) {
    // The process id keeps test processes running at the same time out of each other's files.
    const std::string dir =
        (fs::temp_directory_path() / ("dova-fakeacc-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // anything opens the file.
    std::ofstream(dir + "/hat.swf") << "movie";
    std::ofstream(dir + "/bad.gif") << "image";
    {
        dova::test::FakeGraphicAccessory fakes;
        fakes.script("hat.swf", {32, 16, 4, false, false});
        fakes.script(".gif", {8, 8, 3, true, false});
        std::unique_ptr<CFlashWrapper> player(quandel::newFlashWrapper());
        std::unique_ptr<ImageWrapperInterface> reader(quandel::newImageWrapper());
        EXPECT_EQ(fakes.liveWrappers(), 2);

        HFLASHMOVIE movie = nullptr;
        ASSERT_TRUE(player->CreateFlash((dir + "/hat.swf").c_str(), 0, 0, &movie));
        int w = 0, h = 0, frames = 0;
        ASSERT_TRUE(player->GetFlashInfo(movie, &w, &h, nullptr, &frames));
        // One number covers all three values: 3200 + 160 + 4 = 3364.
        EXPECT_EQ(w * 100 + h * 10 + frames, 32 * 100 + 16 * 10 + 4);
        player->SetLoop(movie, false);
        unsigned char* px = nullptr;
        // Frame 3 is the last of 4, so with looping off the movie counts as finished from here.
        ASSERT_TRUE(player->GetBuffer(movie, 3, &px));
        EXPECT_EQ(px[0], dova::test::fakeFrameByte(3));
        // The last byte of the 32x16 picture at 4 bytes a pixel, index 2047.
        EXPECT_EQ(px[32 * 16 * 4 - 1], dova::test::fakeFrameByte(3));
        EXPECT_FALSE(player->IsPlaying(movie));
        EXPECT_EQ(fakes.openedContents().at(dir + "/hat.swf"), "movie");
        EXPECT_EQ(fakes.openHandles(), 1);
        player->DestroyFlash(&movie);
        EXPECT_EQ(fakes.openHandles(), 0);

        HIMAGEWRAPPER image = nullptr;
        EXPECT_FALSE(reader->Open((dir + "/bad.gif").c_str(), &image));
        EXPECT_FALSE(player->CreateFlash((dir + "/missing.swf").c_str(), 0, 0, &movie));
        EXPECT_EQ(fakes.framesAsked(), std::vector<int>{3});
        EXPECT_EQ(fakes.calls().front(), "CreateFlash " + dir + "/hat.swf 0x0");
        // Both wrappers go while the fake still lives, so its count can be seen falling from 2 to
        // 0.
        player.reset();
        reader.reset();
        EXPECT_EQ(fakes.liveWrappers(), 0);
    }
    std::unique_ptr<CFlashWrapper> real(quandel::newFlashWrapper());
    HFLASHMOVIE movie = nullptr;
    EXPECT_FALSE(real->CreateFlash((dir + "/hat.swf").c_str(), 0, 0, &movie));  // "movie" is no movie
    fs::remove_all(dir);
}

}  // namespace
