#include "DovaFileLog/XLogger.h"

#include "DovaFileLog/XLevel.h"

#include <log4cxx/logmanager.h>
#include <log4cxx/spi/location/locationinfo.h>
#include <log4cxx/spi/loggerrepository.h>

// The registration macros must stand at global scope.
using namespace log4cxx;
IMPLEMENT_LOG4CXX_OBJECT(XLogger)
IMPLEMENT_LOG4CXX_OBJECT(XFactory)

namespace log4cxx {

XLogger::XLogger(helpers::Pool& pool, const LogString& name) : Logger(pool, name) {}

XLogger::~XLogger() = default;

LoggerPtr XLogger::getLogger(const std::wstring& name) {
    return LogManager::getLogger(name, XFactory::instance());
}

const LogString& XLogger::fqcn() {
    static const LogString name = LOG4CXX_STR("XLogger.");
    return name;
}

namespace {
// Method name of trace records: the class name as log4cxx shows it. Kept in a
// static because a LocationInfo only points at its texts.
const char* traceMethodName() {
    static const std::string name = std::string(XLogger::fqcn()) + "trace";
    return name.c_str();
}

const bool namesMade = (XLogger::fqcn(), traceMethodName(), true);
}  // namespace

void XLogger::trace(const std::wstring& message, const char* file, int line) const {
    spi::LoggerRepository* repository = getLoggerRepository();
    if (repository && repository->isDisabled(XLevel::TRACE_INT)) return;
    const LevelPtr& level = XLevel::getTrace();
    if (level->isGreaterOrEqual(getEffectiveLevel())) {
        spi::LocationInfo location(file, spi::LocationInfo::calcShortFileName(file), traceMethodName(), line);
        forcedLog(level, message, location);
    }
}

XFactory::XFactory() = default;

LoggerPtr XFactory::makeNewLoggerInstance(helpers::Pool& pool, const LogString& name) const {
    return std::make_shared<XLogger>(pool, name);
}

const spi::LoggerFactoryPtr& XFactory::instance() {
    static const spi::LoggerFactoryPtr factory = std::make_shared<XFactory>();
    return factory;
}

namespace {
const bool factoryMade = (XFactory::instance(), true);
}  // namespace

}  // namespace log4cxx
