#pragma once
// Whole-input character stream for the engine's text readers. Files are read the
// way a text-mode stream reads them: a carriage return before a line feed is dropped.
// The characters sit in a std::istream, so the shared token operations work on them.
#include <cstdio>
#include <sstream>
#include <string>

#include "base/Path.h"

namespace dova::blend {

class CharStream {
public:
    bool openFile(const char* path) {
        if (!path || !*path) return false;
        FILE* f = dova::openFile(path, "rb");
        if (!f) return false;
        std::string raw;
        char buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
        std::fclose(f);
        std::string data;
        data.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
            data.push_back(raw[i]);
        }
        reset(std::move(data));
        return true;
    }
    void openMemory(const char* text) { reset(text ? text : ""); }
    bool atEnd() { return in_.peek() == EOF; }
    int peek() { return in_.peek(); }
    int get() { return in_.get(); }
    std::istream& stream() { return in_; }
    // Skips to the "}" that closes a block whose "{" was just read (or to the end).
    void skipRestOfBlock() {
        for (long depth = 1; depth > 0;) {
            const int c = get();
            if (c == EOF) return;
            if (c == '{')
                ++depth;
            else if (c == '}')
                --depth;
        }
    }

private:
    void reset(std::string data) {
        in_.clear();
        in_.str(std::move(data));
    }
    std::istringstream in_;
};

}  // namespace dova::blend
