/*
 * Keeps equally sized entries packed in one byte buffer, either as copied bytes or, in reference
 * mode, as bare pointers to objects owned elsewhere. Inserting and removing shift the tail, so
 * order is kept and there are no gaps. Any such change can make pointers from GetPtr into the
 * buffer stale.
 */
#include "engine/EntryArray.h"

#include <cstring>
#include <new>

HRESULT CEntryArray::Insert(std::size_t index, const void* entry) {
    if (m_entrySize == 0) return E_FAIL;
    if (index > m_count) return E_INVALIDARG;
    if (m_count == m_capacity) {
        // Capacity runs 16, 32, 64 and so on, counted in entries, not bytes.
        const std::size_t grown = m_capacity == 0 ? 16 : m_capacity * 2;
        // A one-shot switch: the next growth fails, the flag clears itself, and the contents stay
        // untouched.
        if (m_failGrowth) {
            m_failGrowth = false;
            return E_OUTOFMEMORY;
        }
        try {
            m_data.resize(grown * m_entrySize);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;  // old contents stay
        }
        m_capacity = grown;
    }
    std::uint8_t* base = m_data.data();
    // The ranges overlap, hence memmove. Inserting at 1 with 3 entries moves entries 1 and 2 up to
    // 2 and 3.
    std::memmove(base + (index + 1) * m_entrySize, base + index * m_entrySize,
                 (m_count - index) * m_entrySize);
    // Stores the address itself, so the entry size must leave room for a pointer.
    if (m_reference)
        std::memcpy(base + index * m_entrySize, &entry, sizeof(void*));
    else
        std::memcpy(base + index * m_entrySize, entry, m_entrySize);
    ++m_count;
    return S_OK;
}

void CEntryArray::Remove(std::size_t index) {
    if (index >= m_count) return;
    std::uint8_t* base = m_data.data();
    std::memmove(base + index * m_entrySize, base + (index + 1) * m_entrySize,
                 (m_count - index - 1) * m_entrySize);
    --m_count;
}

void* CEntryArray::GetPtr(std::size_t index) const {
    if (index >= m_count) return nullptr;
    const std::uint8_t* p = m_data.data() + index * m_entrySize;
    if (m_reference) {
        void* v;
        std::memcpy(&v, p, sizeof(void*));
        return v;
    }
    return const_cast<std::uint8_t*>(p);
}

bool CEntryArray::Contains(const void* entry) const {
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_reference) {
            if (GetPtr(i) == entry) return true;
        } else if (entry && std::memcmp(GetPtr(i), entry, m_entrySize) == 0) {
            return true;
        }
    }
    return false;
}

void CEntryArray::Clear() {
    m_count = 0;
    m_capacity = 0;
    m_data.clear();
    m_data.shrink_to_fit();
}
