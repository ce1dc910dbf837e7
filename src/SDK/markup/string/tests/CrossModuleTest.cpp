// Strings made by one module's copy of the class and used by another's.
#include <gtest/gtest.h>

#include "TestModule.h"

TEST(CStringACrossModule, EachModuleHasItsOwnEmptyBlock) {
    const CStringAData* mine = CStringA::ModuleEmptyBlock();
    EXPECT_NE(moduleA_emptyBlock(), mine);
    EXPECT_NE(moduleB_emptyBlock(), mine);
    EXPECT_NE(moduleA_emptyBlock(), moduleB_emptyBlock());
    for (const CStringAData* d : {mine, moduleA_emptyBlock(), moduleB_emptyBlock()}) {
        EXPECT_EQ(d->nRefs, -1);
        EXPECT_EQ(d->nDataLength, 0);
        EXPECT_EQ(d->nAllocLength, 0);
    }
}

TEST(CStringACrossModule, ForeignEmptyStringIsNeverCountedAndAssignsToOwnEmptyBlock) {
    {
        CStringA foreign = moduleA_makeEmpty();  // returned by value: A's empty block
        EXPECT_EQ(foreign.GetData(), moduleA_emptyBlock());
        EXPECT_FALSE(foreign.HoldsModuleEmptyBlock());

        CStringA mine("text");
        mine = foreign;
        EXPECT_TRUE(mine.HoldsModuleEmptyBlock());

        CStringA copied(foreign);  // negative count: copied, lands on our empty block
        EXPECT_TRUE(copied.HoldsModuleEmptyBlock());

        // B assigns A's empty string into a B string: B's own empty block.
        CStringA viaB = moduleB_make("b-text");
        moduleB_assign(viaB, foreign);
        EXPECT_EQ(viaB.GetData(), moduleB_emptyBlock());
        // foreign is destroyed here, in this module: A's block is left alone.
    }
    EXPECT_EQ(moduleA_emptyBlock()->nRefs, -1);
    EXPECT_EQ(moduleB_emptyBlock()->nRefs, -1);
    EXPECT_EQ(CStringA::ModuleEmptyBlock()->nRefs, -1);
}

TEST(CStringACrossModule, BlockMadeInOneModuleIsSharedAndFreedByAnother) {
    auto* fromA = new CStringA(moduleA_make("shared text"));
    const CStringAData* block = fromA->GetData();
    EXPECT_EQ(block->nRefs, 1);

    CStringA heldHere(*fromA);
    CStringA heldByB = moduleB_copy(*fromA);
    EXPECT_EQ(heldHere.GetData(), block);
    EXPECT_EQ(heldByB.GetData(), block);
    EXPECT_EQ(block->nRefs, 3);

    moduleB_dispose(fromA);  // released by B's code
    EXPECT_EQ(block->nRefs, 2);

    // B appends to a shared block: B gives its string a private block.
    moduleB_append(heldByB, "!");
    EXPECT_STREQ(heldByB, "shared text!");
    EXPECT_STREQ(heldHere, "shared text");
    EXPECT_EQ(block->nRefs, 1);
    // heldHere drops the last reference in this module (ASan checks the free).
}

TEST(CStringACrossModule, AssignmentAcrossModulesSharesTheBlock) {
    CStringA mine("old");
    CStringA fromB = moduleB_make("value");
    moduleA_assign(mine, fromB);
    EXPECT_EQ(mine.GetData(), fromB.GetData());
    EXPECT_EQ(fromB.GetData()->nRefs, 2);
}
