// A list control with one tooltip text per cell, and the thumbnail list built
// on it: image files as thumbnails with captions, "NO THUMBNAIL" pictures for
// files that do not load, and progress bars in a second column.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Afx.h"

class CToolTipListCtrl : public CListCtrl {
public:
    CToolTipListCtrl() = default;
    ~CToolTipListCtrl() override;

    // The cell tooltips: a tooltip of the whole list whose text follows the cell under the mouse.
    BOOL EnableCellToolTips();
    virtual BOOL DeleteAllItems();
    virtual BOOL DeleteItem(int row);
    virtual void DeleteAllToolTips() { m_tipTexts.clear(); }
    virtual BOOL SetItemToolTipText(int row, int column, const wchar_t* text);
    virtual CString GetItemToolTipText(int row, int column) const;
    virtual BOOL OnToolNeedText(UINT id, NMHDR* hdr, LRESULT* result);

    // The tool id of the cell under the point (column + 100 x row), or -1.
    int OnToolHitTest(CPoint p, TTTOOLINFOW* info) const override;
    // The longest tooltip text shown (characters).
    static constexpr size_t kTipTextMax = 80;
    CToolTipCtrl* GetToolTip() const { return m_toolTip.get(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    std::map<std::wstring, std::wstring> m_tipTexts;
    UINT m_hitMask = LVHT_ONITEMICON | LVHT_ONITEMLABEL;

private:
    std::unique_ptr<CToolTipCtrl> m_toolTip;
    std::wstring m_tipShown;  // the tooltip shows from this buffer, never from its fixed field
    int m_lastToolId = -1;
};

class CThumbnailListCtrl : public CToolTipListCtrl {
public:
    CThumbnailListCtrl();
    ~CThumbnailListCtrl() override;

    // captions and second-column texts may be null. Always 1.
    BOOL FillThumbnails(const std::vector<CString>& fileNames, const std::vector<CString>* captions,
                        const std::vector<CString>* secondColumn, int thumbWidth, int thumbHeight);
    void Clear();

    // Progress (0 to 100) shown as a bar in the item's second-column cell.
    void SetItemProgress(int item, float progress);
    void ClearProgress() { m_progressItems.clear(); }
    int GetLastChangedItem() const { return m_lastChangedItem; }
    int GetProgressBarCount() const { return static_cast<int>(m_progressBars.size()); }
    CImageList& GetImageList() { return m_imageList; }

    static constexpr UINT kFirstProgressId = 1034;

protected:
    void OnPaint() override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    HBITMAP thumbnailOf(const CString& path, int width, int height);

    CImageList m_imageList;
    std::vector<CString> m_fileNames, m_captions;
    std::vector<std::pair<int, float>> m_progressItems;
    std::vector<std::unique_ptr<CProgressCtrl>> m_progressBars;
    HCURSOR m_hotCursor;
    int m_lastChangedItem = -1;
    bool m_secondColumn = false;
};
