#include "eventtally/EventTally.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>

#include "base/Path.h"
#include "base/Unicode.h"

namespace Dv {

namespace {

// One field of a line: UTF-8, with the characters that would split the line escaped.
std::string field(const wchar_t* text) {
    const std::string utf8 = text ? dova::wideToUtf8(text) : std::string();
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

EventTally::EventTally() = default;

EventTally::~EventTally() {
    std::lock_guard hold(m_lock);
    if (m_ready) flushLocked();
}

std::string EventTally::logFilePath() {
    return dova::joinPath(dova::joinPath(dova::appRoot(), "Logs"), "usage-events.txt");
}

int EventTally::initialize(const wchar_t* address, int queueLimit) {
    std::lock_guard hold(m_lock);
    const std::string path = logFilePath();
    if (!dova::createDirectories(dova::folderOf(path))) return -1;
    ::chmod(dova::folderOf(path).c_str(), 0700);
    // The events name the user: the file is readable by the user only (appends keep the mode).
    if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // Opening for appending proves the file can take the events before anyone relies on it.
    std::FILE* f = dova::openFile(path, "ab");
    if (!f) return -1;
    std::fclose(f);
    m_address = address ? address : L"";
    m_queueLimit = queueLimit;
    m_ready = true;
    return 0;
}

int EventTally::AddUserEvent(int kind, int appId, int category, const wchar_t* time, const wchar_t* item,
                             int value1, int value2, const wchar_t* user, int id) {
    std::string line = std::to_string(kind) + '\t' + std::to_string(appId) + '\t' + std::to_string(category) +
                       '\t' + field(time) + '\t' + field(item) + '\t' + std::to_string(value1) + '\t' +
                       std::to_string(value2) + '\t' + field(user) + '\t' + std::to_string(id) + "\r\n";
    std::lock_guard hold(m_lock);
    if (!m_ready) return -1;
    m_queue.push_back(std::move(line));
    if (static_cast<long long>(m_queue.size()) >= static_cast<long long>(m_queueLimit)) return flushLocked();
    return 0;
}

int EventTally::FlushUserEventData() {
    std::lock_guard hold(m_lock);
    if (!m_ready) return -1;
    return flushLocked();
}

void EventTally::uninitialize() {
    std::lock_guard hold(m_lock);
    if (!m_ready) return;
    flushLocked();
    m_ready = false;
}

bool EventTally::isReady() const {
    std::lock_guard hold(m_lock);
    return m_ready;
}

int EventTally::flushLocked() {
    if (m_queue.empty()) return 0;
    std::string block;
    for (const std::string& line : m_queue) block += line;
    const std::string path = logFilePath();
    const std::int64_t before = dova::fileExists(path) ? dova::fileSize(path) : 0;
    std::FILE* f = dova::openFile(path, "ab");
    if (!f) return -1;
    const bool written = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        // Cut a partly written block off again, so the retry of the next flush does not
        // leave half a line or a line twice; the events stay queued.
        std::error_code ec;
        if (before >= 0) std::filesystem::resize_file(dova::resolvePath(path), std::uintmax_t(before), ec);
        return -1;
    }
    m_queue.clear();
    return 0;
}

}  // namespace Dv
