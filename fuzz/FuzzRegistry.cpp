// The registry store (an INI file of keys and typed values): the input is the file; the program's
// own keys are opened and every value type read, then a value is written and read back.
#include "FuzzInput.h"
#include "base/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratchPath(".ini");
    fuzz::writeScratch(data, size, ".ini");
    dova::setRegistryFile(path);
    static const char* kKeys[] = {"Software\\Quandel\\Dova",
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Software", ""};
    static const char* kNames[] = {"Version", "UserName", "Dova", "", "a"};
    for (const char* key : kKeys) {
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) continue;
        for (const char* name : kNames) {
            BYTE buffer[64];
            DWORD type = 0, got = sizeof buffer;
            RegQueryValueExA(h, name, nullptr, &type, buffer, &got);
            got = 0;
            RegQueryValueExA(h, name, nullptr, &type, nullptr, &got);
        }
        RegCloseKey(h);
    }
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quandel\\Dova", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &h, nullptr) == ERROR_SUCCESS) {
        const DWORD value = 42;
        RegSetValueExA(h, "Fuzz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        DWORD back = 0, type = 0, got = sizeof back;
        if (RegQueryValueExA(h, "Fuzz", nullptr, &type, reinterpret_cast<BYTE*>(&back), &got) ==
                ERROR_SUCCESS &&
            back != value)
            __builtin_trap();
        RegCloseKey(h);
    }
    return 0;
}
