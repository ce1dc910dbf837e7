// Where a smiley's files are: accessory folders, protected image names, confined sources.
#include <gtest/gtest.h>

#include "smiley/SmileyPaths.h"

namespace {

struct FolderCase {
    const char* collection;
    const char* source;
    const char* expected;
};

TEST(SmileyPaths, AccessoryFolderFollowsTheCollectionsPlaceUnderSmileys) {
    const FolderCase cases[] = {
        {"D:\\App\\Smileys\\Fun", "Hat", "D:\\App\\Avatars\\Hat\\"},
        {"D:\\App\\Smileys\\Fun\\Extra", "Hat", "D:\\App\\Avatars\\Fun\\Hat\\"},
        {"/opt/app/Smileys/Fun/Extra", "Hat", "D:\\App\\Avatars\\Fun\\Hat\\"},
        {"/opt/app/Smileys/Fun", "Hat", "D:\\App\\Avatars\\Hat\\"},
        {"C:\\app\\Smileys\\Basic\\Pack1", "kvaaccessories\\Glasses",
         "D:\\App\\Avatars\\Basic\\kvaaccessories\\Glasses\\"},
        // No "Smileys" folder: no subfolder (a position-based guess would pick an arbitrary part).
        {"C:\\content\\Party\\Pack", "Hat", "D:\\App\\Avatars\\Hat\\"},
        {"", "Hat", "D:\\App\\Avatars\\Hat\\"},
        // Content may not leave the Avatars folder.
        {"D:\\App\\Smileys\\Fun", "..\\..\\etc", ""},
        {"D:\\App\\Smileys\\Fun", "/etc", ""},
        {"D:\\App\\Smileys\\Fun", "C:\\Windows", ""},
        {"D:\\App\\Smileys\\Fun", "", ""},
    };
    for (const FolderCase& c : cases)
        EXPECT_STREQ(smiley::accessoryFolder("D:\\App", c.collection, c.source).GetString(), c.expected)
            << c.collection << " + " << c.source;
}

TEST(SmileyPaths, ImageSourcesBecomeTheirProtectedFormInTheFileNameOnly) {
    const FolderCase cases[] = {
        {"C:\\P\\Smileys\\Party", "bg.png", "C:\\P\\Smileys\\Party\\bg.dpv"},
        {"C:\\P\\Smileys\\Party", "photo.JPG", "C:\\P\\Smileys\\Party\\photo.JPG"},
        {"C:\\P\\Smileys\\Party", "a.jpg", "C:\\P\\Smileys\\Party\\a.djv"},
        {"C:\\P\\Smileys\\Party", "x.png.jpg", "C:\\P\\Smileys\\Party\\x.dpv.djv"},
        // Folder names keep their text: only the file name is rewritten.
        {"/data/my.png/Smileys/Party", "sub.jpg\\bg.png", "/data/my.png/Smileys/Party\\sub.jpg\\bg.dpv"},
        {"C:\\P\\Smileys\\Party", "..\\bg.png", ""},
    };
    for (const FolderCase& c : cases)
        EXPECT_STREQ(smiley::protectedImagePath(c.collection, c.source).GetString(), c.expected) << c.source;
}

TEST(SmileyPaths, FaceBuilderAccessoriesAreKnownByTheirSourcePrefix) {
    EXPECT_TRUE(smiley::isFaceBuilderAccessory("kvaaccessories\\Glasses"));
    EXPECT_TRUE(smiley::isFaceBuilderAccessory("KVAAccessories"));
    EXPECT_FALSE(smiley::isFaceBuilderAccessory("KVAAccessorie"));
    EXPECT_FALSE(smiley::isFaceBuilderAccessory("Hat"));
}

TEST(SmileyPaths, FolderSearchPatternsGetOneSeparator) {
    EXPECT_STREQ(smiley::withTrailingSeparator("C:\\x\\").GetString(), "C:\\x\\");
    EXPECT_STREQ(smiley::withTrailingSeparator("C:\\x").GetString(), "C:\\x/");
    EXPECT_STREQ(smiley::withTrailingSeparator("/a/b/").GetString(), "/a/b/");
}

}  // namespace
