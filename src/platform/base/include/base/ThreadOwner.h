// Owns one worker thread and always joins it: in join() and in its destructor.
// It never detaches, so a worker can't outlive the objects it uses.
#pragma once

#include <functional>
#include <thread>

namespace dova {

class ThreadOwner {
public:
    ThreadOwner() = default;
    explicit ThreadOwner(std::function<void()> body) { start(std::move(body)); }
    ~ThreadOwner() { join(); }
    ThreadOwner(const ThreadOwner&) = delete;
    ThreadOwner& operator=(const ThreadOwner&) = delete;

    // Starts body on a new thread. A thread still owned is joined first.
    // False when the thread could not be created.
    bool start(std::function<void()> body);
    // Waits for the thread to end. Called from the worker itself it does nothing
    // (a thread cannot join itself); the owner joins later.
    void join();
    bool running() const { return m_thread.joinable(); }
    bool isCurrentThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

private:
    std::thread m_thread;
};

}  // namespace dova
