// Handles are 32-bit ids handed out from checked tables; whatever shape the
// handle type has (pointer-like or integer), these convert it.
#pragma once

#include <cstdint>
#include <type_traits>

namespace dova::ui::detail {

template <class H>
inline std::uint32_t handleId(H h) {
    if constexpr (std::is_pointer_v<H>)
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
    else
        return static_cast<std::uint32_t>(h);
}

template <class H>
inline H handleFrom(std::uint32_t id) {
    if constexpr (std::is_pointer_v<H>)
        return reinterpret_cast<H>(static_cast<std::uintptr_t>(id));
    else
        return static_cast<H>(id);
}

}  // namespace dova::ui::detail
