// The publisher's side of signed updates: Ed25519 key pairs and detached signatures
// of version lists, as the program's updater checks them (base64 of the raw 32-byte
// public key in the "PublisherKey" setting; base64 of the 64-byte signature on one
// line in "<list>.sig"). Used by the `update-key` tool and the fake content server.
#pragma once

#include <string>
#include <string_view>

namespace dova::updatekey {

struct KeyPair {
    std::string privatePem;    // PKCS#8 PEM
    std::string publicBase64;  // raw public key, base64
};

// A fresh key pair; both texts empty when the library fails.
KeyPair newKeyPair();
// The public key of a PEM private key; empty when it is no Ed25519 key.
std::string publicKeyOf(const std::string& privatePem);
// The signature text of `message` ("<base64>\n"); empty when the key is unusable.
std::string sign(const std::string& privatePem, std::string_view message);

// Writes the private key (owner-only) and the public key text, unless the private
// key file exists already: then the public key is rewritten from it. False with
// `error` on failure.
bool makeKeyFiles(const std::string& privatePath, const std::string& publicPath, std::string& error);

// The bytes of the file at `path` into `text`; false when it cannot be read.
bool readText(const std::string& path, std::string& text);

}  // namespace dova::updatekey
