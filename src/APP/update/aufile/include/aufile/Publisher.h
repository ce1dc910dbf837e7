// The publisher's signature on the version list, shared by the main program and the
// updater. The version list is signed whole with the publisher's Ed25519 key; the
// signature lies beside it ("<list>.sig", base64 on one line), so the list keeps
// its shape for every reader. Each entry of a signed list carries the SHA-256 of its
// file (attribute `sha256`), so a verified list vouches for every file it names.
// The public keys come from the setting "PublisherKey" of [AUTOUPDATE].
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "aufile/AUFileManager.h"

namespace dova::update {

struct UpdateRoot;

// SHA-256 as lower-case hex: of bytes, and of a file (empty when it cannot be read).
std::string sha256Hex(std::string_view bytes);
std::string sha256HexOfFile(const std::string& path);

// Standard base64 (padding optional on decoding, blanks and line ends ignored);
// false for any other character.
std::string base64Encode(std::string_view bytes);
bool base64Decode(std::string_view text, std::string& bytes);

// The publisher's public keys of the folder's settings: "PublisherKey" of
// [AUTOUPDATE] in "config.ini", else in "config-default.ini"; several keys (while a
// key is being replaced) are separated by commas or blanks. Each is the base64 of
// the raw 32-byte Ed25519 public key.
std::vector<std::string> publisherKeys(const std::string& folder);

enum class ListCheck { Verified, NoKey, NoList, NoSignature, BadSignature };
// A one-line reason, for the log and the user.
const char* describe(ListCheck check);

// True when `signatureText` is a valid signature of `message` by one of the keys.
ListCheck verifySignature(std::string_view message, std::string_view signatureText,
                          const std::vector<std::string>& keys);
// The version list at `listPath` against its signature at `listPath` + ".sig".
ListCheck verifyVersionList(const std::string& listPath, const std::vector<std::string>& keys);
std::string signatureFileOf(const std::string& listPath);

// A downloaded or pending entry against the signed list's entry of the same id:
// every field that says what and where to install agrees, and the file at the
// entry's `location` has the signed size, MD5 and SHA-256. `why` tells the first
// difference.
bool matchesSignedEntry(const CAUFile& entry, const CAUFileManager& signedList, const UpdateRoot& root,
                        std::string* why = nullptr);

}  // namespace dova::update
