#pragma once
// The main program's logging handle: one named log4cxx logger configured from
// a properties file, logging wide messages at six levels.

#include "DovaFileLog/XLogger.h"

#include <string>

class CDovaLog {
public:
    CDovaLog();
    CDovaLog(const CDovaLog& other);
    CDovaLog& operator=(const CDovaLog& other);
    virtual ~CDovaLog();

    // Binds the handle to loggerName (an XLogger) and configures log4cxx from
    // propertiesFile. False only when no XLogger of that name could be had.
    bool Init(const std::wstring& loggerName, const std::wstring& propertiesFile);

    void Trace(const std::wstring& message) const;
    void Debug(const std::wstring& message) const;
    void Info(const std::wstring& message) const;
    void Warn(const std::wstring& message) const;
    void Error(const std::wstring& message) const;
    void Fatal(const std::wstring& message) const;

private:
    log4cxx::XLoggerPtr m_logger;
};
