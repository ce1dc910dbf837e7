// The part the smiley bar and the video-window bar share: a base row of 35 x 35
// image buttons, each with its tooltip, and the rule that lays a row out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/TessiBarDlg.h"
#include "controls/ImageButton.h"

class CTessiButtonBarDlg : public CTessiBarDlg {
public:
    static constexpr int kButtonSize = 35;
    static constexpr int kBaseSpacing = 5, kBaseTop = 45;
    static constexpr COLORREF kTooltipBackground = 0xBFFFFF;

    struct BarButton {
        std::unique_ptr<CImageButton> button;
        std::wstring tooltip;
    };
    using Row = std::vector<BarButton>;

    CTessiButtonBarDlg(const DialogTemplate* tmpl, CDovaMainWindow* mainDlg, CWnd* parent = nullptr);
    ~CTessiButtonBarDlg() override;

    void OnDestroy() override;

    // The left edges of a row of `count` buttons `width` wide with `spacing` between them: centred
    // when the row is narrower than `clientWidth`, else starting at `spacing`.
    static std::vector<int> rowPositions(int count, int width, int spacing, int clientWidth);

    const Row& baseRow() const { return m_buttons; }
    int buttonCount() const { return static_cast<int>(m_buttons.size()); }

protected:
    // A visible 35 x 35 button; null when it cannot be made.
    static std::unique_ptr<CImageButton> makeButton(CWnd* parent, UINT id, const std::wstring& image);
    static void setTooltip(BarButton& entry, const std::wstring& text);
    // Moves a row's buttons to their places on the row at `top`, keeping size and z-order.
    void layoutRow(Row& row, int spacing, int top);
    static void destroyRow(Row& row);

    Row m_buttons;
};
