// update-key: the publisher's key pair and the signature of a version list.
//   update-key keys <private key> <public key file>    make a key pair (an existing private key is kept)
//   update-key public <private key>                    print the public key (the "PublisherKey" value)
//   update-key sign <private key> <list> [<signature>] sign a version list (default "<list>.sig")
//   update-key verify <list> <public key file>         check a signed list as the program does
//   update-key set-config <ini> <public key file>      set "PublisherKey" of [AUTOUPDATE] in a settings file
#include <cstdio>
#include <fstream>
#include <string>

#include "aufile/Publisher.h"
#include "base/Path.h"
#include "base/Profile.h"
#include "updatekey/UpdateKey.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: update-key keys <private key> <public key file>\n"
                 "       update-key public <private key>\n"
                 "       update-key sign <private key> <list> [<signature>]\n"
                 "       update-key verify <list> <public key file>\n"
                 "       update-key set-config <ini> <public key file>\n");
    return 2;
}

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "update-key: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::string text;
    if (command == "keys" && argc == 4) {
        std::string error;
        return dova::updatekey::makeKeyFiles(argv[2], argv[3], error) ? 0 : fail(error);
    }
    if (command == "public" && argc == 3) {
        if (!dova::updatekey::readText(argv[2], text)) return fail(std::string("cannot read ") + argv[2]);
        std::string key = dova::updatekey::publicKeyOf(text);
        if (key.empty()) return fail(std::string(argv[2]) + " holds no Ed25519 private key");
        std::printf("%s\n", key.c_str());
        return 0;
    }
    if (command == "sign" && (argc == 4 || argc == 5)) {
        std::string pem, list;
        if (!dova::updatekey::readText(argv[2], pem)) return fail(std::string("cannot read ") + argv[2]);
        if (!dova::updatekey::readText(argv[3], list)) return fail(std::string("cannot read ") + argv[3]);
        std::string signature = dova::updatekey::sign(pem, list);
        if (signature.empty()) return fail(std::string(argv[2]) + " holds no Ed25519 private key");
        std::string out = argc == 5 ? argv[4] : dova::update::signatureFileOf(argv[3]);
        std::ofstream file(out, std::ios::binary);
        if (!(file << signature) || !file.flush()) return fail("cannot write " + out);
        return 0;
    }
    if (command == "verify" && argc == 4) {
        if (!dova::updatekey::readText(argv[3], text)) return fail(std::string("cannot read ") + argv[3]);
        std::string key;
        if (!dova::update::base64Decode(trimmed(text), key)) return fail("the public key is not base64");
        dova::update::ListCheck check = dova::update::verifyVersionList(argv[2], {key});
        std::printf("%s: %s\n", argv[2], dova::update::describe(check));
        return check == dova::update::ListCheck::Verified ? 0 : 1;
    }
    if (command == "set-config" && argc == 4) {
        if (!dova::updatekey::readText(argv[3], text) || trimmed(text).empty())
            return fail(std::string("cannot read ") + argv[3]);
        std::string ini = dova::resolvePath(std::string(argv[2]));
        if (!WritePrivateProfileStringA("AUTOUPDATE", "PublisherKey", trimmed(text).c_str(), ini.c_str()))
            return fail("cannot write " + ini);
        return 0;
    }
    return usage();
}
