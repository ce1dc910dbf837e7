// Face folders below the faces folder: name rules, the data test, the
// listing in write-time order, gender, creation and deletion.
#pragma once

#include <string>
#include <vector>

namespace dova::browser {

// The faces folder: root, a backslash and the faces entry.
std::wstring facesFolder(const std::wstring& root, const std::wstring& facesEntry);

// True when the name is one path component: not empty, not "." or "..", and
// free of / \ : * " < > | and control characters.
bool isSafeFolderName(const std::wstring& name);

// True when the folder's files, counted recursively (symbolic links not
// followed), sum to more than 0 bytes.
bool folderHoldsData(const std::wstring& folder);

// Deletes the folder and all below it; read-only files are made writable
// first, symbolic links are removed, never followed; a file that cannot be
// deleted ends the deletion (false).
bool deleteFolderRecursive(const std::wstring& folder);

// Creates the folder and missing parents, at most 10 attempts in all.
bool createFolderPath(const std::wstring& folder);

// Face ids ("<subfolder>\<face>") of the faces in one subfolder of the faces
// folder, ascending by last-write time (equal times: the later-listed entry
// first). A face holds data and has "thumbnail.jpg".
std::vector<std::wstring> collectFaces(const std::wstring& facesFolder, const std::wstring& subfolder);

// "Gender.txt" of the face folder: true for a female face (first word "FEMALE", any case).
bool isFemaleFace(const std::wstring& faceFolder);

}  // namespace dova::browser
