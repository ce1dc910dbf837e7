#pragma once
// A log4cxx logger that can log at XLevel's TRACE, and the factory that makes
// it. Every logger a CDovaLog binds is an XLogger.

#include <log4cxx/logger.h>
#include <log4cxx/spi/loggerfactory.h>

#include <string>

namespace log4cxx {

class XLogger;
using XLoggerPtr = std::shared_ptr<XLogger>;

class XLogger : public Logger {
public:
    DECLARE_ABSTRACT_LOG4CXX_OBJECT(XLogger)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(XLogger)
    LOG4CXX_CAST_ENTRY_CHAIN(Logger)
    END_LOG4CXX_CAST_MAP()

    XLogger(helpers::Pool& pool, const LogString& name);
    ~XLogger() override;

    // The logger of that name from the default repository, made by the single
    // XFactory when the name is new (an existing plain Logger is returned as is).
    static LoggerPtr getLogger(const std::wstring& name);

    // Fully qualified class name of trace records ("XLogger.").
    static const LogString& fqcn();

    // Logs at TRACE unless the repository is disabled for it or the logger's
    // effective level is above it. file must outlive the call's record
    // (a string literal).
    void trace(const std::wstring& message, const char* file, int line) const;
};

class XFactory : public spi::LoggerFactory {
public:
    DECLARE_LOG4CXX_OBJECT(XFactory)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(XFactory)
    LOG4CXX_CAST_ENTRY(spi::LoggerFactory)
    END_LOG4CXX_CAST_MAP()

    XFactory();
    LoggerPtr makeNewLoggerInstance(helpers::Pool& pool, const LogString& name) const override;

    // The one factory of the library.
    static const spi::LoggerFactoryPtr& instance();
};

}  // namespace log4cxx
