/*
 * Checks the low-level readers that pull tokens, blocks, delimited fields and numbers out of a
 * text stream. For the stream readers, what stays unread matters as much as the result, since the
 * next call carries on from there. The last test covers a slot that admits one stream at a time
 * across threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include "engine/TextTokens.h"

namespace {

TEST(TextTokens, CodesOfTheNextToken) {
    struct Case {
        const char* input;
        int code;
        int nextChar;  // what is left unread (EOF: nothing)
    };
    // An opening brace is left unread, so a block skip that follows still meets it, while a
    // closing brace is consumed. A word also takes the blank after it. Of a CRLF pair only the
    // first character goes, and empty input counts as space.
    const Case cases[] = {
        {"# a comment\nX", TOKEN_SPACE, 'X'},
        {"// a comment\nX", TOKEN_SPACE, 'X'},
        {"/x", TOKEN_ERROR, 'x'},
        {"{ a }", TOKEN_OPEN_BRACE, '{'},
        {"}X", TOKEN_CLOSE_BRACE, 'X'},
        {" X", TOKEN_SPACE, 'X'},
        {"\r\nX", TOKEN_SPACE, '\n'},
        {"FrameTransformMatrix {", TOKEN_FRAME_TRANSFORM_MATRIX, '{'},
        {"Frame {", TOKEN_FRAME, '{'},
        {"AnimationSet {", TOKEN_ANIMATION_SET, '{'},
        {"AnimationKey {", TOKEN_ANIMATION_KEY, '{'},
        {"Animation {", TOKEN_ANIMATION, '{'},
        {"Header {", TOKEN_HEADER, '{'},
        {"mtllib x", TOKEN_MTLLIB, 'x'},
        {"vertex x", TOKEN_V, 'x'},  // any word holding a lower-case v
        {"Move x", TOKEN_V, 'x'},
        {"hello x", TOKEN_WORD, 'x'},
        {"", TOKEN_SPACE, EOF},
        // The last word of the input is still a word.
        {"AnimationSet", TOKEN_ANIMATION_SET, EOF},
        {"hello", TOKEN_WORD, EOF},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        EXPECT_EQ(textNextToken(in), c.code) << c.input;
        EXPECT_EQ(in.peek(), c.nextChar) << c.input;
    }
}

TEST(TextTokens, SkipBlockStopsAfterItsOwnBrace) {
    // Nesting depth after each brace runs 1, 2, 1, 2, 3, 2, 1, 0, and the skip ends at the 0.
    std::istringstream in("x { a { b } { c { d } } e } Y");
    EXPECT_TRUE(textSkipBlock(in));
    EXPECT_EQ(in.get(), ' ');
    EXPECT_EQ(in.get(), 'Y');

    std::istringstream open("{ a { b }");
    EXPECT_FALSE(textSkipBlock(open));
}

TEST(TextTokens, SkipPastLooksAtMost255Characters) {
    // With 254 letters the semicolon is the 255th character and is found; with 255 it is the 256th
    // and out of reach.
    std::istringstream near(std::string(254, 'a') + ";X");
    EXPECT_TRUE(textSkipPast(near, ';'));
    EXPECT_EQ(near.get(), 'X');
    std::istringstream far(std::string(255, 'a') + ";X");
    EXPECT_FALSE(textSkipPast(far, ';'));
}

TEST(TextTokens, ParseNumber) {
    struct Case {
        const char* text;
        double value;
    };
    // Text before the first digit is passed over, no digits give 0, and an exponent mark without
    // digits is ignored.
    const Case cases[] = {
        {"-12.5", -12.5},       {"  3.25;", 3.25},    {"x=7", 7.0},    {"abc", 0.0},    {"", 0.0},
        {"1.5e-03", 0.0015},    {"1.2e-05", 1.2e-05}, {"2E+2", 200.0}, {"-4e1", -40.0}, {"1e", 1.0},
        {"0.707107", 0.707107}, {".5", 0.5},          {"160", 160.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(textParseNumber(c.text), c.value, 1e-7 * (1 + std::fabs(c.value))) << c.text;
}

TEST(TextTokens, RemoveCharAndReadUntil) {
    std::string s = " { Neck } ";
    textRemoveChar(' ', s);
    EXPECT_EQ(s, "{Neck}");

    std::istringstream in("abc;def");
    std::string field;
    EXPECT_TRUE(textReadUntil(in, ';', field));
    EXPECT_EQ(field, "abc");
    EXPECT_FALSE(textReadUntil(in, ';', field));  // the input ends first

    std::istringstream longField(std::string(300, 'a') + ";");
    EXPECT_FALSE(textReadUntil(longField, ';', field));
}

TEST(TextTokens, OneReadPerFamilyAtATime) {
    CTextStreamSlot slot;
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 200; ++n) {
                std::istringstream in("x");
                // The hold lasts until the end of the loop body and is destroyed before the stream
                // it refers to, which is declared first.
                CTextStreamSlot::Hold hold(slot, in);
                // Counted up after the hold is taken and down before it is released, so a value of
                // 2 would mean two threads held the slot together.
                const int now = ++inside;
                most = std::max(most.load(), now);
                EXPECT_EQ(slot.current(), &in);
                --inside;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(slot.current(), nullptr);
}

}  // namespace
