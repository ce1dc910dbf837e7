// Token sources of .X files: the text and the binary encodings read through one interface
// that the object parser walks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "XData.h"

namespace dova::d3dx::detail {

class Source {
public:
    enum Tok { TName, TOBrace, TCBrace, TEnd, TTemplate, TOther };
    virtual ~Source() = default;
    virtual Tok peek() = 0;
    virtual void consumeTemplateKeyword() = 0;
    virtual bool name(std::string& out) = 0;
    // An object name when one stands before the '{'.
    virtual bool nameOpt(std::string& out) = 0;
    virtual bool guidOpt(GUID& g, bool& has) = 0;
    virtual bool expect(char c) = 0;
    virtual bool readInt(int64_t& v) = 0;
    virtual bool readFloat(double& v) = 0;
    virtual bool readStr(std::string& s) = 0;
    virtual void endMembers() {}
    virtual bool parseTemplate(XTemplate& t) = 0;
    virtual std::string where() = 0;
    std::string err;

protected:
    bool fail(const std::string& m) {
        if (err.empty()) err = m + " (" + where() + ")";
        return false;
    }
};

// The body of a text file, or of a binary one with 32- or 64-bit floats.
std::unique_ptr<Source> makeTextSource(const char* begin, const char* end);
std::unique_ptr<Source> makeBinarySource(const uint8_t* begin, const uint8_t* end, int floatBits);

}  // namespace dova::d3dx::detail
