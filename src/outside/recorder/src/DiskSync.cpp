/*
 * Keeps a thread asleep until a request or the end wakes it, and has it call fdatasync with the
 * lock released, so that asking for a sync does not wait for the disk.
 */
#include "DiskSync.h"

#include <unistd.h>

#include <system_error>

#include "base/Path.h"

namespace dova::recorder {

DiskSync::DiskSync(const std::string& path) : m_file(dova::openFile(path, "rb")) {
    if (!m_file) return;
    try {
        m_worker = std::thread([this] { run(); });
    } catch (const std::system_error&) {  // no thread to spare: the recording goes on unsynced
        std::fclose(m_file);
        m_file = nullptr;
    }
}

DiskSync::~DiskSync() {
    {
        std::lock_guard lk(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
    if (m_file) std::fclose(m_file);
}

void DiskSync::request() {
    {
        std::lock_guard lk(m_lock);
        m_pending = true;
    }
    m_wake.notify_one();
}

void DiskSync::run() {
    std::unique_lock lk(m_lock);
    for (;;) {
        m_wake.wait(lk, [&] { return m_pending || m_quit; });
        if (m_quit) return;
        // Cleared before the sync begins, so a request that arrives during it sets the flag again
        // and is served by another round.
        m_pending = false;
        lk.unlock();
        ::fdatasync(::fileno(m_file));
        lk.lock();
    }
}

}  // namespace dova::recorder
