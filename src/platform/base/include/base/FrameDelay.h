// How long a source frame takes to reach the virtual camera. Off unless the
// environment variable DOVA_FRAME_DELAY names a file; then source frames are
// numbered as they arrive, each stage notes the newest frame it has taken in,
// and the feed writes one line for every frame it hands the driver:
//
//   <fed ms> <frame> <arrived ms> <tracked ms> <rendered ms> <newest frame>
//
// Times are milliseconds of the wall clock (Unix epoch) so scripts can pick a
// window; <newest frame> - <frame> is how many source frames the fed one is
// behind. When off, every call is one relaxed atomic load.
#pragma once

#include <cstdint>
#include <string>

namespace dova::framedelay {

bool enabled();

// A frame came from the camera or clip; returns its number (from 1), 0 when off.
std::uint64_t sourceArrived();
// Number of the newest frame that arrived (0: none or off).
std::uint64_t newestSource();
// The tracker has finished frame n; its results are in the scene.
void tracked(std::uint64_t n);
std::uint64_t newestTracked();
// A render that began after frame n was tracked has filled the view's buffers.
void rendered(std::uint64_t n);
// The feed handed the driver the view's buffer: one line in the file.
void fed();

// Tests: start measuring into path (empty: stop and close the file).
void startForTest(const std::string& path);

}  // namespace dova::framedelay
