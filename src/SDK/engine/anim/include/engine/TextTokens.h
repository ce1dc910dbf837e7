// Token operations shared by the engine's brace-structured text readers (animation
// text, blend-shape text), and the process-wide stream slots those reader families use.
#pragma once

#include <cstdint>
#include <istream>
#include <mutex>
#include <string>
#include <string_view>

// Token codes.
enum : int {
    TOKEN_ERROR = -1,
    TOKEN_OPEN_BRACE = 10,   // "{" (left unread)
    TOKEN_CLOSE_BRACE = 11,  // "}" (read)
    TOKEN_MTLLIB = 76,
    TOKEN_V = 57,
    TOKEN_VN = 58,
    TOKEN_VT = 59,
    TOKEN_TEMPLATE = 60,
    TOKEN_HEADER = 61,
    TOKEN_FRAME = 62,
    TOKEN_FRAME_TRANSFORM_MATRIX = 63,
    TOKEN_MESH = 64,
    TOKEN_MESH_TEXTURE_COORDS = 65,
    TOKEN_MESH_MATERIAL_LIST = 66,
    TOKEN_MATERIAL = 67,
    TOKEN_XSKIN_MESH_HEADER = 68,
    TOKEN_SKIN_WEIGHTS = 69,
    TOKEN_TEXTURE_FILENAME = 70,
    TOKEN_MESH_NORMALS = 71,
    TOKEN_ANIMATION_SET = 72,
    TOKEN_ANIMATION = 73,
    TOKEN_ANIMATION_KEY = 74,
    TOKEN_VERTEX_DUPLICATION_INDICES = 75,
    TOKEN_SPACE = 254,  // white space, a comment, or the end of the input
    TOKEN_WORD = 255,   // a word that is no keyword
};

// Longest word kept by textMatchKeyword; the rest of a longer word is read and dropped.
constexpr size_t kTextMaxWord = 255;
// Longest stretch textSkipPast and textSkipBlock's search for "{" look through.
constexpr int kTextSkipLimit = 255;
// Longest field the readers take up to a separator.
constexpr size_t kTextMaxField = 254;

// Classifies (and mostly consumes) the next token of the stream.
int textNextToken(std::istream& in);
// Reads one white-space-delimited word into `word` and classifies it. A word that ends
// at the end of the input is still classified (254 only when nothing was left to read).
int textMatchKeyword(std::istream& in, std::string& word);
// Reads up to and including `ch`, looking at most kTextSkipLimit characters; true when found.
bool textSkipPast(std::istream& in, char ch);
// Skips the next "{ ... }" block whole, nested blocks included; false when the input
// ended (or no "{" came within kTextSkipLimit characters) before the block closed.
bool textSkipBlock(std::istream& in);
// Decimal number: optional "-", digits, optional fraction, optional exponent. Skips
// leading characters up to the first "-", "." or digit; a text without one reads as 0.
double textParseNumber(std::string_view text);
// Removes every `ch` from `text`.
void textRemoveChar(char ch, std::string& text);
// Reads characters up to `ch` (consumed, not stored) into `out`; false when the input
// ended or more than `maxLength` characters came first.
bool textReadUntil(std::istream& in, char ch, std::string& out, size_t maxLength = kTextMaxField);

// A process-wide "current stream" slot of one family of text readers. Only one read of
// a family runs at a time: a reader holds the slot (and its lock) for its whole run, a
// second reader waits for it.
class CTextStreamSlot {
public:
    class Hold {
    public:
        Hold(CTextStreamSlot& slot, std::istream& stream) : m_slot(slot), m_lock(slot.m_mutex) {
            m_slot.m_current = &stream;
        }
        ~Hold() { m_slot.m_current = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CTextStreamSlot& m_slot;
        std::lock_guard<std::mutex> m_lock;
    };
    // The stream of the read that runs now, or null. Meaningful to the holder only.
    std::istream* current() const { return m_current; }

private:
    std::mutex m_mutex;
    std::istream* m_current = nullptr;
};

// The slot of the animation text readers (token reader and camera/light line reader).
CTextStreamSlot& animationTextStreamSlot();
