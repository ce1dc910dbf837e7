/*
 * Implements Windows registry calls on top of an INI file. Keys under the current user are
 * sections of a ProfileDocument, values are entries whose text carries the type, and a small fixed
 * table answers for the local machine. The A and W entry points widen the names and pass on to
 * openKey, query, setValue and deleteValue, which resolve the handle through g_keys and load the
 * file anew for user data. Changes are saved before the call returns. g_mutex guards the handle
 * table and the file path, and is held over loads and saves.
 */
#include "base/Registry.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/Path.h"
#include "base/Profile.h"
#include "base/Unicode.h"

namespace {

enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };

// A handle stands for a root and a path, not for file content, so it stays in g_keys even when the
// file changes.
struct OpenKey {
    Root root;
    std::wstring path;  // "Software\Quandel\Dova", no leading or trailing '\'
};

std::mutex g_mutex;
std::map<std::uintptr_t, OpenKey> g_keys;
// Handles are numbers counted up from here and not reused, so a closed handle is not mistaken for
// a later key.
std::uintptr_t g_nextKey = 0x2000;
std::string g_fileOverride;

// Values the program reads from the local machine.
struct MachineValue {
    const wchar_t* key;
    const wchar_t* name;
    const wchar_t* text;
};
const MachineValue kMachineValues[] = {
    {L"SOFTWARE\\Microsoft\\DirectX", L"Version", L"4.09.00.0904"},
};

std::optional<Root> predefined(HKEY key) {
    switch (reinterpret_cast<std::uintptr_t>(key)) {
        case 0x80000000u:
            return Root::ClassesRoot;
        case 0x80000001u:
            return Root::CurrentUser;
        case 0x80000002u:
            return Root::LocalMachine;
        case 0x80000003u:
            return Root::Users;
        default:
            return std::nullopt;
    }
}

// Caller holds g_mutex.
std::optional<OpenKey> lookup(HKEY key) {
    // Predefined roots are not in g_keys; their empty path stands for the root itself.
    if (auto r = predefined(key)) return OpenKey{*r, L""};
    auto it = g_keys.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == g_keys.end()) return std::nullopt;
    return it->second;
}

