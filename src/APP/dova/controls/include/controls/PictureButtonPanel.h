// A small popup holding a column or a row of picture buttons. It opens at a
// screen point, hides itself shortly after it loses activation and reports a
// click on one of its buttons by index through OnButtonClicked.
#pragma once

#include <algorithm>
#include <vector>

#include "controls/PictureButton.h"
#include "ui/Afx.h"

class CPictureButtonPanel : public CDialog {
public:
    enum { kHideTimer = 100, kHideDelayMs = 100 };

    CPictureButtonPanel() = default;
    ~CPictureButtonPanel() override;

    // 0, or E_FAIL when the window cannot be created.
    HRESULT Create(CWnd* parent);
    // 0 column, 1 row; any other value lays out nothing.
    void SetLayoutMode(int mode) { layoutMode = mode; }
    int GetLayoutMode() const { return layoutMode; }
    // Creates a button of the given size with the five state images and appends it.
    HRESULT AddButton(int width, int height, const wchar_t* normal, const wchar_t* disabled,
                      const wchar_t* hover, const wchar_t* press, const wchar_t* focus);
    // Takes ownership; 87 for a null button.
    HRESULT AppendButton(CPictureButton* button);
    void RemoveAllButtons();
    int GetButtonCount() const { return static_cast<int>(buttons.size()); }
    CPictureButton* GetButton(int index) const;

    // Content size in pixels for the current layout.
    int GetPanelWidth() const;
    int GetPanelHeight() const;
    // Sizes, shows and lays out the panel at a screen point; the result of Layout.
    HRESULT ShowAt(int x, int y);
    // The panel's size as ShowAt gives it, with its border.
    CSize GetWindowSize() const;
    // Where a panel of that size opens for a button (screen rectangles): at the button's left,
    // below the button, else above it, where it then lies within the button's window; else
    // below or above where it lies within the work area; moved in from the work area's edges.
    static CPoint PlaceFor(const CRect& button, const CRect& window, const CRect& workArea, CSize panel);
    // 0, or E_FAIL for a layout mode other than column and row.
    HRESULT Layout();

    virtual int OnButtonClicked(int index);

    BOOL OnInitDialog() override;
    // Escape neither closes nor hides the panel.
    void OnCancel() override {}
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
    void OnTimer(UINT_PTR id) override;

    int shownCount() const { return std::min(static_cast<int>(buttons.size()), maxShown); }
    void killHideTimer();

    int layoutMode = 0;
    std::vector<CPictureButton*> buttons;
    int maxShown = 5;
};
