// Growable array with the class library's interface. Elements are real C++
// objects (constructed, copied and destroyed properly), so element types such as
// CStringA are safe. Indices are INT_PTR; an index outside 0..GetSize()-1 given to
// GetAt/ElementAt/operator[] is a caller error, while SetAt/RemoveAt ignore it.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Win32Types.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
    virtual ~CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_data.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // New elements are value-initialised (pointers become null); growBy is accepted
    // for compatibility (storage grows geometrically anyway).
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        (void)growBy;
        if (newSize < 0) newSize = 0;
        m_data.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR i) const { return m_data[static_cast<size_t>(i)]; }
    TYPE& GetAt(INT_PTR i) { return m_data[static_cast<size_t>(i)]; }
    TYPE& ElementAt(INT_PTR i) { return m_data[static_cast<size_t>(i)]; }
    const TYPE& ElementAt(INT_PTR i) const { return m_data[static_cast<size_t>(i)]; }
    const TYPE& operator[](INT_PTR i) const { return m_data[static_cast<size_t>(i)]; }
    TYPE& operator[](INT_PTR i) { return m_data[static_cast<size_t>(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE value) {
        if (valid(i)) m_data[static_cast<size_t>(i)] = value;
    }
    // Grows the array when needed, then stores.
    void SetAtGrow(INT_PTR i, ARG_TYPE value) {
        if (i < 0) return;
        if (i >= GetSize()) SetSize(i + 1);
        m_data[static_cast<size_t>(i)] = value;
    }

    TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }

    INT_PTR Add(ARG_TYPE value) {
        m_data.push_back(value);
        return GetSize() - 1;
    }
    // Appends a copy of every element of src; returns the index of the first one.
    INT_PTR Append(const CArray& src) {
        const INT_PTR old = GetSize();
        if (&src == this) {
            std::vector<TYPE> copy(src.m_data);
            m_data.insert(m_data.end(), copy.begin(), copy.end());
        } else {
            m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end());
        }
        return old;
    }
    void Copy(const CArray& src) {
        if (&src != this) m_data = src.m_data;
    }

    // Inserts count copies at index; an index past the end grows the array first.
    void InsertAt(INT_PTR index, ARG_TYPE value, INT_PTR count = 1) {
        if (index < 0 || count <= 0) return;
        TYPE copy(value);  // value may refer to an element that moves
        if (index > GetSize()) SetSize(index);
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
    }
    void InsertAt(INT_PTR startIndex, const CArray* src) {
        if (src == nullptr || startIndex < 0 || src->IsEmpty()) return;
        std::vector<TYPE> copy(src->m_data);
        if (startIndex > GetSize()) SetSize(startIndex);
        m_data.insert(m_data.begin() + startIndex, copy.begin(), copy.end());
    }
    // Removes count elements from index (clamped to the array).
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (!valid(index) || count <= 0) return;
        const INT_PTR end = std::min(GetSize(), index + count);
        m_data.erase(m_data.begin() + index, m_data.begin() + end);
    }

private:
    bool valid(INT_PTR i) const { return i >= 0 && i < GetSize(); }
    std::vector<TYPE> m_data;
};
