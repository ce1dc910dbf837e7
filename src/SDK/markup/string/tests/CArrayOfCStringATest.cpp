// CArray holding the narrow string: elements share the string's blocks and
// release them, including while the array's storage moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"

namespace {
std::vector<std::string> texts(const CArray<CStringA, CStringA>& a) {
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < a.GetSize(); ++i) out.emplace_back(a[i].GetString());
    return out;
}
using V = std::vector<std::string>;
}  // namespace

TEST(CArray, StringElementsShareBlocksAndAreReleased) {
    CStringA name("head");
    {
        CArray<CStringA, CStringA> a;
        EXPECT_EQ(a.Add(name), 0);
        EXPECT_EQ(a.Add(CStringA("hat")), 1);
        EXPECT_EQ(name.GetData()->nRefs, 2);  // the element shares the block
        a.InsertAt(1, CStringA("glasses"), 2);
        EXPECT_EQ(texts(a), (V{"head", "glasses", "glasses", "hat"}));
        a.RemoveAt(1);
        a.SetAt(1, CStringA("wig"));
        a.SetAt(9, CStringA("ignored"));
        a.ElementAt(0) += "!";
        EXPECT_EQ(texts(a), (V{"head!", "wig", "hat"}));
        EXPECT_STREQ(name, "head");
        EXPECT_EQ(name.GetData()->nRefs, 1);

        a.InsertAt(5, CStringA("far"));  // past the end: grows with empty strings
        EXPECT_EQ(texts(a), (V{"head!", "wig", "hat", "", "", "far"}));
        a.Add(a[0]);  // element of itself while the storage may move
        EXPECT_EQ(a.GetCount(), 7);
        EXPECT_STREQ(a[6], "head!");

        CArray<CStringA, CStringA> b;
        b.Copy(a);
        EXPECT_EQ(b.Append(a), 7);
        EXPECT_EQ(b.GetSize(), 14);
        b.Append(b);
        EXPECT_EQ(b.GetSize(), 28);
        b.RemoveAt(2, 100);
        EXPECT_EQ(texts(b), (V{"head!", "wig"}));
        b.SetSize(1);
        EXPECT_EQ(texts(b), (V{"head!"}));
    }
    EXPECT_EQ(name.GetData()->nRefs, 1);
}
