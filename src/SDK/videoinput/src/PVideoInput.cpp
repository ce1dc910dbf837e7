/*
 * Lists capture devices and plays one source, a camera (type 1) or a video file (type 2), passing
 * its frames to listeners. A listing fills the shared g_infoList; start() sets up the source an
 * info describes, copies the grabbed frame's size into that info and then installs the callback.
 * Frames enter through fireVideInputEvent, which finds its object through a heap cell and calls
 * the listeners. m_listenerMutex is held for a whole fan-out, m_listMutex only guards the list
 * pointer, and code needing both takes them in that order.
 */
#include "videoinput/PVideoInput.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/Clock.h"
#include "base/FrameDelay.h"
#include "capture/DirectShowRenderring.h"

namespace {

constexpr int kNameSize = 2048;
constexpr int kShortText = 260;

// The process-wide device list: grows only, entries reused between listings.
PVideoInput::InfoList g_infoList;
int g_validCount = 0;

// The system's own virtual camera is never offered as a source.
bool isOwnVirtualCamera(const char* name) {
    // Matches either word in any case, so "Dova Live Cam" is caught. The cast matters because
    // std::tolower is undefined for negative char values, which non-ASCII names can hold.
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("dova") != std::string::npos || lower.find("quandel") != std::string::npos;
}

// An empty path clears the key, but a failed lookup only prints a message and leaves the key of an
// earlier listing in the reused entry.
void readDriverKey(PVideoInputInfo* info, const char* devicePath) {
    if (!devicePath[0]) {
        info->setDriverKeyName("");
        return;
    }
    char key[kShortText] = {};
    int stage = 0;
    int err = CDirectShowRenderring::GetDeviceDriverKey(devicePath, key, sizeof key, stage);
    if (err == 0) {
        info->setDriverKeyName(key);
    } else if (stage == 2) {
        std::printf("PVideoInput*getVideoInputInfoList get regvalue [%s] error[%d]\n", devicePath, err);
    } else {
        std::printf("PVideoInput*getVideoInputInfoList open regvalue error[%d]\n", err);
    }
}

PVideoInputInfo* entry(int i) {
    while (g_infoList.GetSize() <= i) g_infoList.Add(new PVideoInputInfo());
    return g_infoList[i];
}

}  // namespace

// Returns the number of valid entries at the front of the list, which may be longer because
// entries of an earlier, larger listing stay behind them. Another type, no devices or no name
// match leave the list null, while a full listing that keeps nothing returns 0 with a non-null
// list.
int PVideoInput::getVideoInputInfoList(InfoList*& list, int type, char* name) {
    list = nullptr;
    if (type != 1) return 0;
    const int count = CDirectShowRenderring::GetDeviceCount();
    if (count < 1) return 0;
    std::vector<std::vector<char>> nameBuf(count, std::vector<char>(kNameSize, 0));
    std::vector<std::vector<char>> pathBuf(count, std::vector<char>(kNameSize, 0));
    std::vector<char*> names, paths;
    for (int i = 0; i < count; ++i) {
        names.push_back(nameBuf[i].data());
        paths.push_back(pathBuf[i].data());
    }
    CDirectShowRenderring::GetDeviceNamesToStringList(names.data(), paths.data(), count);

    if (!name || !name[0]) {
        int kept = 0;
        for (int p = 0; p < count; ++p)
            if (!isOwnVirtualCamera(names[p])) ++kept;
        int next = 0;
        for (int p = 0; p < count; ++p) {
            if (isOwnVirtualCamera(names[p])) continue;
            PVideoInputInfo* info = entry(next++);
            // The index counts skipped devices too, because start() passes it to SetWebcamRender.
            // With A, an own camera and B, entries 0 and 1 get the indices 0 and 2.
            info->setIndex(p);
            info->setLocation(names[p]);
            info->setDevicePath(paths[p]);
            info->setType(1);
            readDriverKey(info, paths[p]);
        }
        g_validCount = kept;
        list = &g_infoList;
        return kept;
    }

    // By name: the first device whose friendly name occurs in the given name.
    char wanted[kShortText];
    std::snprintf(wanted, sizeof wanted, "%s", name);
    for (int p = 0; p < count; ++p) {
        // An empty device name has to be skipped, as strstr finds an empty string in any text. Own
        // virtual cameras are not filtered here, and entry 0 keeps its former driver key.
        if (!names[p][0] || !std::strstr(wanted, names[p])) continue;
        PVideoInputInfo* info = entry(0);
        info->setIndex(p);
        info->setLocation(names[p]);
        info->setDevicePath(paths[p]);
        info->setType(1);
        g_validCount = 1;
        list = &g_infoList;
        return 1;
    }
    return 0;
}

// Every PVideoInputInfo pointer taken from a listing dangles afterwards, including one still held
// by a PVideoInput.
void PVideoInput::releaseVideoInputInfoList() {
    for (INT_PTR i = 0; i < g_infoList.GetSize(); ++i) delete g_infoList[i];
    g_infoList.RemoveAll();
    g_validCount = 0;
}

