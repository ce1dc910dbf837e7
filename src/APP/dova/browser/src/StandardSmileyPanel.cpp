/*
 * Fills a picture-button panel with the standard smileys of the host's collections and starts the
 * one whose button is clicked. setMainDlg must supply the host before LoadStandardSmiley, which
 * rebuilds buttons and lists from scratch on each call. m_buttonSmileys holds pointers taken from
 * m_smileyList, so the two are emptied together.
 */
#include "browser/StandardSmileyPanel.h"

#include "base/Unicode.h"
#include "markup/PXML.h"
#include "shell/Log.h"

namespace {

bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // Equal only when both texts end here: "STANDARD" against "Standards" stops at the final s and
    // gives false.
    return *a == *b;
}

}  // namespace

CStandardSmileyPanel::~CStandardSmileyPanel() {
    PXML::removeAllOfList(&m_smileyList);
    m_buttonSmileys.clear();
}

int CStandardSmileyPanel::setMainDlg(CSmileyPanelHost* mainDlg) {
    // A null host is refused and the earlier one stays in use.
    if (!mainDlg) return ERROR_INVALID_PARAMETER;
    m_mainDlg = mainDlg;
    return 0;
}

// Puts the tag before the extension: "faces/smile.png" with "Hove" becomes "faces/smileHove.png".
// Without a dot in the file name, as in "a.b/smile", the result is empty.
std::string CStandardSmileyPanel::taggedImagePath(const std::string& path, const char* tag) {
    // Only a dot of the file name counts: a dotted folder name must not be changed.
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(0, dot) + tag + path.substr(dot);
}

HRESULT CStandardSmileyPanel::LoadStandardSmiley() {
    if (!m_mainDlg) return E_FAIL;
    logTrace("[CStandardSmileyPanel::LoadStandardSmiley] enter");
    RemoveAllButtons();
    m_buttonSmileys.clear();
    // Emptied first: with no collections left the query would keep the old entries.
    PXML::removeAllOfList(&m_smileyList);
    PXML::getSmileyList(m_mainDlg->getSmileysList(), &m_smileyList, "", "", "");
    logTrace("[CStandardSmileyPanel::LoadStandardSmiley] SmileyCount= %d",
             static_cast<int>(m_smileyList.GetSize()));
    int count = 0;
    for (INT_PTR i = 0; i < m_smileyList.GetSize(); ++i) {
        PSmileys::PSmiley* smiley = m_smileyList[i];
        if (!smiley) continue;
        const CStringA group = smiley->getGroup();
        logTrace(
            "[CStandardSmileyPanel::LoadStandardSmiley] SmileyGroup= "
            "%s,SMILEYS_SMILEY_GROUP_STANDARD=STANDARD",
            group.GetString());
        if (!equalsNoCase(group.GetString(), "STANDARD")) continue;
        const CStringA name = smiley->getName();
        logTrace("[CStandardSmileyPanel::LoadStandardSmiley] SmileyName= %s,DEFAULT_SMILEY=DefaultSmiley",
                 name.GetString());
        // The smiley named DefaultSmiley gets no button and does not use up a place in the limit
        // below.
        if (equalsNoCase(name.GetString(), "DefaultSmiley")) continue;

        const std::string thumbnail = m_mainDlg->getSmileyThumbnailPath(smiley);
        const std::string hover = taggedImagePath(thumbnail, "Hove");
        const std::string down = taggedImagePath(thumbnail, "Down");
        logTrace("[CStandardSmileyPanel::LoadStandardSmiley] strThumbnailPath= %s,strThumbnailPathHove=%s",
                 thumbnail.c_str(), hover.c_str());
        const std::wstring t = dova::utf8ToWide(thumbnail), h = dova::utf8ToWide(hover),
                           d = dova::utf8ToWide(down);
        // A smiley is stored only when its button was added. This keeps the positions in
        // m_buttonSmileys in step with the buttons, which OnButtonClicked relies on when it uses
        // the index; storing a failed one would make later buttons start the wrong smiley.
        if (AddButton(34, 34, t.c_str(), t.c_str(), h.c_str(), d.c_str(), t.c_str()) == S_OK)
            m_buttonSmileys.push_back(smiley);
        else
            logTrace(
                "[CStandardSmileyPanel::LoadStandardSmiley] insert picture button failed. "
                "strThumbnailPath= %s,strThumbnailPathHove=%s",
                thumbnail.c_str(), hover.c_str());
        ++count;  // a failed insertion counts too
        logTrace("[CStandardSmileyPanel::LoadStandardSmiley] iCurrentStandardSmileyCount = %d", count);
        if (count >= kMaxStandardSmileys) {
            logTrace("[CStandardSmileyPanel::LoadStandardSmiley] iCurrentStandardSmileyCount = %d, break",
                     count);
            break;
        }
    }
    return S_OK;
}

// An index outside the list, or a panel without a host, is ignored, and the answer is 0 either
// way.
int CStandardSmileyPanel::OnButtonClicked(int index) {
    if (m_mainDlg && index >= 0 && index < static_cast<int>(m_buttonSmileys.size()))
        m_mainDlg->startSmiley(m_buttonSmileys[index]);
    return 0;
}
