// A scripted virtual-camera driver for tests: devices with their bind behaviour,
// every request recorded byte for byte, results scripted per request id, and a
// client that opens and closes the stream (resets and sets the stream-open event
// it was given with request 1). Installed with ScopedFakeVirtualCam.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vcamdriver/VirtualCamDriver.h"

namespace dova::test {

struct FakeCamDevice {
    std::string name;
    bool binds = true;          // false: the filter does not bind
    bool takesRequests = true;  // false: bound, but takes no property requests
};

class FakeVirtualCam : public dova::vcam::VirtualCamDriver {
public:
    struct Request {
        std::vector<std::uint8_t> bytes;
        std::string device;
    };

    void addDevice(FakeCamDevice device) {
        std::lock_guard lk(m_mutex);
        m_devices.push_back(std::move(device));
    }
    // Result of every request with this id (default S_OK).
    void setResult(std::uint32_t id, HRESULT result) {
        std::lock_guard lk(m_mutex);
        m_results[id] = result;
    }

    std::vector<Request> requests() const {
        std::lock_guard lk(m_mutex);
        return m_requests;
    }
    int binds() const {
        std::lock_guard lk(m_mutex);
        return m_binds;
    }
    int releases() const {
        std::lock_guard lk(m_mutex);
        return m_releases;
    }
    std::string bound() const {
        std::lock_guard lk(m_mutex);
        return m_bound < 0 ? std::string() : m_devices[static_cast<std::size_t>(m_bound)].name;
    }

    // The client side: the event registered with the last request 1.
    std::shared_ptr<dova::Event> clientEvent() const {
        std::lock_guard lk(m_mutex);
        return dova::vcam::streamEvent(m_eventId);
    }
    void clientOpens() {
        if (auto e = clientEvent()) e->reset();
    }
    void clientCloses() {
        if (auto e = clientEvent()) e->set();
    }

    std::vector<std::string> devices() override {
        std::lock_guard lk(m_mutex);
        std::vector<std::string> names;
        for (const auto& d : m_devices) names.push_back(d.name);
        return names;
    }
    bool bind(std::size_t index) override {
        std::lock_guard lk(m_mutex);
        if (index >= m_devices.size() || !m_devices[index].binds) return false;
        m_bound = static_cast<int>(index);
        ++m_binds;
        return true;
    }
    bool takesRequests() const override {
        std::lock_guard lk(m_mutex);
        return m_bound >= 0 && m_devices[static_cast<std::size_t>(m_bound)].takesRequests;
    }
    HRESULT control(void* bytes, DWORD length) override {
        std::lock_guard lk(m_mutex);
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        m_requests.push_back(
            {std::vector<std::uint8_t>(b, b + length),
             m_bound < 0 ? std::string() : m_devices[static_cast<std::size_t>(m_bound)].name});
        std::uint32_t id = 0;
        if (length >= 20) std::memcpy(&id, b + 16, 4);
        if (id == dova::vcam::kRequestStreamEvent && length >= 28) std::memcpy(&m_eventId, b + 24, 4);
        auto it = m_results.find(id);
        return it == m_results.end() ? S_OK : it->second;
    }
    void release() override {
        std::lock_guard lk(m_mutex);
        if (m_bound >= 0) ++m_releases;
        m_bound = -1;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<FakeCamDevice> m_devices;
    std::map<std::uint32_t, HRESULT> m_results;
    std::vector<Request> m_requests;
    int m_bound = -1;
    int m_binds = 0;
    int m_releases = 0;
    std::uint32_t m_eventId = 0;
};

// Installs a FakeVirtualCam for the scope and restores the environment's driver after.
class ScopedFakeVirtualCam {
public:
    ScopedFakeVirtualCam() : m_fake(std::make_shared<FakeVirtualCam>()) { dova::vcam::setDriver(m_fake); }
    ~ScopedFakeVirtualCam() { dova::vcam::setDriver(nullptr); }
    FakeVirtualCam& operator*() { return *m_fake; }
    FakeVirtualCam* operator->() { return m_fake.get(); }

private:
    std::shared_ptr<FakeVirtualCam> m_fake;
};

}  // namespace dova::test
