// The engine's growable array: pointers (reference mode) or copies of fixed-size values (value mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Win32Types.h"

class CEntryArray {
public:
    // Reference mode holds pointers; value mode holds copies of valueSize bytes.
    explicit CEntryArray(bool referenceMode = true, std::size_t valueSize = 0)
        : m_reference(referenceMode), m_entrySize(referenceMode ? sizeof(void*) : valueSize) {}

    bool referenceMode() const { return m_reference; }

    // Reference mode: entry is the pointer itself. Value mode: entry points at entrySize bytes to copy.
    HRESULT Add(const void* entry) { return Insert(m_count, entry); }
    HRESULT Insert(std::size_t index, const void* entry);
    void Remove(std::size_t index);
    // Reference mode: the stored pointer. Value mode: the address of the stored value.
    void* GetPtr(std::size_t index) const;
    bool Contains(const void* entry) const;
    std::size_t Count() const { return m_count; }
    void Clear();
    std::size_t Capacity() const { return m_capacity; }

    // Test hook: the next growth fails as if memory ran out.
    void failNextGrowth() { m_failGrowth = true; }

private:
    bool m_reference;
    std::size_t m_entrySize;
    std::size_t m_count = 0;
    std::size_t m_capacity = 0;
    std::vector<std::uint8_t> m_data;
    bool m_failGrowth = false;
};
