/*
 * Shows a small bar with a mute box, a voice effect list and a monitor box. OnInitDialog puts a
 * single entry in the list, and OnCommand logs and consumes the notifications of these three
 * controls. Everything else, the close button included, goes to CTessiBarDlg.
 */
#include "browser/TessiSoundEffectDlg.h"

#include "shell/Log.h"

namespace {

using D = CTessiSoundEffectDlg;

const DialogTemplate& soundBarTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.cx = 300;
        d.cy = 40;
        d.style = WS_CHILD;
        d.items = {
            {L"Button", L"Mute All", D::IDC_CHECK_MUTEVOICE, 6, 10, 80, 18, BS_AUTOCHECKBOX | WS_TABSTOP},
            {L"ComboBox", L"", D::IDC_COMBO_VOICE_CHANGER, 92, 8, 110, 120, CBS_DROPDOWNLIST | WS_TABSTOP},
            {L"Button", L"Voice On/Off", D::IDC_CHECK_MONITOR, 208, 10, 70, 18, BS_AUTOCHECKBOX | WS_TABSTOP},
            {L"Button", L"x", D::IDC_CLOSE, 280, 2, 16, 16, 0},
        };
        return d;
    }();
    return t;
}

}  // namespace

CTessiSoundEffectDlg::CTessiSoundEffectDlg(CDovaMainWindow* mainDlg, CWnd* parent)
    : CTessiBarDlg(&soundBarTemplate(), mainDlg, parent) {}

BOOL CTessiSoundEffectDlg::OnInitDialog() {
    CTessiBarDlg::OnInitDialog();
    // CB_SETCURSEL must follow CB_ADDSTRING, because index 0 does not exist until the string has
    // been added.
    if (CWnd* combo = GetDlgItem(IDC_COMBO_VOICE_CHANGER)) {
        combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"No effect"));
        combo->SendMessage(CB_SETCURSEL, 0);
    }
    return TRUE;
}

// Returning TRUE marks a notification as handled, so the base class does not see it.
BOOL CTessiSoundEffectDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == IDC_CHECK_MUTEVOICE && code == BN_CLICKED) {
        logTrace("[Event] CTessiSoundEffectDlg::OnCheckMutevoice");
        return TRUE;
    }
    if (id == IDC_COMBO_VOICE_CHANGER && code == CBN_SELCHANGE) {
        logTrace("[Event] CTessiSoundEffectDlg::OnSelchangeComboVoiceChanger");
        return TRUE;
    }
    if (id == IDC_CHECK_MONITOR && code == BN_CLICKED) {
        logTrace("[Event] CTessiSoundEffectDlg::OnCheckMonitor");
        return TRUE;
    }
    return CTessiBarDlg::OnCommand(wParam, lParam);
}

// Swallows kAnsweredMessage with a result of 0 before the base class can act on it. The caller may
// pass a null result.
BOOL CTessiSoundEffectDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == kAnsweredMessage) {
        if (result) *result = 0;
        return TRUE;
    }
    return CTessiBarDlg::OnWndMsg(message, wParam, lParam, result);
}
