#include <gtest/gtest.h>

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

TEST(CArray, PointerArraysStartNullAndGetDataIsContiguous) {
    int x = 1, y = 2;
    CArray<int*, int*> a;
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_TRUE(a.IsEmpty());
    a.SetSize(3);
    for (INT_PTR i = 0; i < a.GetSize(); ++i) EXPECT_EQ(a[i], nullptr);
    a.SetAtGrow(4, &y);
    a[0] = &x;
    EXPECT_EQ(a.GetUpperBound(), 4);
    EXPECT_EQ(a.GetData()[0], &x);
    EXPECT_EQ(a.GetData()[4], &y);
    EXPECT_EQ(a.GetAt(3), nullptr);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    a.RemoveAt(0);  // nothing to remove
    a.SetSize(-3);
    EXPECT_EQ(a.GetSize(), 0);
}
