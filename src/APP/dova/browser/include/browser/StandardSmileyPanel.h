// The popup panel of the main window's smiley button: one thumbnail button for each of the
// first five standard smileys; a click starts that smiley on the current view.
#pragma once

#include <string>
#include <vector>

#include "controls/PictureButtonPanel.h"
#include "markup/PSmileys.h"
#include "mfc/CArray.h"

// What the panel asks of the main window and its manager. CDovaDlg implements it; tests pass a fake.
class CSmileyPanelHost {
public:
    virtual ~CSmileyPanelHost() = default;
    // The manager's smiley collections.
    virtual CArray<PSmileys*, PSmileys*>* getSmileysList() = 0;
    // The thumbnail image of a smiley (UTF-8 path).
    virtual std::string getSmileyThumbnailPath(PSmileys::PSmiley* smiley) = 0;
    virtual bool startSmiley(PSmileys::PSmiley* smiley) = 0;
};

class CStandardSmileyPanel : public CPictureButtonPanel {
public:
    static constexpr int kMaxStandardSmileys = 5;

    CStandardSmileyPanel() = default;
    ~CStandardSmileyPanel() override;

    // 87 for a null pointer, else 0.
    int setMainDlg(CSmileyPanelHost* mainDlg);
    // E_FAIL without a main window, else S_OK.
    HRESULT LoadStandardSmiley();
    int OnButtonClicked(int index) override;

    // The image path with `tag` put before the file name's extension; empty when the file name has none.
    static std::string taggedImagePath(const std::string& path, const char* tag);
    // The smiley each button was made for, in button order.
    const std::vector<PSmileys::PSmiley*>& buttonSmileys() const { return m_buttonSmileys; }

private:
    CSmileyPanelHost* m_mainDlg = nullptr;
    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*> m_smileyList;
    std::vector<PSmileys::PSmiley*> m_buttonSmileys;
};
