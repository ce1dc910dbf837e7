// A browser page holding one child control that fills the page but for its bottom pixel.
#pragma once

#include "controls/DialogTabCtrl.h"

class CTessiSingleChildTabPage : public CTabPageDlg {
public:
    CTessiSingleChildTabPage(const DialogTemplate* tmpl, CWnd* parent = nullptr)
        : CTabPageDlg(tmpl, parent) {}
    void OnSize(UINT type, int cx, int cy) override;
};
