/*
 * Checks that a CArray of pointers starts without storage, grows with null elements and takes a
 * negative size as empty.
 */
#include <gtest/gtest.h>

#include "mfc/CArray.h"

TEST(CArray, PointerArraysStartNullAndGetDataIsContiguous) {
    int x = 1, y = 2;
    CArray<int*, int*> a;
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_TRUE(a.IsEmpty());
    a.SetSize(3);
    for (INT_PTR i = 0; i < a.GetSize(); ++i) EXPECT_EQ(a[i], nullptr);
    // Index 4 lies past the size of 3, so the array grows to five and element 3 stays null.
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
