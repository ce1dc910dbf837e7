/*
 * Implements a doubly linked list of CObject pointers. Each element sits in its own heap node, and
 * a POSITION stands for such a node, with null meaning no element; pos() and node() convert
 * between the two. Insertions and removals keep m_head, m_tail and m_count in step, and both ends
 * are null exactly when the list is empty. The list deletes its nodes but not the objects they
 * point to.
 */
#include "mfc/CObList.h"

struct CObList::Node {
    Node* prev;
    Node* next;
    CObject* data;
};

CObList::CObList(INT_PTR blockSize) {
    (void)blockSize;
}

CObList::~CObList() {
    RemoveAll();
}

// Returns a reference into the node, so the list must not be empty; the const form returns null
// for an empty list instead.
CObject*& CObList::GetHead() {
    return m_head->data;
}
CObject* CObList::GetHead() const {
    return m_head ? m_head->data : nullptr;
}
CObject*& CObList::GetTail() {
    return m_tail->data;
}
CObject* CObList::GetTail() const {
    return m_tail ? m_tail->data : nullptr;
}

CObject* CObList::RemoveHead() {
    if (m_head == nullptr) return nullptr;
    CObject* obj = m_head->data;
    // RemoveAt() deletes the node, so the pointer has to be read out first.
    RemoveAt(pos(m_head));
    return obj;
}

CObject* CObList::RemoveTail() {
    if (m_tail == nullptr) return nullptr;
    CObject* obj = m_tail->data;
    RemoveAt(pos(m_tail));
    return obj;
}

POSITION CObList::AddHead(CObject* obj) {
    Node* n = new Node{nullptr, m_head, obj};
    if (m_head)
        m_head->prev = n;
    else
        m_tail = n;
    m_head = n;
    ++m_count;
    return pos(n);
}

POSITION CObList::AddTail(CObject* obj) {
    Node* n = new Node{m_tail, nullptr, obj};
    if (m_tail)
        m_tail->next = n;
    else
        m_head = n;
    m_tail = n;
    ++m_count;
    return pos(n);
}

void CObList::AddHead(CObList* other) {
    if (other == nullptr || other == this) return;
    // Walking the other list from its tail keeps its order: 1, 2 put before 3 gives 1, 2, 3.
    for (Node* n = other->m_tail; n; n = n->prev) AddHead(n->data);
}

void CObList::AddTail(CObList* other) {
    // Appending a list to itself would not end, since the walk would keep reaching the nodes it
    // had just added.
    if (other == nullptr || other == this) return;
    for (Node* n = other->m_head; n; n = n->next) AddTail(n->data);
}

void CObList::RemoveAll() {
    Node* n = m_head;
    while (n) {
        Node* next = n->next;
        delete n;
        n = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

POSITION CObList::GetHeadPosition() const {
    return pos(m_head);
}
POSITION CObList::GetTailPosition() const {
    return pos(m_tail);
}

// Moves p on before returning, so p turns null after the tail and ends a caller's loop. p must not
// be null on entry.
CObject*& CObList::GetNext(POSITION& p) {
    Node* n = node(p);
    p = pos(n->next);
    return n->data;
}
CObject* CObList::GetNext(POSITION& p) const {
    Node* n = node(p);
    p = pos(n->next);
    return n->data;
}
CObject*& CObList::GetPrev(POSITION& p) {
    Node* n = node(p);
    p = pos(n->prev);
    return n->data;
}
CObject* CObList::GetPrev(POSITION& p) const {
    Node* n = node(p);
    p = pos(n->prev);
    return n->data;
}
CObject*& CObList::GetAt(POSITION p) {
    return node(p)->data;
}
CObject* CObList::GetAt(POSITION p) const {
    return node(p)->data;
}
void CObList::SetAt(POSITION p, CObject* obj) {
    if (p) node(p)->data = obj;
}

void CObList::RemoveAt(POSITION p) {
    Node* n = node(p);
    if (n == nullptr) return;
    if (n->prev)
        n->prev->next = n->next;
    else
        m_head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        m_tail = n->prev;
    delete n;
    --m_count;
}

POSITION CObList::InsertBefore(POSITION p, CObject* obj) {
    Node* at = node(p);
    // A null position falls back to the head. Past this check at->prev is not null.
    if (at == nullptr || at == m_head) return AddHead(obj);
    Node* n = new Node{at->prev, at, obj};
    at->prev->next = n;
    at->prev = n;
    ++m_count;
    return pos(n);
}

POSITION CObList::InsertAfter(POSITION p, CObject* obj) {
    Node* at = node(p);
    if (at == nullptr || at == m_tail) return AddTail(obj);
    Node* n = new Node{at, at->next, obj};
    at->next->prev = n;
    at->next = n;
    ++m_count;
    return pos(n);
}

POSITION CObList::Find(CObject* obj, POSITION startAfter) const {
    // The search starts behind startAfter, so passing the last result finds the next duplicate.
    Node* n = startAfter ? node(startAfter)->next : m_head;
    for (; n; n = n->next)
        if (n->data == obj) return pos(n);
    return nullptr;
}

POSITION CObList::FindIndex(INT_PTR index) const {
    if (index < 0 || index >= m_count) return nullptr;
    Node* n = m_head;
    while (index-- > 0) n = n->next;
    return pos(n);
}
