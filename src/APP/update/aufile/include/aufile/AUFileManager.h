// The entries of one update document, owned and ordered by ascending id.
#pragma once

#include <map>
#include <memory>

#include "aufile/AUFile.h"

class CAUFileManager : public CAUFile {
public:
    using Position = std::map<int, std::unique_ptr<CAUFile>>::const_iterator;

    CAUFileManager() = default;
    CAUFileManager(const CAUFileManager&) = delete;
    CAUFileManager& operator=(const CAUFileManager&) = delete;
    ~CAUFileManager() override { clear(); }

    // Inserts a copy; 101 (nothing inserted) when the id is already listed.
    int add(const CAUFile& entry);
    CAUFile* find(int id) const;
    // Ascending id order; null after the last entry.
    CAUFile* first(Position& position) const;
    CAUFile* next(Position& position) const;
    int count() const { return static_cast<int>(m_entries.size()); }
    // Deletes every entry; 0.
    int clear();

private:
    std::map<int, std::unique_ptr<CAUFile>> m_entries;
};