// Turns '/' into '\' and drops leading, repeated and trailing separators: "\A//B\" becomes "A\B".
// Different spellings of a path thus reach the same section.
std::wstring normalise(std::wstring p) {
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    std::wstring out;
    for (wchar_t c : p) {
        if (c == L'\\' && (out.empty() || out.back() == L'\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

std::wstring join(const std::wstring& a, const std::wstring& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + L"\\" + b;
}

std::wstring sectionOf(const std::wstring& path) {
    return join(L"HKEY_CURRENT_USER", path);
}

bool startsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() &&
           dova::equalsNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix);
}

// A key exists when it was created or lies on the way to one that was.
bool userKeyExists(const dova::ProfileDocument& doc, const std::wstring& path) {
    const std::wstring section = sectionOf(path);
    // Comparing with section + "\" keeps "Soft" from matching "Software", while a parent that has
    // no section of its own is still found through its sub-keys.
    for (const auto& s : doc.sections())
        if (dova::equalsNoCase(s, section) || startsWithNoCase(s, section + L"\\")) return true;
    // The root exists even when the file is missing or empty.
    return path.empty();
}

bool machineKeyExists(const std::wstring& path) {
    for (const auto& v : kMachineValues) {
        const std::wstring k = v.key;
        if (dova::equalsNoCase(k, path) || startsWithNoCase(k, path + L"\\") || path.empty()) return true;
    }
    return false;
}

// Caller holds g_mutex, which protects both the counter and the map.
HKEY newHandle(const OpenKey& k) {
    const std::uintptr_t id = g_nextKey++;
    g_keys.emplace(id, k);
    return reinterpret_cast<HKEY>(id);
}

std::string hexBytes(const BYTE* data, DWORD size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (DWORD i = 0; i < size; ++i) {
        if (i) out += ',';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// A character that is not a hex digit ends the current byte, so "0a,ff" gives two bytes. nibbles
// tells a finished byte from a bare separator, which adds nothing.
std::vector<BYTE> parseHex(const std::string& s) {
    std::vector<BYTE> out;
    unsigned cur = 0;
    int nibbles = 0;
    for (char c : s) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else {
            if (nibbles) out.push_back(static_cast<BYTE>(cur));
            cur = 0;
            nibbles = 0;
            continue;
        }
        cur = cur * 16 + static_cast<unsigned>(v);
        ++nibbles;
    }
    if (nibbles) out.push_back(static_cast<BYTE>(cur));
    return out;
}

// ProfileDocument::set refuses line breaks, so they are written as escapes; the backslash is
// doubled so that unescapeText can tell an escape from plain text.
std::wstring escapeText(const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s) {
        if (c == L'\\')
            out += L"\\\\";
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\n')
            out += L"\\n";
        else
            out += c;
    }
    return out;
}

std::wstring unescapeText(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The escaped character is consumed in the same step, so a doubled backslash followed by
        // 'n' comes back as '\' and 'n', not as a line break. A lone backslash at the end is kept.
        if (s[i] == L'\\' && i + 1 < s.size()) {
            const wchar_t n = s[++i];
            out += n == L'r' ? L'\r' : n == L'n' ? L'\n' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A stored value: its type and either text (string types) or bytes.
struct Value {
    DWORD type = REG_NONE;
    std::wstring text;
    // A REG_DWORD is held here as four bytes, lowest first.
    std::vector<BYTE> bytes;
};

// The quotes keep blanks at the ends of a string from being trimmed when the line is parsed. As
// the stored text starts with the type and not with a quote, ProfileDocument::get does not strip
// them.
std::wstring encode(const Value& v) {
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ)
        return std::wstring(v.type == REG_SZ ? L"sz:\"" : L"expand_sz:\"") + escapeText(v.text) + L"\"";
    if (v.type == REG_DWORD && v.bytes.size() == 4) {
        wchar_t buf[32];
        // Bytes 78 56 34 12 combine to 0x12345678 and are stored as "dword:12345678".
        const DWORD d = static_cast<DWORD>(v.bytes[0]) | (static_cast<DWORD>(v.bytes[1]) << 8) |
                        (static_cast<DWORD>(v.bytes[2]) << 16) | (static_cast<DWORD>(v.bytes[3]) << 24);
        std::swprintf(buf, 32, L"dword:%08x", d);
        return buf;
    }
    // Other types keep their number in the prefix: type 3 with bytes 0a ff gives "hex(3):0a,ff".
    wchar_t prefix[32];
    std::swprintf(prefix, 32, L"hex(%u):", static_cast<unsigned>(v.type));
    return prefix + dova::utf8ToWide(hexBytes(v.bytes.data(), static_cast<DWORD>(v.bytes.size())));
}

std::optional<Value> decode(const std::wstring& s) {
    Value v;
    // prefix is the length of the type tag with its opening quote, 4 or 11. One closing quote is
    // dropped, so quotes inside the text need no escape.
    auto quoted = [&](size_t prefix) {
        std::wstring body = s.substr(prefix);
        if (!body.empty() && body.back() == L'"') body.pop_back();
        return unescapeText(body);
    };
    if (s.rfind(L"sz:\"", 0) == 0) {
        v.type = REG_SZ;
        v.text = quoted(4);
    } else if (s.rfind(L"expand_sz:\"", 0) == 0) {
        v.type = REG_EXPAND_SZ;
        v.text = quoted(11);
    } else if (s.rfind(L"dword:", 0) == 0) {
        v.type = REG_DWORD;
        const DWORD d = static_cast<DWORD>(std::wcstoul(s.c_str() + 6, nullptr, 16));
        v.bytes = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16),
                   static_cast<BYTE>(d >> 24)};
    } else if (s.rfind(L"hex(", 0) == 0) {
        const size_t close = s.find(L"):");
        if (close == std::wstring::npos) return std::nullopt;
        v.type = static_cast<DWORD>(std::wcstoul(s.c_str() + 4, nullptr, 10));
        v.bytes = parseHex(dova::wideToUtf8(s.substr(close + 2)));
    } else {
        // Text in no known form counts as no value, and query then reports ERROR_FILE_NOT_FOUND.
        return std::nullopt;
    }
    return v;
}

// The unnamed value of a key is stored under "@".
std::wstring valueKey(const std::wstring& name) {
    return name.empty() ? L"@" : name;
}

// An '=' would split the stored line too early, and a line break would end it.
bool validValueName(const std::wstring& name) {
    return name.find_first_of(L"=\r\n") == std::wstring::npos;
}

// Caller holds g_mutex, as g_fileOverride is read here. XDG_CONFIG_HOME counts when it is an
// absolute path; otherwise .config under HOME is used, or under /tmp when HOME is unset or empty.
std::string fileLocked() {
    if (!g_fileOverride.empty()) return g_fileOverride;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/Quandel/registry.ini";
}

// Caller holds g_mutex. A file that cannot be read gives an empty document, so the first write
// starts from nothing.
dova::ProfileDocument loadUser() {
    dova::ProfileDocument doc;
    doc.load(fileLocked());
    return doc;
}

LONG saveUser(const dova::ProfileDocument& doc) {
    const std::string file = fileLocked();
    // The folder may not exist yet at the first save.
    dova::createDirectories(dova::folderOf(file));
    return doc.save(file) ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_CANTWRITE);
}

