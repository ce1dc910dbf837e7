// File access of the markup library: Windows-style paths in, Linux paths out.
// Every open and write of the library goes through these few functions.
#pragma once

#include <string>

namespace markup {

// A path as the callers write it ('\' separators) made usable here.
std::string resolvePath(const std::string& path);
// Reads the whole file; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& out);
// Size of the file in bytes, 0 when it cannot be opened.
long long fileSize(const std::string& path);
// Replaces the file's content with `bytes` through a temporary file and a
// rename, so a failure leaves the old file untouched. False on any failure.
bool writeFileAtomic(const std::string& path, const std::string& bytes);
// Full path of an opened file split into its folder (without the trailing
// separator) and its name.
void splitOpenedPath(const std::string& path, std::string& folder, std::string& name);

}  // namespace markup
