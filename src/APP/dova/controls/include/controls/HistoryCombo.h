// Combo boxes: one that remembers what the user typed (newest first, no
// duplicates, cut at a maximum) in the application profile or an archive, and
// one that can carry a tooltip.
#pragma once

#include <memory>

#include "mfc/CArchive.h"
#include "ui/Afx.h"

class CHistoryCombo : public CComboBox {
    // Creatable by its class name; a combo box made so never sorts.
    DECLARE_DYNCREATE(CHistoryCombo)

public:
    explicit CHistoryCombo(BOOL allowSort = FALSE);
    ~CHistoryCombo() override = default;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Puts the text (blanks at both ends stripped) first and selects it; returns its index (0).
    int AddString(const wchar_t* text);
    // The restored current text; empty (and nothing changes) without a section or prefix.
    CString LoadHistory(const wchar_t* section, const wchar_t* keyPrefix, BOOL saveRestoreLast = TRUE,
                        const wchar_t* lastKey = nullptr);
    void SaveHistory(BOOL addCurrentToHistory = TRUE);
    void Serialize(CArchive& ar) override;

    void SetMaxHistoryItems(int n) { m_maxHistory = n < 0 ? 0 : n; }
    int GetMaxHistoryItems() const { return m_maxHistory; }
    const CString& GetSection() const { return m_section; }

private:
    CString currentKey() const;

    CString m_section;
    CString m_keyPrefix;
    CString m_lastKey;
    BOOL m_saveRestoreLast = TRUE;
    int m_maxHistory = 10;
    BOOL m_allowSort;
};

class CToolTipComboBox : public CComboBox {
public:
    CToolTipComboBox();
    ~CToolTipComboBox() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // The owner creates and fills the tooltip when it wants one.
    CToolTipCtrl& GetToolTip() { return *m_toolTip; }

private:
    std::unique_ptr<CToolTipCtrl> m_toolTip;
};
