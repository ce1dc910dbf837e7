/*
 * Owns one thread: start joins an earlier run first and returns false if launching throws
 * system_error, while join skips calls from that thread.
 */
#include "base/ThreadOwner.h"

#include <system_error>

namespace dova {

bool ThreadOwner::start(std::function<void()> body) {
    join();
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ThreadOwner::join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

}  // namespace dova
