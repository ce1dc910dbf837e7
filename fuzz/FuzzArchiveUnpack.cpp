// The package unpacker (zip archives from the content server): the input is the archive, unpacked
// into a scratch folder that is then removed. Unsafe entries must be refused, and nothing may land
// outside the folder (checked by the folder's parent staying as it was).
#include <filesystem>

#include "FuzzInput.h"
#include "pzip/Unzipper.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string zip = fuzz::writeScratch(data, size, ".zip");
    const fs::path parent = fs::path(fuzz::scratchPath(".unpack"));
    const fs::path folder = parent / "Scenes";
    fs::remove_all(parent);
    fs::create_directories(folder);
    CUnzipper::Unzip(zip, folder.string(), false);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error))
        if (entry.path() != folder) __builtin_trap();  // something landed beside the folder
    fs::remove_all(parent);
    return 0;
}
