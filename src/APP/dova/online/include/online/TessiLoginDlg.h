// The earlier form of the login window (dialog 129): the same fields with visible
// Register and Exit buttons. Only status 1000 is accepted; for 1006 (program too old)
// the server's text is opened when it is one http:// or https:// address. It keeps
// its own attempt and engine-start counters.
#pragma once

#include "online/TessiLoginDlgNewEng.h"

class CTessiLoginDlg : public CTessiLoginDlgNewEng {
public:
    static constexpr int IDD = 129;

    explicit CTessiLoginDlg(CDovaOnlineHost* owner);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnButtonLogin() override;
    void notifyInitEngine(bool runAtOnce) override;

    static dova::online::LoginCounters& counters();
    dova::online::LoginCounters& loginCounters() const override { return counters(); }
    // The registration address opened by "Register" (the get-user-name address by default).
    void setRegisterUrl(const std::wstring& url) { m_sRegisterUrl = url; }

protected:
    void engineReadyClose() override;

private:
    std::wstring m_sRegisterUrl;
};
