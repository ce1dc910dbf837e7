/*
 * Reads and replaces whole files through the base path helpers, answering false for a missing file
 * before trying to read it.
 */
#include "facebuilder/ByteIo.h"

#include "base/Path.h"

namespace facebuilder {

bool WriteFileReplacing(const std::string& path, std::string_view bytes) {
    return dova::writeFileAtomic(path, bytes);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    if (!dova::fileExists(path)) return false;
    return dova::readFile(path, bytes);
}

}  // namespace facebuilder
