#pragma once
// Whole-input character stream for the engine's text readers. Files are read the
// way a text-mode stream reads them: a carriage return before a line feed is dropped.
#include "base/Path.h"
#include <cstdio>
#include <string>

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
        data_.clear();
        data_.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
            data_.push_back(raw[i]);
        }
        pos_ = 0;
        return true;
    }
    void openMemory(const char* text) {
        data_ = text ? text : "";
        pos_ = 0;
    }
    bool atEnd() const { return pos_ >= data_.size(); }
    int peek() const { return atEnd() ? EOF : static_cast<unsigned char>(data_[pos_]); }
    int get() { return atEnd() ? EOF : static_cast<unsigned char>(data_[pos_++]); }

private:
    std::string data_;
    size_t pos_ = 0;
};

}  // namespace dova::blend
