// Private-profile (INI) documents: parse, read every key, rewrite one, serialise and read back.
#include "FuzzInput.h"
#include "base/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    dova::ProfileDocument doc;
    doc.parse(bytes);
    for (const std::wstring& section : doc.sections())
        for (const std::wstring& key : doc.keys(section)) doc.get(section, key);
    const std::vector<std::wstring> sections = doc.sections();
    if (!sections.empty()) doc.removeSection(sections.front());
    doc.set(L"Fuzz", L"Key", L"value");
    dova::ProfileDocument again;
    again.parse(doc.serialize());
    if (!again.get(L"Fuzz", L"Key")) __builtin_trap();  // a set key must survive a round trip
    return 0;
}
