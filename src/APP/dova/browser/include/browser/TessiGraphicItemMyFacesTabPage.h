// The browser page that lists the user's photo-built faces in an item grid
// with their thumbnails and applies a face when it is double-clicked.
#pragma once

#include <memory>
#include <string>

#include "controls/ArrayCtrl.h"
#include "controls/DialogTabCtrl.h"

class CFaceHost;

class CTessiGraphicItemMyFacesTabPage : public CTabPageDlg {
public:
    static constexpr int IDD = 148;
    static constexpr int IDC_BUTTON_CREATEMYFACE = 1040;
    static constexpr int IDC_FACE_GRID = 3002;
    static constexpr int kItemWidth = 140, kItemHeight = 110;

    CTessiGraphicItemMyFacesTabPage(CFaceHost* host, CWnd* parent = nullptr);
    ~CTessiGraphicItemMyFacesTabPage() override;

    BOOL create();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

    void RefreshFaces();
    void ApplyFace(const std::wstring& faceId);

    CArrayCtrl* GetFaceGrid() const { return m_faceGrid.get(); }
    // The face id shown by grid item `index` (empty when none).
    std::wstring GetFaceId(int index) const;

private:
    void fixButtonsPosition();
    void drawItem(ArrayCtrlNotify& n);

    CFaceHost* m_pHost;
    std::unique_ptr<CArrayCtrl> m_faceGrid;
};
