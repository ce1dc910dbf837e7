/*
 * Tests the object list and the run-time class data of CObject. The list test builds 0 to 4 out of
 * order from both ends and the middle, then takes elements away and walks both directions. The
 * class test looks up a descriptor by name and creates an object from it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mfc/CObList.h"

class Item : public CObject {
    DECLARE_SERIAL(Item)
public:
    int value = 0;
};
IMPLEMENT_SERIAL(Item, CObject, 0)

class Plain : public CObject {
    DECLARE_DYNAMIC(Plain)
};
IMPLEMENT_DYNAMIC(Plain, CObject)

namespace {
std::vector<int> values(const CObList& l) {
    std::vector<int> out;
    // GetNext() sets p to null after the tail, which ends the loop. The cast requires that the
    // list hold nothing but Item objects.
    for (POSITION p = l.GetHeadPosition(); p;) out.push_back(static_cast<Item*>(l.GetNext(p))->value);
    return out;
}
}  // namespace

TEST(CObList, OrderInsertRemoveFind) {
    // These live on the stack, so the list must not delete what it points to.
    Item items[5];
    for (int i = 0; i < 5; ++i) items[i].value = i;
    CObList l;
    EXPECT_EQ(l.RemoveHead(), nullptr);
    l.AddTail(&items[1]);
    l.AddTail(&items[3]);
    l.AddHead(&items[0]);
    // Stays valid while neighbours are inserted, as nodes do not move.
    POSITION p3 = l.Find(&items[3]);
    ASSERT_NE(p3, nullptr);
    l.InsertBefore(p3, &items[2]);
    l.InsertAfter(p3, &items[4]);
    EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l.GetCount(), 5);
    EXPECT_EQ(l.GetAt(l.FindIndex(2)), &items[2]);
    EXPECT_EQ(l.FindIndex(5), nullptr);

    l.RemoveAt(p3);
    EXPECT_EQ(l.RemoveHead(), &items[0]);
    EXPECT_EQ(l.RemoveTail(), &items[4]);
    EXPECT_EQ(values(l), (std::vector<int>{1, 2}));

    std::vector<int> backwards;
    for (POSITION p = l.GetTailPosition(); p;) backwards.push_back(static_cast<Item*>(l.GetPrev(p))->value);
    EXPECT_EQ(backwards, (std::vector<int>{2, 1}));
    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
}

TEST(CObject, RuntimeClassRegistrationAndDynamicCreation) {
    const CRuntimeClass* cls = CRuntimeClass::FromName("Item");
    ASSERT_EQ(cls, RUNTIME_CLASS(Item));
    // CreateObject() returns a new object that the caller owns.
    std::unique_ptr<CObject> obj(cls->CreateObject());
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(obj->IsKindOf(RUNTIME_CLASS(Item)));
    EXPECT_TRUE(obj->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(obj->IsKindOf(RUNTIME_CLASS(Plain)));
    EXPECT_TRUE(obj->IsSerializable());
    // Plain is declared dynamic but not serial, so it has no creation function.
    EXPECT_EQ(RUNTIME_CLASS(Plain)->CreateObject(), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("Missing"), nullptr);
}
