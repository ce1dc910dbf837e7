#include "DovaFileLog/DovaLog.h"

#include "DovaFileLog/XLevel.h"

#include <log4cxx/file.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/spi/location/locationinfo.h>

using log4cxx::spi::LocationInfo;

// Every record carries this file and the line of its level's call below,
// whoever called. The path is the source tree's, not the build machine's.
namespace {
const char kThisFile[] = "src/SDK/LIB/DovaFileLog/src/DovaLog.cpp";
const char kThisShortFile[] = "DovaLog.cpp";
}  // namespace

#define DOVA_LOG_HERE LocationInfo(kThisFile, kThisShortFile, __PRETTY_FUNCTION__, __LINE__)

CDovaLog::CDovaLog() = default;

CDovaLog::CDovaLog(const CDovaLog& other) = default;

CDovaLog& CDovaLog::operator=(const CDovaLog& other) {
    if (this != &other && m_logger != other.m_logger) m_logger = other.m_logger;
    return *this;
}

CDovaLog::~CDovaLog() = default;

bool CDovaLog::Init(const std::wstring& loggerName, const std::wstring& propertiesFile) {
    // A logger of that name that exists already as a plain Logger gives null.
    m_logger = log4cxx::cast<log4cxx::XLogger>(log4cxx::XLogger::getLogger(loggerName));
    // Configured on every call, after the logger is taken, so the file's entry
    // for this name applies to the XLogger.
    log4cxx::PropertyConfigurator::configure(log4cxx::File(propertiesFile));
    return m_logger != nullptr;
}

void CDovaLog::Trace(const std::wstring& message) const {
    if (!m_logger || !m_logger->isEnabledFor(log4cxx::XLevel::getTrace())) return;
    m_logger->trace(message, kThisFile, __LINE__);
}

void CDovaLog::Debug(const std::wstring& message) const {
    if (!m_logger || !m_logger->isDebugEnabled()) return;
    m_logger->forcedLog(log4cxx::Level::getDebug(), message, DOVA_LOG_HERE);
}

void CDovaLog::Info(const std::wstring& message) const {
    if (!m_logger || !m_logger->isInfoEnabled()) return;
    m_logger->forcedLog(log4cxx::Level::getInfo(), message, DOVA_LOG_HERE);
}

void CDovaLog::Warn(const std::wstring& message) const {
    if (!m_logger || !m_logger->isWarnEnabled()) return;
    m_logger->forcedLog(log4cxx::Level::getWarn(), message, DOVA_LOG_HERE);
}

void CDovaLog::Error(const std::wstring& message) const {
    if (!m_logger || !m_logger->isErrorEnabled()) return;
    m_logger->forcedLog(log4cxx::Level::getError(), message, DOVA_LOG_HERE);
}

void CDovaLog::Fatal(const std::wstring& message) const {
    if (!m_logger || !m_logger->isFatalEnabled()) return;
    m_logger->forcedLog(log4cxx::Level::getFatal(), message, DOVA_LOG_HERE);
}