LONG openKey(HKEY key, const std::wstring& subKey, HKEY* result, bool create, DWORD* disposition) {
    // Past this check *result is set to null first, so a failed call does not leave an old handle
    // in it.
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> g(g_mutex);
    auto base = lookup(key);
    if (!base) return ERROR_INVALID_HANDLE;
    // With base path "A" and sub-key "\B/C\" the result is "A\B\C"; an empty sub-key gives a new
    // handle to the same key.
    const OpenKey k{base->root, normalise(join(base->path, normalise(subKey)))};
    if (k.root == Root::CurrentUser) {
        dova::ProfileDocument doc = loadUser();
        const bool existed = userKeyExists(doc, k.path);
        if (!existed) {
            if (!create) return ERROR_FILE_NOT_FOUND;
            // These characters would break the "[name]" header line, whose name ends at the first
            // ']'.
            if (k.path.find_first_of(L"[]\r\n") != std::wstring::npos) return ERROR_INVALID_PARAMETER;
            doc.ensureSection(sectionOf(k.path));
            // Saved before the handle is made, so a key that could not be stored is not reported
            // as created.
            if (LONG rc = saveUser(doc); rc != ERROR_SUCCESS) return rc;
        }
        if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
        *result = newHandle(k);
        return ERROR_SUCCESS;
    }
    // A listed key or one of its parents opens even through the create calls, but no new key can
    // be made here.
    if (k.root == Root::LocalMachine && machineKeyExists(k.path)) {
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        *result = newHandle(k);
        return ERROR_SUCCESS;
    }
    return create && k.root == Root::LocalMachine ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

// Caller holds g_mutex. A missing value and one that decode cannot read both come back as nullopt.
std::optional<Value> readValue(const OpenKey& k, const std::wstring& name) {
    if (k.root == Root::LocalMachine) {
        for (const auto& v : kMachineValues)
            if (dova::equalsNoCase(std::wstring_view(v.key), k.path) &&
                dova::equalsNoCase(std::wstring_view(v.name), name))
                return Value{REG_SZ, v.text, {}};
        return std::nullopt;
    }
    if (k.root != Root::CurrentUser) return std::nullopt;
    dova::ProfileDocument doc = loadUser();
    auto raw = doc.get(sectionOf(k.path), valueKey(name));
    if (!raw) return std::nullopt;
    return decode(*raw);
}

// Char picks the form of strings handed out: UTF-8 bytes for the A call, wchar_t for the W call.
// Other types are copied as raw bytes.
template <typename Char>
LONG query(HKEY key, const std::wstring& name, DWORD* type, BYTE* data, DWORD* size) {
    std::optional<Value> v;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        auto k = lookup(key);
        if (!k) return ERROR_INVALID_HANDLE;
        v = readValue(*k, name);
    }
    if (!v) return ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> out;
    if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) {
        if constexpr (sizeof(Char) == 1) {
            const std::string s = dova::wideToUtf8(v->text);
            out.assign(s.begin(), s.end());
            out.push_back(0);
        } else {
            // Sizes are in bytes and include the closing NUL: "ab" takes 3 * sizeof(wchar_t) here
            // and 3 bytes in the narrow branch.
            const size_t bytes = (v->text.size() + 1) * sizeof(wchar_t);
            out.resize(bytes);
            std::memcpy(out.data(), v->text.c_str(), bytes);
        }
    } else {
        out = v->bytes;
    }
    if (type) *type = v->type;
    // Without a buffer this is a size query: the caller gets the type and the needed byte count.
    if (data == nullptr) {
        if (size) *size = static_cast<DWORD>(out.size());
        return ERROR_SUCCESS;
    }
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    // A buffer that is too small is left untouched, and *size reports the needed count.
    if (*size < out.size()) {
        *size = static_cast<DWORD>(out.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, out.data(), out.size());
    *size = static_cast<DWORD>(out.size());
    return ERROR_SUCCESS;
}

