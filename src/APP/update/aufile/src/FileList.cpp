// Reading and writing update documents (version list, "Update.xml", "Manifest.xml").
#include <pugixml.hpp>

#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace dova::update {

std::string UpdateRoot::path(const std::string& relative) const {
    // Separators are unified first so that the loop has one form of "./" to strip: ".\Res\a.dll"
    // becomes "Res/a.dll" before it is joined to the folder.
    std::string tail = toSlashes(relative);
    while (tail.size() >= 2 && tail[0] == '.' && tail[1] == '/') tail.erase(0, 2);
    return resolvePath(joinPath(folder, tail));
}

std::string UpdateRoot::path(const std::wstring& relative) const {
    return path(wideToUtf8(relative));
}

bool visitFileList(const std::string& path, const std::function<void(const CAUFile&)>& visit) {
    std::string bytes;
    if (!readFile(path, bytes)) return false;
    pugi::xml_document document;
    // The bytes are read as UTF-8 whatever encoding the document declares.
    if (!document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    // The order is tied to the fromBSTRs call below, which takes the values from index 9 (id) down
    // to 0 (sfx). Change both together.
    static const char* const kNames[] = {"sfx",         "md5",     "size",   "url",  "location",
                                         "update_date", "version", "folder", "name", "id"};
    for (const pugi::xpath_node& found : document.select_nodes("//dova/auto_update/file_list/*")) {
        pugi::xml_node node = found.node();
        std::wstring values[10];
        bool complete = true;
        // Stops at the first missing attribute. One that is present but empty counts as given, so
        // the entry is still visited with an empty text or a 0.
        for (int i = 0; i < 10 && complete; ++i) {
            pugi::xml_attribute attribute = node.attribute(kNames[i]);
            if (!attribute)
                complete = false;
            else
                values[i] = utf8ToWide(attribute.value());
        }
        if (!complete) continue;
        CAUFile entry;
        entry.fromBSTRs(values[9], values[8], values[7], values[6], values[5], values[4], values[3],
                        values[2], values[1], values[0]);
        // Optional: pugixml gives an empty text for an absent attribute. It is set after
        // fromBSTRs, which does not touch this field.
        entry.m_strSha256 = utf8ToWide(node.attribute("sha256").value());
        visit(entry);
    }
    return true;
}

std::unique_ptr<CAUFileManager> readFileList(const std::string& path) {
    auto list = std::make_unique<CAUFileManager>();
    // The result of add() is ignored on purpose of the first-wins rule: a repeated id returns 101
    // and changes nothing. A document that loads but has no entries gives an empty list, not null.
    if (!visitFileList(path, [&list](const CAUFile& entry) { list->add(entry); })) return nullptr;
    return list;
}

// `count` is written as given, so it must match the elements passed. These must already be
// escaped, as toXml and toXmlInstalled return them.
std::string composeFileList(int count, const std::wstring& elements, FileOpsKind kind) {
    const char* separator = kind == FileOpsKind::Updater ? " \t\t\t\t\t\t\t\t" : "";
    return std::string("<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\">") + separator +
           "<file_list number=\"" + std::to_string(count) + "\">" + wideToUtf8(elements) +
           "</file_list></auto_update></dova>";
}

bool writeManifest(const CAUFileManager& list, const std::string& path, FileOpsKind kind) {
    std::wstring elements;
    CAUFileManager::Position position;
    for (CAUFile* entry = list.first(position); entry; entry = list.next(position))
        elements += entry->toXmlInstalled();
    // Settled before anything is written, so a refusal leaves the old manifest as it was. The
    // updater also gives up when the attribute cannot be cleared.
    if (fileExists(path) && isReadOnly(path)) {
        if (kind == FileOpsKind::MainProgram || !setReadOnly(path, false)) return false;
    }
    return writeFileAtomic(path, composeFileList(list.count(), elements, kind));
}

}  // namespace dova::update
