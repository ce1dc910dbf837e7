// Fetches one address into one file over HTTP, one session per call. The body
// streams into "<destination>.part", renamed over the destination only when the
// whole body of a successful answer arrived, so a failure leaves no partial file.
#pragma once

#include <string>

#include "inet/WinInet.h"

class CHttpDownloader {
public:
    virtual ~CHttpDownloader() = default;

    // 0 when the whole body of an answer below 400 is stored, -100 otherwise
    // (also when the machine reports itself offline).
    int Download(std::wstring source, std::wstring destination);
    int getFile(HINTERNET session, const std::wstring& source, const std::wstring& destination);

private:
    HINTERNET m_session = nullptr;
};
