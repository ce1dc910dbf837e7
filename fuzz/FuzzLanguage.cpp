// Language files ("key = value" lines, UTF-16LE with a mark or single-byte UTF-8): loaded from a
// file, then looked up by the keys the text holds, by a missing key, and with blanks around.
#include "FuzzInput.h"
#include "shell/TessiLanguage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeScratch(data, size, ".txt");
    const std::wstring wide(path.begin(), path.end());
    CTessiLanguage language;
    language.loadLanguage(wide.c_str());
    static const wchar_t* kKeys[] = {L"A", L"MSG_TITLE", L"IDC_TWO", L"", L"=", L"missing key"};
    for (const wchar_t* key : kKeys) {
        language.getText(key, L"default");
        language.getText(key, L"", 3, 2);
    }
    return 0;
}
