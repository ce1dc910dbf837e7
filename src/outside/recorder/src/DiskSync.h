// Pushes a recording's written data from the system's cache onto the disk itself, on a thread of
// its own: a slow or busy disk holds up that thread, never the encoder that asks for it.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace dova::recorder {

class DiskSync {
public:
    // Opens a descriptor of its own on the file (a sync covers the file, whoever wrote it). A file
    // that cannot be opened is never synced; the recording goes on.
    explicit DiskSync(const std::string& path);
    ~DiskSync();  // waits for a sync under way, then joins
    DiskSync(const DiskSync&) = delete;
    DiskSync& operator=(const DiskSync&) = delete;

    // Asks for a sync and returns at once; requests made while one runs are served by one more.
    void request();

private:
    void run();

    std::FILE* m_file = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_quit = false;
    std::thread m_worker;
};

}  // namespace dova::recorder
