// Stand-in for the maker's usage-event library: the main window's usage events (button
// presses, played items) are kept in the order they come and appended, one line each, to
// "Logs/usage-events.txt" below the application root. Nothing is sent anywhere: the address
// given to `initialize` is only remembered.
//
// A line holds the nine values of `AddUserEvent` in call order, separated by tabs and ended by
// CR LF; texts are UTF-8 with backslash, tab, CR and LF written as \\, \t, \r and \n, so a
// value never breaks a line.
//
// Thread rules: every operation may be called from any thread; one lock guards the queue and
// the file.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace Dv {

class EventTally {
public:
    EventTally();
    // Writes what is still queued (an owner that never called `uninitialize` loses nothing).
    ~EventTally();
    EventTally(const EventTally&) = delete;
    EventTally& operator=(const EventTally&) = delete;

    // Readies the tally. `queueLimit` events may wait before they are written on their own
    // (0 or less: every event is written at once). 0 on success; -1 when the "Logs" folder
    // cannot be made or the file cannot be opened for appending (the tally then stays unready).
    int initialize(const wchar_t* address, int queueLimit);

    // Queues one event. 0 when queued; -1 when the tally is not ready (the event is dropped)
    // or writing a full queue failed (the queue is kept for the next flush).
    int AddUserEvent(int kind, int appId, int category, const wchar_t* time, const wchar_t* item, int value1,
                     int value2, const wchar_t* user, int id);

    // Appends every queued event to the file. 0 when all were written (or none waited), -1
    // when not ready or the file could not be written (the events stay queued).
    int FlushUserEventData();

    // Flushes and leaves the tally unready; a later `initialize` readies it again.
    void uninitialize();

    bool isReady() const;
    // The file the events go to (below the application root at `initialize`).
    static std::string logFilePath();

private:
    int flushLocked();

    mutable std::mutex m_lock;
    bool m_ready = false;
    int m_queueLimit = 0;
    std::wstring m_address;
    std::vector<std::string> m_queue;
};

}  // namespace Dv
