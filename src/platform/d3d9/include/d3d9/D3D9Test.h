// Test-only control of the CPU device: capability profiles, fault injection
// (creation failure, device loss, Reset failure) and a record of presented
// frames. Settings are process-wide and apply to objects made afterwards
// unless the function takes a device.
#pragma once
#include <cstdint>
#include <vector>

#include "d3d9/d3d9.h"

namespace dova::d3d9test {

enum class CapsProfile {
    HardwareTnL,     // DevCaps has hardware T&L and 4 vertex blend matrices (engine picks mixed)
    SoftwareVertex,  // no hardware T&L, no blend matrices (engine picks software)
};

void setCapsProfile(CapsProfile profile);
CapsProfile capsProfile();

// Direct3DCreate9 returns null while set.
void failDirect3DCreate(bool fail);
// CreateDevice fails with hr (0 = no failure) for the next `count` calls (-1 = always).
void failCreateDevice(HRESULT hr, int count = 1);
// The adapter's desktop display mode (default 1024x768, X8R8G8B8, 60 Hz).
void setDesktopMode(UINT width, UINT height, D3DFORMAT format);

// Loses the device: Present and TestCooperativeLevel report D3DERR_DEVICELOST
// until allowDeviceReset, after which TestCooperativeLevel reports
// D3DERR_DEVICENOTRESET and Reset may restore it.
void loseDevice(IDirect3DDevice9* device);
void allowDeviceReset(IDirect3DDevice9* device);
// The next `count` calls of Reset fail with hr and leave the device not reset.
void failReset(IDirect3DDevice9* device, HRESULT hr, int count = 1);
// Resources of D3DPOOL_DEFAULT and additional swap chains still alive (Reset
// refuses to run while any exist, as the real runtime does).
int liveDefaultPoolObjects(IDirect3DDevice9* device);

// Threads the device's draws use, the calling one included (0: as many as the machine has,
// at most eight). Pictures are the same with any number.
void setRenderThreads(IDirect3DDevice9* device, int threads);
// Sends every span through the per-pixel path (to compare the vector spans with it).
void useScalarSpans(IDirect3DDevice9* device, bool on);

// Presented frames: when recording is on, every Present keeps a copy of the
// last frame per window.
struct PresentedFrame {
    HWND window = nullptr;
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::vector<std::uint8_t> pixels;  // top-down rows, pitch = width x bytes per pixel
    int presentCount = 0;
};
void recordPresents(bool on);
bool lastPresentedFrame(HWND window, PresentedFrame* out);
void clearPresentRecords();

// Resets all process-wide settings above to their defaults.
void resetAll();

}  // namespace dova::d3d9test
