/*
 * Holds the two levels as function-local statics, so the library shares one object for each, and
 * maps numbers and names onto them. The lookups without a default pass TRACE on to the
 * two-argument forms, which do the matching. A match returns the shared object itself, so callers
 * may compare these levels by pointer.
 */
#include "DovaFileLog/XLevel.h"

// The registration macros must stand at global scope.
using namespace log4cxx;
IMPLEMENT_LOG4CXX_LEVEL(XLevel)

namespace log4cxx {

XLevel::XLevel(int level, const LogString& name, int syslogEquivalent)
    : Level(level, name, syslogEquivalent) {}

const LevelPtr& XLevel::getTrace() {
    static const LevelPtr level = std::make_shared<XLevel>(TRACE_INT, LOG4CXX_STR("TRACE"), 7);
    return level;
}

const LevelPtr& XLevel::getLethal() {
    static const LevelPtr level = std::make_shared<XLevel>(LETHAL_INT, LOG4CXX_STR("LETHAL"), 0);
    return level;
}

namespace {
// Both levels exist from library load on, not from first use.
const bool levelsMade = (XLevel::getTrace(), XLevel::getLethal(), true);
}  // namespace

LevelPtr XLevel::toLevel(int val) {
    return toLevel(val, getTrace());
}

LevelPtr XLevel::toLevel(int val, const LevelPtr& defaultLevel) {
    switch (val) {
        case TRACE_INT:
            return getTrace();
        case LETHAL_INT:
            return getLethal();
        default:
            return defaultLevel;
    }
}

LevelPtr XLevel::toLevelLS(const LogString& name) {
    return toLevelLS(name, getTrace());
}

LevelPtr XLevel::toLevelLS(const LogString& name, const LevelPtr& defaultLevel) {
    if (name.empty()) return defaultLevel;
    LogString upper(name);
    for (auto& c : upper) {
        // Folds only ASCII a to z, whatever the locale: 'l' - 'a' + 'A' gives 'L', so "LeThAl"
        // matches LETHAL while digits and other characters stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<logchar>(c - 'a' + 'A');
    }
    if (upper == LOG4CXX_STR("TRACE")) return getTrace();
    if (upper == LOG4CXX_STR("LETHAL")) return getLethal();
    return defaultLevel;
}

}  // namespace log4cxx
