/*
 * Checks text results together with the block state behind them: who shares a block, its count and
 * its capacity. Many tests run a table of inputs through one operation and print the case on
 * failure. Counts and capacities are read through GetData(), so the tests depend on the header
 * layout and on exact-size allocation. Allocation failures are simulated with a module-wide
 * budget, which a scope object must reset before later tests allocate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "cstringa/CStringA.h"
#include "cstringa/CStringATestHooks.h"

namespace {

// A plain, non-atomic read, so it is used where no other thread is touching the block.
int refs(const CStringA& s) {
    return s.GetData()->nRefs;
}
int capacity(const CStringA& s) {
    return s.GetData()->nAllocLength;
}

// Sets the allocation budget for one block of code. The destructor restores -1 even when a fatal
// assertion leaves the test early, so later tests can allocate again.
struct AllocFailureScope {
    explicit AllocFailureScope(int successes) { cstringa_hooks::failAllocationsAfter(successes); }
    ~AllocFailureScope() { cstringa_hooks::failAllocationsAfter(-1); }
};

}  // namespace

TEST(CStringA, ConstructionTable) {
    struct Case {
        const char* name;
        const char* text;
        const char* expect;
    } cases[] = {
        {"null", nullptr, ""},
        {"resource id", reinterpret_cast<const char*>(0x1234), ""},
        {"just below 0x10000", reinterpret_cast<const char*>(0xFFFF), ""},
        {"empty text", "", ""},
        {"text", "abc", "abc"},
    };
    for (const Case& c : cases) {
        CStringA s(c.text);
        EXPECT_STREQ(s, c.expect) << c.name;
        EXPECT_EQ(s.GetLength(), static_cast<int>(strlen(c.expect))) << c.name;
        // Empty input must land on the module's shared empty block and not on a heap block of
        // length 0, which the release rule would skip.
        if (*c.expect == 0) {
            EXPECT_TRUE(s.HoldsModuleEmptyBlock()) << c.name;
        } else {
            EXPECT_EQ(refs(s), 1) << c.name;
            EXPECT_EQ(capacity(s), s.GetLength()) << c.name;
        }
    }
    // The length is given explicitly because the text has a zero byte inside; a conversion through
    // strlen would stop after "a".
    CStringA fromStd(std::string("a\0b", 3));
    EXPECT_EQ(fromStd.GetLength(), 3);
    EXPECT_EQ(fromStd.str(), std::string("a\0b", 3));
}

TEST(CStringA, CopySharesBlockAndEveryChangeMakesItPrivate) {
    const std::vector<std::pair<const char*, std::function<void(CStringA&)>>> changes = {
        {"assign text", [](CStringA& s) { s = "other"; }},
        {"trim left", [](CStringA& s) { s.TrimLeft(); }},
        {"trim right", [](CStringA& s) { s.TrimRight(); }},
        {"append", [](CStringA& s) { s += "x"; }},
    };
    // Each change is applied to b while a shares its block. Afterwards the addresses must differ,
    // a must be untouched and both counts must be back to 1.
    for (const auto& [name, change] : changes) {
        CStringA a("  text  ");
        CStringA b(a);
        ASSERT_EQ(a.GetString(), b.GetString()) << name;
        EXPECT_EQ(refs(a), 2) << name;
        change(b);
        EXPECT_NE(a.GetString(), b.GetString()) << name;
        EXPECT_STREQ(a, "  text  ") << name;
        EXPECT_EQ(refs(a), 1) << name;
        EXPECT_EQ(refs(b), 1) << name;
    }
}

TEST(CStringA, AssignmentSharesAndSelfAssignmentIsHarmless) {
    CStringA a("value");
    CStringA b("other");
    b = a;
    EXPECT_EQ(b.GetString(), a.GetString());
    EXPECT_EQ(refs(a), 2);
    b = b;
    // Stays at 2: equal pointers return early, so self-assignment neither adds nor drops a
    // reference.
    EXPECT_EQ(refs(a), 2);
    b = static_cast<const char*>(nullptr);
    EXPECT_TRUE(b.HoldsModuleEmptyBlock());
    EXPECT_EQ(refs(a), 1);
    // Assigning part of its own text.
    a = a.GetString() + 2;
    // The source lies two bytes into a's own private block. Three bytes fit its capacity of 5, so
    // they are moved to the front within the same block.
    EXPECT_STREQ(a, "lue");
}

TEST(CStringA, AppendInPlaceWithinCapacityExactGrowthBeyond) {
    CStringA s("abcdef");
    const char* block = s.GetString();
    s = "abc";  // private and large enough: reused
    EXPECT_EQ(s.GetString(), block);
    EXPECT_EQ(capacity(s), 6);
    s += "def";
    EXPECT_EQ(s.GetString(), block);
    EXPECT_STREQ(s, "abcdef");
    s += "g";  // one byte more than the capacity
    EXPECT_NE(s.GetString(), block);
    // Growth is exact: 6 characters plus 1 give capacity 7, with no spare room.
    EXPECT_EQ(capacity(s), 7);
    EXPECT_STREQ(s, "abcdefg");
    EXPECT_TRUE(s.ConcatInPlace(0, "ignored"));
    EXPECT_EQ(capacity(s), 7);
    // 7 + 7 exceeds the capacity of 7, so a new block is filled from the old one before that is
    // released.
    s += s;  // appending itself
    EXPECT_STREQ(s, "abcdefgabcdefg");
    EXPECT_EQ(capacity(s), 14);
}

TEST(CStringA, EmptyingReturnsToEmptyBlock) {
    CStringA s("abc");
    s = "";
    EXPECT_TRUE(s.HoldsModuleEmptyBlock());
    s = "abc";
    s.Empty();
    EXPECT_TRUE(s.HoldsModuleEmptyBlock());
    // Trimming away all the text takes a different path in each direction, and both must end on
    // the empty block.
    s = "   ";
    s.TrimRight();
    EXPECT_TRUE(s.HoldsModuleEmptyBlock());
    s = " \t\r\n";
    s.TrimLeft();
    EXPECT_TRUE(s.HoldsModuleEmptyBlock());
}

TEST(CStringA, ConcatenationTable) {
    struct Case {
        const char* a;
        const char* b;
        const char* expect;
    } cases[] = {{"", "", ""}, {"ab", "", "ab"}, {"", "cd", "cd"}, {"ab", "cd", "abcd"}};
    for (const Case& c : cases) {
        CStringA r = CStringA(c.a) + CStringA(c.b);
        EXPECT_STREQ(r, c.expect);
        // The sum is allocated in one step, so the capacity equals the length even when one side
        // is empty.
        EXPECT_EQ(capacity(r), r.GetLength());
        if (*c.expect == 0) {
            EXPECT_TRUE(r.HoldsModuleEmptyBlock());
        }
        EXPECT_STREQ(CStringA(c.a) + c.b, c.expect);
        EXPECT_STREQ(c.a + CStringA(c.b), c.expect);
    }
}

TEST(CStringA, LeftRightMidTable) {
    const CStringA s("hello");
    struct Case {
        int n;
        const char* left;
        const char* right;
    } cases[] = {{-1, "", ""},    {-5, "", ""},          {0, "", ""},
                 {2, "he", "lo"}, {5, "hello", "hello"}, {99, "hello", "hello"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(s.Left(c.n), c.left) << c.n;
        EXPECT_STREQ(s.Right(c.n), c.right) << c.n;
    }
    EXPECT_STREQ(s.Mid(1, 3), "ell");
    EXPECT_STREQ(s.Mid(3), "lo");
    // A start past the end is pulled back to 5, which leaves no characters to take.
    EXPECT_STREQ(s.Mid(9, 2), "");
    // A negative start becomes 0 and does not shorten the count, so two characters still come
    // back.
    EXPECT_STREQ(s.Mid(-2, 2), "he");
}

TEST(CStringA, TrimTable) {
    struct Case {
        const char* in;
        const char* left;
        const char* right;
    } cases[] = {
        {"  a b  ", "a b  ", "  a b"},
        {"\t\r\n x\v\f", "x\v\f", "\t\r\n x"},
        {"abc", "abc", "abc"},
        {"", "", ""},
        // Multibyte characters are stepped over whole; a no-break space is not ASCII space.
        {" \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9 ", " \xC3\xA9t\xC3\xA9"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
    };
    for (const Case& c : cases) {
        // Separate strings for the two directions, since each trim changes its string in place.
        CStringA l(c.in), r(c.in);
        l.TrimLeft();
        r.TrimRight();
        EXPECT_STREQ(l, c.left) << c.in;
        EXPECT_STREQ(r, c.right) << c.in;
    }
}

TEST(CStringA, FormatMessageTable) {
    struct Case {
        const char* name;
        std::function<bool(CStringA&)> run;
        bool ok;
        const char* expect;
    } cases[] = {
        {"printf %s is not an insert", [](CStringA& s) { return s.FormatMessage("%s", "arg"); }, true, "s"},
        {"string insert", [](CStringA& s) { return s.FormatMessage("<%1>", "arg"); }, true, "<arg>"},
        {"inserts out of order", [](CStringA& s) { return s.FormatMessage("%2-%1", "one", "two"); }, true,
         "two-one"},
        {"integer spec", [](CStringA& s) { return s.FormatMessage("%1!d! items", 42); }, true, "42 items"},
        {"mixed specs", [](CStringA& s) { return s.FormatMessage("%1!04X!/%2!.2f!/%3", 255, 1.5, "z"); },
         true, "00FF/1.50/z"},
        {"64-bit spec", [](CStringA& s) { return s.FormatMessage("%1!I64d!", -5000000000LL); }, true,
         "-5000000000"},
        {"two-digit insert",
         [](CStringA& s) {
             // Arguments 1 to 9 are not named by any insert, yet they must still be read to reach
             // the tenth; each is taken as pointer-sized, which suits the string pointers passed
             // here.
             return s.FormatMessage("%10", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten");
         },
         true, "ten"},
        {"escapes", [](CStringA& s) { return s.FormatMessage("a%%b%nc%td%.%!% "); }, true, "a%b\r\nc\td.! "},
        {"%0 ends the text", [](CStringA& s) { return s.FormatMessage("kept%0dropped"); }, true, "kept"},
        {"null string insert",
         [](CStringA& s) { return s.FormatMessage("%1", static_cast<const char*>(nullptr)); }, true,
         "(null)"},
        {"unterminated spec", [](CStringA& s) { return s.FormatMessage("%1!d", 1); }, false, ""},
        {"unsupported spec", [](CStringA& s) { return s.FormatMessage("%1!*d!", 1, 2); }, false, ""},
        {"empty result", [](CStringA& s) { return s.FormatMessage(""); }, false, ""},
        {"null template", [](CStringA& s) { return s.FormatMessage(nullptr); }, false, ""},
    };
    for (const Case& c : cases) {
        // Starts with text so that a failing case also proves that the old content is cleared.
        CStringA s("previous");
        EXPECT_EQ(c.run(s), c.ok) << c.name;
        EXPECT_STREQ(s, c.expect) << c.name;
    }
}

TEST(CStringA, AllocationFailureIsReportedNotThrown) {
    {
        // A budget of 0 makes the very first allocation fail, so the constructor has to fall back
        // to the empty block.
        AllocFailureScope fail(0);
        CStringA s("abc");
        EXPECT_TRUE(s.HoldsModuleEmptyBlock());
        EXPECT_FALSE(s.AssignCopy(3, "xyz"));
        EXPECT_TRUE(s.HoldsModuleEmptyBlock());
    }
    CStringA kept("abc");
    CStringA shared(kept);
    {
        AllocFailureScope fail(0);
        EXPECT_FALSE(shared.ConcatInPlace(3, "def"));
        EXPECT_STREQ(shared, "abc");  // nothing was released yet
        EXPECT_EQ(refs(kept), 2);
        // Formatting succeeds, but storing the result first releases the shared block and then
        // fails to allocate, so the string ends up empty. That also drops the count of kept to 1,
        // as checked after the scope.
        EXPECT_FALSE(shared.FormatMessage("%1", "x"));
        EXPECT_TRUE(shared.IsEmpty());
        // A failed concatenation gives an empty result, not the left operand alone.
        EXPECT_STREQ(kept + "x", "");
    }
    EXPECT_EQ(refs(kept), 1);
}

TEST(CStringA, CopiesReleasedOnManyThreads) {
    CStringA original("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each round adds two references and drops both at the end of the loop body. With four
            // threads the count can reach 1 + 4 * 2 = 9 at most.
            for (int i = 0; i < 20000; ++i) {
                CStringA copy(original);
                CStringA other;
                other = copy;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Read after all threads have joined. A lost increment or decrement would leave a value other
    // than 1, or free the block while it is still in use.
    EXPECT_EQ(refs(original), 1);
}
