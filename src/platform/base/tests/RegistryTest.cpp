/*
 * Checks registry calls whose current-user keys live in a text file chosen with setRegistryFile,
 * while local-machine keys are answered without one. The first test creates a key, stores a
 * string, a number and raw bytes, closes it, then reopens it under another spelling to read,
 * delete and close again. The second test shows that the local-machine side can be read but not
 * changed. Results come back as status codes, not through the last error.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "TempDir.h"
#include "base/Registry.h"

namespace {
// Selects the registry file for one scope. Declare it after the TempDir: locals are destroyed in
// reverse order, so the path is given up before its folder is removed.
class RegistryFileScope {
public:
    explicit RegistryFileScope(const std::string& f) { dova::setRegistryFile(f); }
    ~RegistryFileScope() { dova::setRegistryFile(""); }
};
}  // namespace

TEST(Registry, CurrentUserValuesRoundTripThroughTheFile) {
    TempDir t;
    // TempDir makes only its own folder, so the Quandel folder has to be created by the registry
    // code when it saves.
    RegistryFileScope scope(t / "Quandel/registry.ini");
    HKEY key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quandel\\Dova", 0, KEY_READ, &key),
              (LONG)ERROR_FILE_NOT_FOUND);
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quandel\\Dova", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disp),
              (LONG)ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    // A line break, a backslash, quotes and a trailing blank are what a line-based text file would
    // damage if it stored them unescaped.
    const wchar_t* text = L"line1\r\nback\\slash \"q\" ";
    // The size is in bytes and includes the NUL: 22 characters + 1, times the size of wchar_t.
    ASSERT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
              (LONG)ERROR_SUCCESS);
    const DWORD number = 42;
    ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              (LONG)ERROR_SUCCESS);
    const BYTE blob[] = {0, 1, 0xFE};
    // A null name sets the key's default value, read back below under the empty name. The blob
    // starts with a 0 byte, so handling it as a string would lose it.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_BINARY, blob, 3), (LONG)ERROR_SUCCESS);
    RegCloseKey(key);

    // Reopen by another spelling; the values come back from the file.
    HKEY parent, child;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\quandel", 0, KEY_READ, &parent),
              (LONG)ERROR_SUCCESS);
    // Opens relative to the parent handle, so the two partial paths must join up to the key
    // created above.
    ASSERT_EQ(RegOpenKeyExA(parent, "DOVA", 0, KEY_READ, &child), (LONG)ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Without a data buffer the call reports only the type and the size needed.
    ASSERT_EQ(RegQueryValueExW(child, L"name", nullptr, &type, nullptr, &size), (LONG)ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, (wcslen(text) + 1) * sizeof(wchar_t));
    wchar_t tiny[2];
    DWORD tinySize = sizeof tiny;
    // Two characters cannot hold the text, so the call fails but still writes the full size into
    // tinySize, which lets a caller allocate and try again.
    EXPECT_EQ(RegQueryValueExW(child, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(tiny), &tinySize),
              (LONG)ERROR_MORE_DATA);
    EXPECT_EQ(tinySize, size);
    std::vector<wchar_t> buf(size / sizeof(wchar_t));
    ASSERT_EQ(RegQueryValueExW(child, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size),
              (LONG)ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf.data()), text);
    char narrow[64];
    DWORD narrowSize = sizeof narrow;
    // Stored by the wide call and read by the narrow one: both see the same value, converted on
    // the way.
    ASSERT_EQ(RegQueryValueExA(child, "Name", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &narrowSize),
              (LONG)ERROR_SUCCESS);
    EXPECT_STREQ(narrow, "line1\r\nback\\slash \"q\" ");
    DWORD got = 0, gotSize = 4;
    ASSERT_EQ(RegQueryValueExA(child, "count", nullptr, &type, reinterpret_cast<BYTE*>(&got), &gotSize),
              (LONG)ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(got, 42u);
    BYTE bytes[8];
    DWORD bytesSize = sizeof bytes;
    ASSERT_EQ(RegQueryValueExA(child, "", nullptr, &type, bytes, &bytesSize), (LONG)ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(bytesSize, 3u);
    EXPECT_EQ(bytes[2], 0xFE);

    EXPECT_EQ(RegDeleteValueA(child, "COUNT"), (LONG)ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(child, "Count"), (LONG)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(child, "Count", nullptr, &type, nullptr, &gotSize),
              (LONG)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(child), (LONG)ERROR_SUCCESS);
    // A closed handle must be recognised as such, so a second close reports an error.
    EXPECT_EQ(RegCloseKey(child), (LONG)ERROR_INVALID_HANDLE);
    RegCloseKey(parent);
    // The header keeps the spelling used when the key was created, not the ones it was reopened
    // with.
    EXPECT_NE(t.read("Quandel/registry.ini").find("[HKEY_CURRENT_USER\\Software\\Quandel\\Dova]\r\n"),
              std::string::npos);
}

TEST(Registry, LocalMachineAnswersTheDirectXVersionAndIsReadOnly) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\DirectX", 0, KEY_READ, &key),
              (LONG)ERROR_SUCCESS);
    wchar_t buf[260];
    DWORD size = sizeof buf, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"InstalledVersion", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              (LONG)ERROR_FILE_NOT_FOUND);
    // The size is not reset after the failed query above, so a lookup that finds nothing must
    // leave it large enough for this one.
    ASSERT_EQ(RegQueryValueExW(key, L"Version", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              (LONG)ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf), L"4.09.00.0904");
    EXPECT_EQ(type, REG_SZ);
    const DWORD v = 1;
    EXPECT_EQ(RegSetValueExA(key, "Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              (LONG)ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB", 0, KEY_READ, &key),
              (LONG)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_READ, &key), (LONG)ERROR_FILE_NOT_FOUND);
}
