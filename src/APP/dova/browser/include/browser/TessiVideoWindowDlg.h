// The video-window bar: six buttons for the small video window (switch, the four
// corners, show or hide the webcam), with tooltips from the language texts.
#pragma once

#include "browser/TessiButtonBarDlg.h"

class CTessiVideoWindowDlg : public CTessiButtonBarDlg {
public:
    static constexpr int IDD = 155;
    static constexpr int kFirstButtonId = 1101;
    static constexpr int kButtons = 6;

    explicit CTessiVideoWindowDlg(CDovaMainWindow* mainDlg, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void loadLanguage();
};
