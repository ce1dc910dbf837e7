// A smiley package's files as the player reads them. Selector bits 0-1: 0 and 1 a movie accessory
// (GIF, PNG, video) decoded at the size its definition asks (bits 2-3: the movie's own, 128x128,
// 33x17, 1x1), every frame fetched (and a few past the end) with its sound recorded; 2 an image
// accessory, every frame of its grid; 3 the package's "Smileys.xml" with the files each accessory
// names, resolved as the player resolves them.
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "graphicaccessory/FlashWrapper.h"
#include "graphicaccessory/ImageWrapper.h"
#include "markup/PXML.h"
#include "smiley/SmileyPaths.h"

namespace {

// Touches every byte of a frame of width x height x 4.
void touch(const unsigned char* pixels, int width, int height) {
    if (!pixels) __builtin_trap();
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; i += 61) sum += pixels[i];
    if (bytes) sum += pixels[bytes - 1];
    volatile unsigned kept = sum;  // the reads must happen
    (void)kept;
}

void movie(const std::string& path, int selector) {
    static const int kSizes[][2] = {{0, 0}, {128, 128}, {33, 17}, {1, 1}};
    const int* size = kSizes[(selector >> 2) & 3];
    static const bool ready = CFlashWrapper::InitFlashSystem() && CFlashWrapper::SetRecord(true);
    (void)ready;
    CFlashWrapper flash;
    HFLASHMOVIE handle = nullptr;
    if (!flash.CreateFlash(path.c_str(), size[0], size[1], &handle) || !handle) return;
    int width = 0, height = 0, bits = 0, frames = 0;
    if (!flash.GetFlashInfo(handle, &width, &height, &bits, &frames) || width <= 0 || height <= 0 ||
        bits != 32)
        __builtin_trap();
    if (size[0] > 0 && (width != size[0] || height != size[1])) __builtin_trap();
    flash.SetSoundMute(handle, false);
    flash.SetLoop(handle, (selector & 0x10) != 0);
    for (int n = 0; n < frames + 3 && n < 400; ++n) {
        unsigned char* pixels = nullptr;
        if (flash.GetBuffer(handle, n, &pixels)) touch(pixels, width, height);
    }
    flash.IsPlaying(handle);
    int waiting = 0;
    CFlashWrapper::GetGlobalWaveBuffer(nullptr, waiting);
    static char sound[1 << 16];
    int take = sizeof sound;
    CFlashWrapper::GetGlobalWaveBuffer(sound, take);
    flash.DestroyFlash(&handle);
    if (handle) __builtin_trap();
}

void image(const std::string& path) {
    CImageWrapper wrapper;
    HIMAGEWRAPPER handle = nullptr;
    if (!wrapper.Open(path.c_str(), &handle) || !handle) return;
    int width = 0, height = 0, bits = 0, frames = 0;
    if (!wrapper.GetInfo(handle, &width, &height, &bits, &frames) || frames <= 0) __builtin_trap();
    for (int n = -1; n <= frames && n < 400; ++n) {
        unsigned char* pixels = nullptr;
        if (wrapper.GetFrame(handle, n, &pixels)) touch(pixels, width, height);
    }
    wrapper.Close(&handle);
}

void definitions(const std::string& text) {
    PSmileys smileys;
    if (!PXML::parseSmileysXMLFromString(&smileys, CStringA(text))) return;
    smileys.setFolderPath("C:\\Dova\\Smileys\\Default\\Smiley_Fuzz");
    for (INT_PTR i = 0; i < smileys.getSmileyList()->GetSize(); ++i) {
        PSmileys::PSmiley* smiley = smileys.getSmileyList()->GetAt(i);
        if (!smiley) continue;
        auto* accessories = smiley->getDefinition()->getAccessoryList();
        for (INT_PTR j = 0; j < accessories->GetSize(); ++j) {
            const CStringA source = accessories->GetAt(j)->getSource();
            smiley::collectionFile(smileys.getFolderPath(), source);
            smiley::protectedImagePath(smileys.getFolderPath(), source);
            smiley::accessoryFolder("C:\\Dova", smileys.getFolderPath(), source);
            smiley::isFaceBuilderAccessory(source);
        }
    }
    PSmileys merged;
    PXML::mergeSmileys(&smileys, &merged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::split(data, size);
    switch (in.selector & 3) {
        case 0:
        case 1:
            movie(fuzz::writeScratch(in.data, in.size, ".movie"), in.selector);
            break;
        case 2:
            image(fuzz::writeScratch(in.data, in.size, ".image"));
            break;
        default:
            definitions(in.text());
            break;
    }
    return 0;
}
