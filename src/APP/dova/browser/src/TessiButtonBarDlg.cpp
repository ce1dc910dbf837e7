/*
 * Builds, centres and destroys rows of image buttons for the bars derived from it. A row owns its
 * entries until destroyRow, which runs when the window is destroyed and again in the destructor;
 * the second run finds the row empty.
 */
#include "browser/TessiButtonBarDlg.h"

CTessiButtonBarDlg::CTessiButtonBarDlg(const DialogTemplate* tmpl, CDovaMainWindow* mainDlg, CWnd* parent)
    : CTessiBarDlg(tmpl, mainDlg, parent) {}

CTessiButtonBarDlg::~CTessiButtonBarDlg() {
    // Done here while this class's OnDestroy and m_buttons still exist; in the base destructor
    // they would be gone.
    if (m_hWnd) DestroyWindow();
    destroyRow(m_buttons);
}

void CTessiButtonBarDlg::OnDestroy() {
    CTessiBarDlg::OnDestroy();
    destroyRow(m_buttons);
}

std::vector<int> CTessiButtonBarDlg::rowPositions(int count, int width, int spacing, int clientWidth) {
    std::vector<int> lefts;
    if (count <= 0) return lefts;
    const int rowWidth = count * (width + spacing) - spacing;
    // Three buttons of 32 with spacing 2 make a row of 100. In a client width of 200 they start at
    // 50, 84 and 118; in a width of 80 the row starts at 2 and runs past the right edge.
    int x = rowWidth < clientWidth ? (clientWidth - rowWidth) / 2 : spacing;
    for (int i = 0; i < count; ++i, x += width + spacing) lefts.push_back(x);
    return lefts;
}

std::unique_ptr<CImageButton> CTessiButtonBarDlg::makeButton(CWnd* parent, UINT id,
                                                             const std::wstring& image) {
    auto button = std::make_unique<CImageButton>();
    if (!button->Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, kButtonSize, kButtonSize),
                        parent, id))
        return nullptr;
    button->LoadImages(image.c_str(), image.c_str(), 0xFFFFFF);
    button->SetFlat(TRUE);
    return button;
}

void CTessiButtonBarDlg::setTooltip(BarButton& entry, const std::wstring& text) {
    entry.tooltip = text;
    if (entry.button) entry.button->SetToolTip(text.c_str(), kTooltipBackground, 0);
}

void CTessiButtonBarDlg::layoutRow(Row& row, int spacing, int top) {
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    const std::vector<int> lefts =
        rowPositions(static_cast<int>(row.size()), kButtonSize, spacing, client.Width());
    // An entry without a button keeps its place, as the positions are counted from the whole row.
    for (size_t i = 0; i < row.size(); ++i)
        if (row[i].button && row[i].button->GetSafeHwnd())
            row[i].button->SetWindowPos(nullptr, lefts[i], top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CTessiButtonBarDlg::destroyRow(Row& row) {
    // Windows are destroyed before clear drops the entries that refer to them.
    for (BarButton& entry : row)
        if (entry.button && entry.button->GetSafeHwnd()) entry.button->DestroyWindow();
    row.clear();
}
