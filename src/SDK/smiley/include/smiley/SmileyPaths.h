// Where a smiley's files are: the collection folder F holds its Flash, wave and image
// files; a 3D accessory lives in the program folder under "Avatars", in a folder named
// by its source (below the collection's own subfolder when the collection sits deeper
// than one level under "Smileys"). Paths are built with backslashes, as the content
// names them; the path layer opens them on Linux.
//
// Names that come from content must stay inside their folder: an absolute source or
// one with ".." gives an empty path, which the callers treat as a missing file.
#pragma once

#include "cstringa/CStringA.h"

namespace smiley {

// Whether a content-given name stays inside the folder it is appended to (non-empty,
// relative, no "..").
bool isConfinedName(const CStringA& name);

// The collection's subfolder N for 3D accessories: the part of F after the first
// "\Smileys\" (either separator) up to the next separator, when there is one beyond the
// first character; "" otherwise.
CStringA avatarsSubfolder(const CStringA& collectionFolder);

// A = root\Avatars[\N]\source\ ; "" for a source that is not a confined name.
CStringA accessoryFolder(const CStringA& root, const CStringA& collectionFolder, const CStringA& source);

// F\source; "" for a source that is not a confined name.
CStringA collectionFile(const CStringA& collectionFolder, const CStringA& source);

// F\source with ".png" -> ".dpv" and ".jpg" -> ".djv" in the file name (the protected
// image forms); "" for a source that is not a confined name.
CStringA protectedImagePath(const CStringA& collectionFolder, const CStringA& source);

// Replaces ".png" and ".jpg" (exact lower case, wherever they occur) in the last
// component of path only.
CStringA toProtectedImageName(const CStringA& path);

// A face-builder model: the source begins with "KVAAccessories" (any case).
bool isFaceBuilderAccessory(const CStringA& source);

// folder + "/" unless it already ends with a separator.
CStringA withTrailingSeparator(const CStringA& folder);

}  // namespace smiley
