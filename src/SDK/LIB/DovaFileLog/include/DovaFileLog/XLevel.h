#pragma once
// Levels of our own around log4cxx's standard set: TRACE just below DEBUG and
// LETHAL just above FATAL. Registered with log4cxx under the class name
// "XLevel", so a properties file can say "TRACE#XLevel" or "LETHAL#XLevel".

#include <log4cxx/level.h>

namespace log4cxx {

class XLevel : public Level {
    DECLARE_LOG4CXX_LEVEL(XLevel)

public:
    enum { TRACE_INT = 9999, LETHAL_INT = 50001 };

    XLevel(int level, const LogString& name, int syslogEquivalent);

    // The two levels; made once when the library loads.
    static const LevelPtr& getTrace();
    static const LevelPtr& getLethal();

    // Number -> level: 9999 TRACE, 50001 LETHAL, anything else the default
    // (TRACE when none is given).
    static LevelPtr toLevel(int val);
    static LevelPtr toLevel(int val, const LevelPtr& defaultLevel);
    // Name -> level, case-insensitive: "TRACE", "LETHAL"; empty or any other
    // name gives the default (TRACE when none is given).
    static LevelPtr toLevelLS(const LogString& name);
    static LevelPtr toLevelLS(const LogString& name, const LevelPtr& defaultLevel);

    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(XLevel)
    LOG4CXX_CAST_ENTRY_CHAIN(Level)
    END_LOG4CXX_CAST_MAP()
};

}  // namespace log4cxx
