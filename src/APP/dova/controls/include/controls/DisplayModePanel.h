// The popup of the display modes: it offers the three modes that are not
// current, in display-mode order, and switches the main window to the one clicked.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/DovaMainWindow.h"
#include "controls/PictureButtonPanel.h"

struct DisplayModeEntry {
    std::array<std::wstring, 5> paths;  // normal, disabled, hover, press, focus
    int mode = 0;
    int current = 0;
    int enabled = 1;
};

class CDisplayModePanel : public CPictureButtonPanel {
public:
    enum { kModeCount = 4 };

    // Call after Create. 87 for a null owner, 14 when an entry cannot be made,
    // E_FAIL when a button cannot be created, else 0.
    HRESULT Init(CDovaMainWindow* owner);
    // Selects the index-th non-current mode; an index past them changes nothing.
    int OnButtonClicked(int index) override;
    // Modes outside 0 to 3 change nothing.
    void SetCurrentMode(int mode);
    void EnableMode(int mode, BOOL enabled);
    // The buttons show it at the next UpdateButtons.
    void EnableAllModes();
    void UpdateButtons();
    void ApplyModeToButton(CPictureButton* button, const DisplayModeEntry* entry);

    const DisplayModeEntry* GetEntry(int mode) const;
    const DisplayModeEntry* GetCurrentEntry() const { return currentEntry; }

private:
    static bool validMode(int mode) { return mode >= 0 && mode < static_cast<int>(kModeCount); }

    CDovaMainWindow* owner = nullptr;
    std::vector<std::unique_ptr<DisplayModeEntry>> modes;
    DisplayModeEntry* currentEntry = nullptr;
};
