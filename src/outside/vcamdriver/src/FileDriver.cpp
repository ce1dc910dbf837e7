// File backend: one device, "Dova Live Cam", whose frames are appended to a Y4M
// file (320x240, 10 frames a second, 4:2:0). The stream counts as open while bound.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/Path.h"
#include "vcamdriver/VirtualCamDriver.h"

namespace dova::vcam {
namespace {

constexpr const char* kY4mHeader = "YUV4MPEG2 W320 H240 F10:1 Ip A1:1 C420jpeg\n";

class FileDriver final : public VirtualCamDriver {
public:
    explicit FileDriver(std::string path) : m_path(std::move(path)) {}
    ~FileDriver() override { release(); }

    std::vector<std::string> devices() override { return {kDeviceName}; }

    // Any earlier binding is dropped before the index is checked, so a refused index or a failed
    // open also leaves the driver unbound.
    bool bind(std::size_t index) override {
        release();
        if (index != 0) return false;
        m_file = dova::openFile(m_path, "ab");
        if (!m_file) return false;
        // In append mode the position before the first write is not guaranteed to be the end, so
        // seek there to make ftell() give the file size. Only an empty file gets the header;
        // binding again to a file with frames in it just adds more.
        std::fseek(m_file, 0, SEEK_END);
        if (std::ftell(m_file) == 0) {
            std::fputs(kY4mHeader, m_file);
            std::fflush(m_file);
        }
        return true;
    }

    bool takesRequests() const override { return m_file != nullptr; }

    HRESULT control(void* bytes, DWORD length) override {
        RequestHeader header;
        if (!m_file) return E_UNEXPECTED;
        if (!readHeader(bytes, length, header) || !header.ourSet || header.flags != kFlagSet)
            return E_INVALIDARG;
        auto* b = static_cast<std::uint8_t*>(bytes);
        switch (header.id) {
            case kRequestFrame: {
                if (length != kFrameRequestBytes) return E_INVALIDARG;
                // I420 needs 320 * 240 = 76800 luma bytes plus two quarter-size chroma planes of
                // 19200, so 115200 in all.
                std::vector<std::uint8_t> yuv(kFrameWidth * kFrameHeight * 3 / 2);
                // Converting before the marker is written means a failed conversion leaves no
                // stray FRAME line in the file.
                if (!bgrToI420(b + kHeaderBytes, yuv.data())) return E_FAIL;
                // The flush hands the frame over before S_OK is returned, so a write error that
                // shows up late still fails this request.
                if (std::fputs("FRAME\n", m_file) < 0 ||
                    std::fwrite(yuv.data(), 1, yuv.size(), m_file) != yuv.size() || std::fflush(m_file) != 0)
                    return E_FAIL;
                return S_OK;
            }
            case kRequestStreamEvent:
            case kRequestStop:
                return answerStreamRequest(header.id, bytes, length, m_event);
            default:
                return E_INVALIDARG;
        }
    }

    void release() override {
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
        // The event is held weakly: if its owner has dropped it, lock() gives null and there is no
        // one to tell.
        if (auto event = m_event.lock()) event->set();
        m_event.reset();
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    std::weak_ptr<dova::Event> m_event;
};

}  // namespace

std::shared_ptr<VirtualCamDriver> makeFileDriver(const std::string& path) {
    return std::make_shared<FileDriver>(path);
}

}  // namespace dova::vcam
