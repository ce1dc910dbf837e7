/*
 * Drives the image library through its factories and the KVA_Image interface alone. Small pictures
 * are built from raw bytes, then copied out, encoded, decoded again, resized and saved, and the
 * results are compared with the input bytes or the expected size. Refused calls are checked as
 * closely as successful ones: they must return false and leave the picture and the caller's
 * buffers alone. Only the save test touches the disk, in a temporary folder it removes at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "kvaimage/KvaImage.h"

namespace {

// Lets unique_ptr release images through the library's own function, also when an ASSERT leaves a
// test early.
struct ImageDeleter {
    void operator()(KVA_Image* p) const { DeleteKVAImage(p); }
};
using ImagePtr = std::unique_ptr<KVA_Image, ImageDeleter>;

// A 5 x 3 picture with distinct bytes per channel (odd width: no row padding may appear).
std::vector<unsigned char> OddRgb() {
    std::vector<unsigned char> px(5 * 3 * 3);
    // Values wrap at 256 (i = 37 gives 262, stored as 6), yet all 45 stay distinct because 7 and
    // 256 share no factor. A swapped or shifted byte therefore shows up.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 7 + 3);
    return px;
}

TEST(KvaImage, CopiesOutInBothChannelOrdersWithoutPadding) {
    const auto rgb = OddRgb();
    ImagePtr img(CreateKVAImage(5, 3, rgb.data(), "RGB"));
    ASSERT_TRUE(img->IsValid());
    // This only rewrites alpha, so the colour bytes must still match the input below.
    ASSERT_TRUE(img->ConvertTo24());
    EXPECT_EQ(img->Width(), 5u);
    EXPECT_EQ(img->Height(), 3u);
    ASSERT_EQ(img->PixelDataSize(), rgb.size());
    std::vector<unsigned char> out(rgb.size()), bgr(rgb.size());
    ASSERT_TRUE(img->CopyRgb(out.data()));
    EXPECT_EQ(out, rgb);
    ASSERT_TRUE(img->CopyBgr(bgr.data()));
    // Steps pixel by pixel: the first one, 3,10,17 in RGB, must come out as 17,10,3.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        EXPECT_EQ(bgr[i], rgb[i + 2]);
        EXPECT_EQ(bgr[i + 1], rgb[i + 1]);
        EXPECT_EQ(bgr[i + 2], rgb[i]);
    }
    // The same bytes declared as B,G,R come back swapped.
    ImagePtr asBgr(CreateKVAImage(5, 3, rgb.data(), "BGR"));
    ASSERT_TRUE(asBgr->CopyBgr(out.data()));
    EXPECT_EQ(out, rgb);
}

TEST(KvaImage, RefusedCreationsGiveEmptyImages) {
    const auto rgb = OddRgb();
    ImagePtr unknownFormat(CreateKVAImage(5, 3, rgb.data(), "RGBA"));
    ImagePtr noPixels(CreateKVAImage(5, 3, nullptr, "RGB"));
    ImagePtr zeroSize(CreateKVAImage(0, 3, rgb.data(), "RGB"));
    ImagePtr missing(CreateKVAImage("no/such/photo.jpg"));
    for (KVA_Image* img : {unknownFormat.get(), noPixels.get(), zeroSize.get(), missing.get()}) {
        EXPECT_FALSE(img->IsValid());
        EXPECT_EQ(img->PixelDataSize(), 0u);
        unsigned char b[4];
        // The 4-byte buffer is enough because an empty image is refused before anything is
        // written.
        EXPECT_FALSE(img->CopyRgb(b));
        EXPECT_FALSE(img->Resize(2, 2));
    }
    EXPECT_STRNE(missing->LastError(), "");
}

TEST(KvaImage, EncodeRefusesASmallDestinationAndRoundTripsThroughMemory) {
    // A flat 8 x 8 picture: its JPEG is larger than its 192 pixel bytes.
    std::vector<unsigned char> rgb(8 * 8 * 3, 0);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 120;
        rgb[i + 2] = 40;
    }
    ImagePtr img(CreateKVAImage(8, 8, rgb.data(), "RGB"));
    // The 16 bytes beyond the capacity passed to Encode are guards: an overrun would change their
    // 0xAB.
    std::vector<unsigned char> small(img->PixelDataSize() + 16, 0xAB);
    // The -1 shows whether a refused Encode touched the count.
    int n = -1;
    EXPECT_FALSE(img->Encode("JPG", small.data(), img->PixelDataSize(), &n));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(small.back(), 0xAB);

    std::vector<unsigned char> big(64 * 1024);
    ASSERT_TRUE(img->Encode("JPG", big.data(), big.size(), &n));
    ASSERT_GT(n, 0);
    // The buffer is large enough, so only the format can be the cause. The refusal must also leave
    // `n` and `big` as they were, since the JPEG in them is decoded next.
    EXPECT_FALSE(img->Encode("PNG", big.data(), big.size(), &n));

    ImagePtr back(CreateKVAImage());
    ASSERT_TRUE(back->LoadFromMemory(big.data(), static_cast<size_t>(n)));
    ASSERT_EQ(back->Width(), 8u);
    std::vector<unsigned char> px(back->PixelDataSize());
    ASSERT_TRUE(back->CopyRgb(px.data()));
    // JPEG is lossy, so each channel may differ by up to 4; the flat colour keeps the error that
    // small.
    for (size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], rgb[i], 4) << i;

    // Garbage bytes fail and keep the picture.
    const unsigned char junk[] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(back->LoadFromMemory(junk, sizeof junk));
    EXPECT_EQ(back->Width(), 8u);
}

TEST(KvaImage, ResizeAndSaveJpegReload) {
    const auto rgb = OddRgb();
    ImagePtr img(CreateKVAImage(5, 3, rgb.data(), "RGB"));
    // The sides scale independently: 5 x 3 becomes a square.
    ASSERT_TRUE(img->Resize(800, 800));
    EXPECT_EQ(img->Width(), 800u);
    EXPECT_EQ(img->Height(), 800u);
    // A refused size must leave the 800 x 800 picture in place, as the reload below confirms.
    EXPECT_FALSE(img->Resize(0, 10));
    // A folder of this process's own: another copy of the test may run at the same time.
    const auto dir = std::filesystem::temp_directory_path() / ("kvaimage_test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.jpg").string();
    ASSERT_TRUE(img->Save(path.c_str()));
    ImagePtr back(CreateKVAImage(path.c_str()));
    ASSERT_TRUE(back->IsValid());
    EXPECT_EQ(back->Width(), 800u);
    EXPECT_EQ(back->Height(), 800u);
    // Save does not create folders, which is why the test made its own before the first save.
    EXPECT_FALSE(img->Save((dir / "missing-folder" / "x.jpg").string().c_str()));
    std::filesystem::remove_all(dir);
}

}  // namespace
