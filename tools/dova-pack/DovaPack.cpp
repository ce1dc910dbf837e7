// dova-pack: protects or unprotects content files with either cipher.
//   dova-pack enc|dec dv|dova <in> <out> [--key K]
// dv needs --key (the package key). dova uses the DovaCrypt key setting
// (DOVA_CRYPT_KEY / DOVA_CRYPT_KEY_FILE / built-in default) unless --key
// gives one for this run.

#include "dovacrypt/DovaCrypto.h"
#include "dvcrypt/DVCrypto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: dova-pack enc|dec dv|dova <in> <out> [--key K]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) return usage();
    const std::string mode = argv[1], cipher = argv[2];
    const char* in = argv[3];
    const char* out = argv[4];
    const char* key = nullptr;
    if (argc == 7) {
        if (std::strcmp(argv[5], "--key") != 0) return usage();
        key = argv[6];
    }
    if ((mode != "enc" && mode != "dec") || (cipher != "dv" && cipher != "dova")) return usage();
    const bool encrypt = mode == "enc";

    bool ok = false;
    if (cipher == "dv") {
        if (!key || !*key) {
            std::fprintf(stderr, "dova-pack: dv needs --key\n");
            return 2;
        }
        CDVCrypto dv;
        const auto* k = reinterpret_cast<const unsigned char*>(key);
        ok = encrypt ? dv.DoEncryptFile(in, out, k) : dv.DoDecryptFile(in, out, k);
    } else {
        if (key && ::setenv("DOVA_CRYPT_KEY", key, 1) != 0) return 1;
        ok = encrypt ? DovaCrypto::EncryptFileA(in, out) : DovaCrypto::DecryptFileA(in, out);
    }
    if (!ok) {
        std::fprintf(stderr, "dova-pack: %s %s %s -> %s failed\n", mode.c_str(), cipher.c_str(), in, out);
        return 1;
    }
    return 0;
}
