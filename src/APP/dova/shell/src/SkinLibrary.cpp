#include "shell/SkinLibrary.h"

#include <dlfcn.h>

#include <type_traits>

#include "base/Path.h"

namespace {
constexpr const char* kLibraryFile = "libAppFaceu.so";
}  // namespace

namespace dova::shell {

SkinLibrary loadSkinLibrary(const std::string& path) {
    SkinLibrary r;
    r.module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!r.module) return r;
    // In this order, stopping at the first one missing: the later entries stay null.
    auto find = [&](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(r.module, name));
        return entry != nullptr;
    };
    r.allFound = find(r.SkinStart, "SkinStart") && find(r.SkinStartW, "SkinStartW") &&
                 find(r.SkinRemove, "SkinRemove") && find(r.SkinWindowSet, "SkinWindowSet") &&
                 find(r.SkinThread, "SkinThread") && find(r.BkCreate, "BkCreate") &&
                 find(r.BkDraw, "BkDraw") && find(r.BkDelete, "BkDelete") &&
                 find(r.SkinWindowSetExW, "SkinWindowSetExW") && find(r.SkinWindowSetEx, "SkinWindowSetEx");
    return r;
}

}  // namespace dova::shell

const SkinLibrary& skinLibrary() {
    // The program's own copy beside it first, then the library search path. Never
    // unloaded: windows may still run its code while the process ends.
    static const SkinLibrary record = [] {
        std::string beside = dova::executableFolder();
        SkinLibrary r;
        if (!beside.empty()) r = dova::shell::loadSkinLibrary(dova::joinPath(beside, kLibraryFile));
        if (!r.module) r = dova::shell::loadSkinLibrary(kLibraryFile);
        return r;
    }();
    return record;
}
