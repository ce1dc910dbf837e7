// A bar of the row under the video: "x" (1047) hides it, and on every resize its
// controls follow the bar's edges by their layout flags.
#pragma once

#include "browser/BarLayout.h"
#include "controls/DialogTabCtrl.h"

class CTessiBarDlg : public CTessiSubDlg {
public:
    static constexpr int IDC_CLOSE = 1047;

    CTessiBarDlg(const DialogTemplate* tmpl, CDovaMainWindow* mainDlg, CWnd* parent = nullptr);
    ~CTessiBarDlg() override;

    BOOL create(CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;

    CBarLayout& layout() { return m_layout; }

protected:
    CBarLayout m_layout;

private:
    const DialogTemplate* m_template;
};
