// The sound-effect bar: mute, voice monitor and a voice-changer list that offers
// only "No effect"; its handlers only log.
#pragma once

#include "browser/TessiBarDlg.h"

class CTessiSoundEffectDlg : public CTessiBarDlg {
public:
    static constexpr int IDD = 153;
    enum : int { IDC_COMBO_VOICE_CHANGER = 1024, IDC_CHECK_MONITOR = 1049, IDC_CHECK_MUTEVOICE = 1050 };
    // A framework message this bar answers with 0.
    static constexpr UINT kAnsweredMessage = 0x3D1;

    explicit CTessiSoundEffectDlg(CDovaMainWindow* mainDlg, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
