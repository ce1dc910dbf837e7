// Owned copies of the names the model's records hold; freed with delete[].
#pragma once

#include <cstring>

inline char* copyString(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* s = new char[n + 1];
    std::memcpy(s, text, n + 1);
    return s;
}
