// Doubly linked list of CObject pointers with the class library's interface.
// The list never owns the objects: their owner deletes them.
#pragma once

#include "base/Win32Types.h"
#include "mfc/CObject.h"

struct __POSITION {};
using POSITION = __POSITION*;

class CObList : public CObject {
public:
    explicit CObList(INT_PTR blockSize = 10);
    ~CObList() override;
    CObList(const CObList&) = delete;
    CObList& operator=(const CObList&) = delete;

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    CObject*& GetHead();
    CObject* GetHead() const;
    CObject*& GetTail();
    CObject* GetTail() const;
    // Removing from an empty list returns null.
    CObject* RemoveHead();
    CObject* RemoveTail();
    POSITION AddHead(CObject* obj);
    POSITION AddTail(CObject* obj);
    void AddHead(CObList* other);
    void AddTail(CObList* other);
    void RemoveAll();

    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;
    // Returns the element at pos and moves pos on (null after the last).
    CObject*& GetNext(POSITION& pos);
    CObject* GetNext(POSITION& pos) const;
    CObject*& GetPrev(POSITION& pos);
    CObject* GetPrev(POSITION& pos) const;
    CObject*& GetAt(POSITION pos);
    CObject* GetAt(POSITION pos) const;
    void SetAt(POSITION pos, CObject* obj);
    void RemoveAt(POSITION pos);
    POSITION InsertBefore(POSITION pos, CObject* obj);
    POSITION InsertAfter(POSITION pos, CObject* obj);
    POSITION Find(CObject* obj, POSITION startAfter = nullptr) const;
    POSITION FindIndex(INT_PTR index) const;

private:
    struct Node;
    static Node* node(POSITION p) { return reinterpret_cast<Node*>(p); }
    static POSITION pos(Node* n) { return reinterpret_cast<POSITION>(n); }
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};