// The info is not owned and must outlive its use here. A null info or another type leaves m_facade
// empty, so start() returns false before it touches m_info.
PVideoInput::PVideoInput(PVideoInputInfo* info)
    : m_info(info), m_listeners(std::make_shared<const Listeners>()) {
    if (info && (info->getType() == 1 || info->getType() == 2))
        m_facade = std::make_unique<CDirectShowRenderring>();
}

// Removing the listeners first waits for a fan-out in progress. stop() returns early when nothing
// is running, so the callback and the cell are cleared again here before the facade goes.
PVideoInput::~PVideoInput() {
    std::printf("\n~PVideoInput start");
    removeAllVideoInputEventListener();
    stop();
    if (m_facade) m_facade->SetCallbackFunction(nullptr, nullptr);
    m_callbackCell.reset();
    std::printf("\nDelete m_pDirectShowRenderring");
    m_facade.reset();
    std::printf("\n~PVideoInput finish\n");
}

bool PVideoInput::start() {
    return start(nullptr);
}

bool PVideoInput::start(HWND window) {
    m_window = window;
    if (m_running) return false;
    if (!m_facade) return false;
    const char* location = m_info->getLocation();
    int ok = 0;
    if (m_info->getType() == 1) {
        ok = m_facade->SetWebcamRender(window, m_info->getIndex());
    } else if (m_info->getType() == 2) {
        // A path that does not fit is refused rather than cut to another file's name.
        char path[kShortText];
        if (std::strlen(location) < sizeof path) {
            std::snprintf(path, sizeof path, "%s", location);
            ok = m_facade->SetVideoRender(window, path);
        }
    }
    if (!ok || !m_facade->StartRender(window)) {
        std::printf("[PVideoInput::start] failed %s\n", location);
        return false;
    }
    if (m_info->getFrameRate() != -1) {
        int r = m_facade->SetFrameRate(static_cast<double>(m_info->getFrameRate()));
        std::printf("[PVideoInput::start] set framerate: %d, Result:%d\n", m_info->getFrameRate(), r);
    }
    unsigned long size = m_facade->GrabFrame();
    // Without data it grabs up to three more times, pausing 100 ms after each, so a start makes at
    // most four grabs. The sizes are read afterwards because they describe the grabbed frame.
    for (int i = 0; size < 1 && i < 3; ++i) {
        std::printf("[PVideoInput::start] GrabFrame size:%d\n", static_cast<int>(size));
        size = m_facade->GrabFrame();
        Sleep(100);
    }
    m_info->setWidth(m_facade->GetGrabbedFrameWidth());
    m_info->setHeight(m_facade->GetGrabbedFrameHeight());
    m_info->setBitCount(m_facade->GetGrabbedFrameBits());
    std::printf("[PVideoInput::start] size:%d, Width:%d, Height:%d, Bit:%d\n", static_cast<int>(size),
                m_info->getWidth(), m_info->getHeight(), m_info->getBitCount());
    // The cell must exist before the callback is installed and may be freed only after the
    // callback is cleared.
    m_callbackCell = std::make_unique<PVideoInput*>(this);
    m_facade->SetCallbackFunction(&PVideoInput::fireVideInputEvent, m_callbackCell.get());
    m_running = true;
    return true;
}

bool PVideoInput::stop() {
    if (!m_running || !m_facade) return false;
    int r = m_facade->StopRender();
    // Clearing waits for a fan-out in progress, so the cell is free to go.
    m_facade->SetCallbackFunction(nullptr, nullptr);
    m_callbackCell.reset();
    m_running = !r;
    return r != 0;
}

bool PVideoInput::setResolution(int width, int height, int bitCount) {
    if (!m_facade) return false;
    int curWidth = 320, curHeight = 240;
    m_facade->GetFrameResolution(curWidth, curHeight, bitCount);
    // Only a result of 1 counts as success. The info then takes the size the newly grabbed frame
    // reports, not the one requested.
    if (m_facade->SetFrameResolution(width, height, bitCount) != 1) return false;
    Sleep(1000);
    unsigned long size = m_facade->GrabFrame();
    m_info->setWidth(m_facade->GetGrabbedFrameWidth());
    m_info->setHeight(m_facade->GetGrabbedFrameHeight());
    m_info->setBitCount(m_facade->GetGrabbedFrameBits());
    std::printf("[PVideoInput::setResolution] size:%d, Width:%d, Height:%d, Bit:%d\n", static_cast<int>(size),
                m_info->getWidth(), m_info->getHeight(), m_info->getBitCount());
    return true;
}

