/*
 * Measures time in seconds for the render loop, from an installed clock or else the steady clock.
 * start sets a mark, elapsedTime returns the time since that mark and moves it, and stop freezes
 * the reading.
 */
#include "graphics/GFXTimer.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<dova::Clock*> g_clock{nullptr};

}  // namespace

GFXTimer& GFXTimer::instance() {
    static GFXTimer timer;
    return timer;
}

void GFXTimer::setClock(dova::Clock* clock) {
    g_clock.store(clock);
}

dova::Clock& GFXTimer::clock() {
    dova::Clock* c = g_clock.load();
    return c ? *c : dova::Clock::system();
}

// Takes no lock because its callers here already hold m_mutex. An installed clock's ticks are read
// as milliseconds: 1500 give 1.5.
double GFXTimer::now() const {
    dova::Clock* c = g_clock.load();
    if (c) return c->tickCount() * 0.001;
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void GFXTimer::start() {
    std::lock_guard lk(m_mutex);
    m_stopTime = 0.0;
    m_lastElapsed = now();
    m_stopped = false;
}

void GFXTimer::stop() {
    std::lock_guard lk(m_mutex);
    if (m_stopped) return;
    m_stopTime = m_lastElapsed = now();
    m_stopped = true;
}

double GFXTimer::absoluteTime() {
    std::lock_guard lk(m_mutex);
    return now();
}

double GFXTimer::elapsedTime() {
    std::lock_guard lk(m_mutex);
    // Once stop() has set both times equal the difference is 0.0, a value on which the render loop
    // skips its pass.
    const double t = (m_stopped && m_stopTime != 0.0) ? m_stopTime : now();
    const double elapsed = t - m_lastElapsed;
    m_lastElapsed = t;
    return elapsed;
}

void GFXTimer::reset() {
    std::lock_guard lk(m_mutex);
    m_stopped = true;
    m_stopTime = 0.0;
    m_lastElapsed = 0.0;
}
