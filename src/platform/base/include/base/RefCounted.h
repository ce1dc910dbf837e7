// The reference count of every COM-style object of the platform layers (Direct3D, its model
// layer, sound).
// A count never goes below zero: a Release on an object whose count is already 0 (an extra
// Release while something else still keeps the object) returns 0 and changes nothing, so an
// object is freed once and a later AddRef starts again from 1. Thread-safe.
#pragma once
#include <atomic>

#include "base/Win32Types.h"

namespace dova {

class RefCount {
public:
    explicit RefCount(DWORD initial = 1) : m_count(initial) {}
    // The count after the new reference.
    DWORD increment() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after the release (0 stays 0); `last` is true only for the release that took
    // the count from 1 to 0.
    DWORD decrement(bool& last) {
        DWORD n = m_count.load(std::memory_order_relaxed);
        while (n != 0 && !m_count.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel,
                                                        std::memory_order_relaxed)) {
        }
        last = n == 1;
        return n == 0 ? 0 : n - 1;
    }
    DWORD value() const { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<DWORD> m_count;
};

// AddRef and Release of `Interface` over one RefCount that starts at 1; the last Release
// calls lastReleased(), which frees the object unless a derived class does otherwise.
template <class Interface>
class RefCounted : public Interface {
public:
    DWORD AddRef() override { return m_refs.increment(); }
    DWORD Release() override {
        bool last = false;
        const DWORD left = m_refs.decrement(last);
        if (last) lastReleased();
        return left;
    }

protected:
    RefCounted() = default;
    ~RefCounted() override = default;
    virtual void lastReleased() { delete this; }

private:
    RefCount m_refs;
};

}  // namespace dova