namespace {

void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Writes an uncompressed bottom-up bitmap; rows are padded to 4 bytes as the
// format requires. Written beside the target and renamed over it.
bool saveBitmapFile(const char* path, const unsigned char* pixels, int width, int height, int bits) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (bits / 8);
    // Rounds up to a multiple of 4: five pixels of 24 bits take 15 bytes, 18 with the low two bits
    // cleared is 16, so one pad byte follows each row.
    const std::size_t stride = (rowBytes + 3) & ~static_cast<std::size_t>(3);
    const std::size_t dataSize = stride * static_cast<std::size_t>(height);
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, static_cast<std::uint32_t>(54 + dataSize));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as bottom-up, so pixels must hold the lowest row first.
    put32(header + 22, static_cast<std::uint32_t>(height));
    put16(header + 26, 1);
    put16(header + 28, static_cast<unsigned>(bits));
    put32(header + 38, 3780);
    put32(header + 42, 3780);

    std::string target(path);
    for (auto& c : target)
        if (c == '\\') c = '/';
    const std::string temp = target + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header, 1, 14, f) == 14 && std::fwrite(header + 14, 1, 40, f) == 40;
    const unsigned char pad[3] = {0, 0, 0};
    for (int y = 0; ok && y < height; ++y) {
        ok = std::fwrite(pixels + rowBytes * static_cast<std::size_t>(y), 1, rowBytes, f) == rowBytes &&
             std::fwrite(pad, 1, stride - rowBytes, f) == stride - rowBytes;
    }
    // fclose stands first so that the file is closed even after a failed write; it can fail itself
    // when buffered data is flushed.
    ok = (std::fclose(f) == 0) && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

bool PVideoInput::saveImage(char* path) {
    if (!m_facade) return false;
    unsigned long size = m_facade->GrabFrame();
    int bits = m_facade->GetGrabbedFrameBits();
    int height = m_facade->GetGrabbedFrameHeight();
    int width = m_facade->GetGrabbedFrameWidth();
    if (!path || std::strlen(path) >= static_cast<std::size_t>(kShortText)) return false;
    char file[kShortText];
    std::snprintf(file, sizeof file, "%s", path);
    unsigned char* pixels = nullptr;
    m_facade->GetGrabbedFrame(&pixels);
    const unsigned long needed =
        static_cast<unsigned long>(width) * (bits / 8) * static_cast<unsigned long>(height);
    // The sign tests come before needed is compared, since a negative size converts to a huge
    // unsigned value. A 720 x 528 frame of 24 bits needs 1,140,480 bytes.
    if (!pixels || size == 0 || width <= 0 || height <= 0 || bits < 8 || needed > size) {
        std::printf("[PVideoInput::saveImage] no frame to save\n");
        return false;
    }
    return saveBitmapFile(file, pixels, width, height, bits);
}

void PVideoInput::onSize() {
    if (m_facade) m_facade->OnSize();
}

// Hands out a shared snapshot; a published vector is not changed, as adding and removing build a
// new one and swap the pointer.
std::shared_ptr<const PVideoInput::Listeners> PVideoInput::listeners() {
    std::lock_guard lk(m_listMutex);
    return m_listeners;
}

// Takes only m_listMutex, so it does not wait for a fan-out; a listener added during one is first
// called for a later frame.
void PVideoInput::addVideoInputEventListener(PVideoInputEventListener* listener) {
    if (!listener) return;
    std::lock_guard lk(m_listMutex);
    for (auto* l : *m_listeners)
        if (l == listener) return;
    auto next = std::make_shared<Listeners>(*m_listeners);
    next->push_back(listener);
    m_listeners = std::move(next);
}

// Taking m_listenerMutex first waits for a fan-out on another thread, so after the return the
// removed listener is no longer being called.
void PVideoInput::removeVideoInputEventListener(PVideoInputEventListener* listener) {
    dova::MutexGuard guard(m_listenerMutex);
    std::lock_guard lk(m_listMutex);
    auto next = std::make_shared<Listeners>(*m_listeners);
    for (auto i = next->size(); i-- > 0;)
        if ((*next)[i] == listener) next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
    m_listeners = std::move(next);
}

void PVideoInput::removeAllVideoInputEventListener() {
    dova::MutexGuard guard(m_listenerMutex);
    std::lock_guard lk(m_listMutex);
    m_listeners = std::make_shared<const Listeners>();
}

void PVideoInput::fireVideInputEvent(unsigned char* buffer, long size, void* cell) {
    if (!buffer || !cell) return;
    PVideoInput* self = *static_cast<PVideoInput**>(cell);
    if (!self || !self->m_facade) return;
    const int width = self->m_facade->GetGrabbedFrameWidth();
    const int height = self->m_facade->GetGrabbedFrameHeight();
    const int bits = self->m_facade->GetGrabbedFrameBits();
    dova::framedelay::sourceArrived();
    ++self->m_framesDelivered;
    // Held until the last listener returns, so a slow listener delays removals. Taking the
    // snapshot under it keeps removed listeners out of the round.
    dova::MutexGuard guard(self->m_listenerMutex);
    std::shared_ptr<const Listeners> round = self->listeners();
    // Runs from the last added to the first; an exception ends the round, so listeners added
    // earlier miss this frame.
    try {
        for (auto i = round->size(); i-- > 0;)
            (*round)[i]->frameUpdated(buffer, static_cast<int>(size), width, height, bits);
    } catch (...) {
        std::printf("[PVideoInput::fireVideInputEvent] Can't captureWebcam");
    }
}
