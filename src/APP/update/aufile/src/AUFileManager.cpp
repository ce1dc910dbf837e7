// The ordered entry list of an update document.
#include "aufile/AUFileManager.h"

// The id is tested first, so the earlier entry stays untouched. The copy constructor carries over
// the downloaded mark and the SHA-256 too.
int CAUFileManager::add(const CAUFile& entry) {
    if (m_entries.count(entry.m_id)) return 101;
    m_entries.emplace(entry.m_id, std::make_unique<CAUFile>(entry));
    return 0;
}

CAUFile* CAUFileManager::find(int id) const {
    auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.get();
}

// Sets the position that next() needs. The returned entry stays owned by the list and is gone
// after clear().
CAUFile* CAUFileManager::first(Position& position) const {
    position = m_entries.begin();
    return position == m_entries.end() ? nullptr : position->second.get();
}

CAUFile* CAUFileManager::next(Position& position) const {
    // Stepping past the end would be undefined, so further calls keep returning null.
    if (position == m_entries.end()) return nullptr;
    ++position;
    return position == m_entries.end() ? nullptr : position->second.get();
}

int CAUFileManager::clear() {
    m_entries.clear();
    return 0;
}
