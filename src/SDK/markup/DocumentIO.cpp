/*
 * Carries out the document steps that need no template: printing, decrypting a file into a string
 * and writing an element tree. The CXML members at the end adapt CStringA callers to the
 * std::string routines.
 */
#include "DocumentIO.h"

#include <cstdarg>
#include <memory>

#include "dvcrypt/DVCrypto.h"

namespace markup {

void DebugPrint(const char* format, ...) {
    // Only the first 1023 characters of the format count.
    std::string fmt(format ? format : "");
    if (fmt.size() > 1023) fmt.resize(1023);
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // One byte more for the NUL that vsnprintf writes; the second resize drops it again.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt.c_str(), args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    std::printf("%s\n", text.c_str());
}

long long GetDocumentFileSize(const std::string& path) {
    return fileSize(path);
}

bool decryptDocumentFile(const char* path, const char* key, std::string& plain) {
    const long long n = GetDocumentFileSize(path);
    // The size is 0 for a missing or non-regular file too, so this also covers those.
    if (n <= 0) return false;
    // Not cleared: the service ends the text with a NUL inside the buffer.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
    if (!buffer) return false;
    buffer[static_cast<size_t>(n)] = '\0';  // bounds the text should the service misbehave
    CDVCrypto crypto;
    if (!crypto.DecryptFileToString(resolvePath(path).c_str(), buffer.get(),
                                    reinterpret_cast<const unsigned char*>(key)))
        return false;
    // Copies up to the first NUL, so the text may be shorter than the file.
    plain.assign(buffer.get());
    return true;
}

bool writeDocument(CXML& root, const std::string& path) {
    std::string text;
    root.WriteToText(text, 0);
    return writeFileAtomic(path, text);
}

}  // namespace markup

// The element tree's CStringA entry points.

bool CXML::LoadFromString(const CStringA& text, const char* rootName) {
    return LoadFromText(text.str(), rootName);
}

bool CXML::FindRootInString(const CStringA& text, const char* rootName) {
    return FindRootInText(text.str(), rootName);
}

void CXML::WriteToString(CStringA& out, int level) {
    std::string text;
    WriteToText(text, level);
    // Appends, so what out already holds is kept.
    out += CStringA(text);
}

CStringA CXML::GetAttribute(const char* name) {
    return CStringA(GetAttributeText(name));
}
