// GFXTimer: the process-wide stopwatch that paces every view's render loop.
// Its readings come from a dova::Clock so tests can drive the loops with a
// ManualClock; on the system clock it reads a high-resolution steady clock.
#pragma once

#include <mutex>

#include "base/Clock.h"

class GFXTimer {
public:
    // The one stopwatch of the library.
    static GFXTimer& instance();

    // Clock of every stopwatch reading and of the render loops' sleeps; null restores
    // the system clock. Tests only: set it while no render thread runs.
    static void setClock(dova::Clock* clock);
    static dova::Clock& clock();

    // The stopwatch commands of the render loops (all safe from several threads).
    void start();
    void stop();
    double absoluteTime();
    double elapsedTime();

    // State back to the first use: stopped, stop time 0.
    void reset();

private:
    GFXTimer() = default;
    double now() const;

    std::mutex m_mutex;
    bool m_stopped = true;
    double m_stopTime = 0.0;
    double m_lastElapsed = 0.0;
};