template <typename Char>
LONG setValue(HKEY key, const std::wstring& name, DWORD type, const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    if (!validValueName(name)) return ERROR_INVALID_PARAMETER;
    Value v;
    v.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if constexpr (sizeof(Char) == 1) {
            std::string s(reinterpret_cast<const char*>(data), size);
            // Text stops at the first NUL, so size may or may not count the terminator; with no
            // NUL, find gives npos and the whole string is kept.
            s = s.substr(0, s.find('\0'));
            v.text = dova::utf8ToWide(s);
        } else {
            // The division drops trailing bytes that do not fill a whole wchar_t.
            std::wstring s(size / sizeof(wchar_t), L'\0');
            if (!s.empty()) std::memcpy(s.data(), data, s.size() * sizeof(wchar_t));
            v.text = s.substr(0, s.find(L'\0'));
        }
    } else {
        // With exactly 4 bytes ensured, encode uses its dword form.
        if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
        v.bytes.assign(data, data + size);
    }
    std::lock_guard<std::mutex> g(g_mutex);
    auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (k->root != Root::CurrentUser) return ERROR_ACCESS_DENIED;
    dova::ProfileDocument doc = loadUser();
    // set also adds the section when it is absent, as it can be for the root or for a key that
    // exists just as a parent.
    if (!doc.set(sectionOf(k->path), valueKey(name), encode(v))) return ERROR_INVALID_PARAMETER;
    return saveUser(doc);
}

LONG deleteValue(HKEY key, const std::wstring& name) {
    std::lock_guard<std::mutex> g(g_mutex);
    auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (k->root != Root::CurrentUser)
        return k->root == Root::LocalMachine ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    dova::ProfileDocument doc = loadUser();
    // The section header stays, so the key still exists after its last value is gone.
    if (!doc.removeKey(sectionOf(k->path), valueKey(name))) return ERROR_FILE_NOT_FOUND;
    return saveUser(doc);
}

std::wstring wide(const char* s) {
    return s ? dova::utf8ToWide(s) : std::wstring();
}
std::wstring wide(const wchar_t* s) {
    return s ? std::wstring(s) : std::wstring();
}

}  // namespace

namespace dova {
std::string registryFile() {
    std::lock_guard<std::mutex> g(g_mutex);
    return fileLocked();
}
// Open handles hold paths within the registry, so they refer to the new file from the next call
// on.
void setRegistryFile(const std::string& path) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_fileOverride = path;
}
}  // namespace dova

// The unnamed options and access arguments are ignored, so a handle opened here can also be used
// to write.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
    return openKey(key, wide(subKey), result, false, nullptr);
}
LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD, REGSAM, HKEY* result) {
    return openKey(key, wide(subKey), result, false, nullptr);
}
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition) {
    return openKey(key, wide(subKey), result, true, disposition);
}
LONG RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD, wchar_t*, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition) {
    return openKey(key, wide(subKey), result, true, disposition);
}
LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    return query<char>(key, wide(name), type, data, size);
}
LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    return query<wchar_t>(key, wide(name), type, data, size);
}
LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    return setValue<char>(key, wide(name), type, data, size);
}
LONG RegSetValueExW(HKEY key, const wchar_t* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    return setValue<wchar_t>(key, wide(name), type, data, size);
}
LONG RegDeleteValueA(HKEY key, const char* name) {
    return deleteValue(key, wide(name));
}
LONG RegDeleteValueW(HKEY key, const wchar_t* name) {
    return deleteValue(key, wide(name));
}
LONG RegCloseKey(HKEY key) {
    // Predefined roots have no entry to erase, so closing one succeeds and changes nothing.
    if (predefined(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> g(g_mutex);
    // Closing the same handle twice finds nothing to erase the second time and returns
    // ERROR_INVALID_HANDLE.
    return g_keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? static_cast<LONG>(ERROR_SUCCESS)
                                                               : static_cast<LONG>(ERROR_INVALID_HANDLE);
}
