// Update documents (version list, "Update.xml", "Manifest.xml"): read every entry, check its paths,
// write the entries back (the selector's low bit: the main program's form or the updater's) and read
// them again: every value must come back as it was read. The bytes also go through the version
// list's signature check.
#include "FuzzInput.h"
#include "aufile/Publisher.h"
#include "aufile/UpdateFiles.h"

namespace {

bool same(const CAUFile& a, const CAUFile& b) {
    return a.m_id == b.m_id && a.m_size == b.m_size && a.m_strName == b.m_strName &&
           a.m_strFolder == b.m_strFolder && a.m_strVersion == b.m_strVersion &&
           a.m_strUpdateDate == b.m_strUpdateDate && a.m_strLocation == b.m_strLocation &&
           a.m_strUrl == b.m_strUrl && a.m_strMd5 == b.m_strMd5 && a.m_strSfx == b.m_strSfx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace dova::update;
    const fuzz::Input input = fuzz::split(data, size);
    const std::string bytes = input.text();
    verifySignature(bytes, bytes, {std::string(32, 'k')});
    auto list = readFileList(fuzz::writeScratch(input.data, input.size, ".xml"));
    if (!list) return 0;
    std::wstring elements;
    CAUFileManager::Position position;
    for (CAUFile* entry = list->first(position); entry; entry = list->next(position)) {
        if (entry->isConfined() && downloadedNameOf(entry->m_strLocation).empty()) __builtin_trap();
        backupFolderOf(entry->m_strFolder);
        elements += entry->toXml();
    }
    const FileOpsKind kind = (input.selector & 1) ? FileOpsKind::Updater : FileOpsKind::MainProgram;
    const std::string written = composeFileList(list->count(), elements, kind);
    auto back = readFileList(
        fuzz::writeScratch(reinterpret_cast<const uint8_t*>(written.data()), written.size(), ".again.xml"));
    if (!back || back->count() != list->count()) __builtin_trap();
    for (CAUFile* entry = list->first(position); entry; entry = list->next(position)) {
        const CAUFile* again = back->find(entry->m_id);
        if (!again || !same(*entry, *again)) __builtin_trap();
    }
    return 0;
}
