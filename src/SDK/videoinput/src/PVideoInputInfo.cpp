/*
 * Stores the texts that describe a video source; the setters copy them into fixed arrays, so the
 * caller's string need not outlive the call.
 */
#include "videoinput/PVideoInputInfo.h"

#include <cstdio>

namespace {

// Null becomes an empty string, and text longer than kTextSize - 1 characters is cut.
void copyText(char* dst, const char* src) {
    std::snprintf(dst, PVideoInputInfo::kTextSize, "%s", src ? src : "");
}

}  // namespace

PVideoInputInfo::PVideoInputInfo() = default;

PVideoInputInfo::PVideoInputInfo(int type, char* location) {
    m_type = type;
    setLocation(location);
}

PVideoInputInfo::~PVideoInputInfo() = default;

void PVideoInputInfo::setLocation(const char* location) {
    copyText(m_location, location);
}
void PVideoInputInfo::setDevicePath(const char* devicePath) {
    copyText(m_devicePath, devicePath);
}
void PVideoInputInfo::setDriverKeyName(const char* driverKeyName) {
    copyText(m_driverKeyName, driverKeyName);
}
