/*
 * Keeps a table of display modes with one current entry and offers the other modes on three
 * picture buttons. Init must run first: it fills the table from the skin sections and creates the
 * buttons. A click or SetCurrentMode moves the current mark, then UpdateButtons deals the
 * remaining modes out to the buttons again in table order. Only a click also tells the owner
 * window to switch.
 */
#include "controls/DisplayModePanel.h"

#include <new>

namespace {
const wchar_t* const kSections[CDisplayModePanel::kModeCount] = {
    L"Dova_DisplayModePanel_Avatar", L"Dova_DisplayModePanel_Bighead", L"Dova_DisplayModePanel_Accessory",
    L"Dova_DisplayModePanel_Video"};
}  // namespace

HRESULT CDisplayModePanel::Init(CDovaMainWindow* mainWindow) {
    if (!mainWindow) return ERROR_INVALID_PARAMETER;
    owner = mainWindow;
    modes.clear();
    // currentEntry points into an entry owned by modes, so it is reset together with the table.
    currentEntry = nullptr;
    for (int m = 0; m < kModeCount; ++m) {
        std::unique_ptr<DisplayModeEntry> e(new (std::nothrow) DisplayModeEntry);
        if (!e) return ERROR_OUTOFMEMORY;
        e->paths = readSkinSection(kSections[m]);
        e->mode = m;
        e->current = m == 0 ? 1 : 0;
        e->enabled = 1;
        modes.push_back(std::move(e));
    }
    for (UINT id = 0; id < 3; ++id) {
        CPictureButton* b = CPictureButton::CreateButton(CRect(0, 0, 50, 50), id, this);
        if (!b) return E_FAIL;
        AppendButton(b);
    }
    // Mode 0 starts as current and gets no button, so button 0 shows mode 1 and button 2 shows
    // mode 3.
    currentEntry = modes[0].get();
    for (int m = 1; m < kModeCount; ++m)
        ApplyModeToButton(GetButton(m - 1), modes[static_cast<size_t>(m)].get());
    return S_OK;
}

const DisplayModeEntry* CDisplayModePanel::GetEntry(int mode) const {
    return validMode(mode) && static_cast<size_t>(mode) < modes.size()
               ? modes[static_cast<size_t>(mode)].get()
               : nullptr;
}

// The index counts non-current modes, in the order UpdateButtons uses. With mode 1 current,
// buttons 0, 1 and 2 stand for modes 0, 2 and 3, so index 1 picks mode 2. An index without a match
// returns 0 and changes nothing.
int CDisplayModePanel::OnButtonClicked(int index) {
    DisplayModeEntry* chosen = nullptr;
    int n = 0;
    for (auto& e : modes) {
        if (e->current) continue;
        if (n++ == index) {
            chosen = e.get();
            break;
        }
    }
    if (!chosen) return 0;
    if (currentEntry) currentEntry->current = 0;
    chosen->current = 1;
    currentEntry = chosen;
    UpdateButtons();
    return owner ? owner->SwitchDisplayMode(chosen->mode, TRUE) : E_FAIL;
}

void CDisplayModePanel::SetCurrentMode(int mode) {
    if (!validMode(mode) || static_cast<size_t>(mode) >= modes.size()) return;
    for (auto& e : modes) e->current = 0;
    currentEntry = modes[static_cast<size_t>(mode)].get();
    currentEntry->current = 1;
    UpdateButtons();
}

void CDisplayModePanel::EnableMode(int mode, BOOL enabled) {
    if (!validMode(mode) || static_cast<size_t>(mode) >= modes.size()) return;
    modes[static_cast<size_t>(mode)]->enabled = enabled ? 1 : 0;
    UpdateButtons();
}

void CDisplayModePanel::EnableAllModes() {
    for (auto& e : modes) e->enabled = 1;
}

void CDisplayModePanel::UpdateButtons() {
    int next = 0;
    for (auto& e : modes) {
        if (e->current) continue;
        CPictureButton* b = GetButton(next++);
        if (!b) break;
        ApplyModeToButton(b, e.get());
        b->EnableWindow(e->enabled ? TRUE : FALSE);
    }
}

void CDisplayModePanel::ApplyModeToButton(CPictureButton* button, const DisplayModeEntry* entry) {
    if (!button || !entry) return;
    const auto& p = entry->paths;
    button->SetImages(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str());
    button->LoadImageAndResize(p[3].c_str());
}
