// The open/save dialog: folders first in brackets, then the files the chosen type
// shows; a typed name (relative or absolute, a folder or a pattern) and Enter accept.
#include "FileChooser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cwctype>

#include "base/Path.h"
#include "base/Unicode.h"

namespace dova::ui::detail {

namespace {

// Runs a modal file dialog and turns what the user types or picks into one full path.
// runFileChooser settles the folder and title, shows the dialog, and after an OK hands out the
// path and remembers its folder under a mutex. Inside the dialog, m_folder with either the typed
// pattern or the selected type decides what fill() lists, and m_entries matches the list box row
// for row, so a selected index finds its entry. OnOK sorts typed text into pattern, folder or
// file, and a file has to pass the checks the request's flags ask for before the dialog ends. Text
// is wide towards the controls and UTF-8 towards the path helpers.
enum {
    IDC_FOLDER = 1101,
    IDC_UP,
    IDC_FILES,
    IDC_NAME,
    IDC_TYPE,
    IDC_FOLDER_LABEL,
    IDC_NAME_LABEL,
    IDC_TYPE_LABEL
};

std::wstring trim(const std::wstring& s) {
    size_t a = s.find_first_not_of(L" \t"), b = s.find_last_not_of(L" \t");
    // For blank text both searches give npos, so it must be caught before substr. For "  ab " a is
    // 2 and b is 3, a length of 2.
    return a == std::wstring::npos ? std::wstring() : s.substr(a, b - a + 1);
}

std::vector<std::wstring> splitPatterns(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::wstring cur;
    // The added semicolon closes the last pattern, and runs of separators leave no empty ones:
    // "*.mpg; *.avi" gives two. A pattern therefore cannot hold a space.
    for (wchar_t c : text + L";") {
        if (c == L';' || c == L',' || c == L' ') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

std::wstring toSlashes(const std::wstring& p) {
    std::wstring s = p;
    std::replace(s.begin(), s.end(), L'\\', L'/');
    return s;
}

// The extension a type gives a name, its first pattern's ("mpg" for "*.mpg"); empty for any file.
std::wstring typeExtension(const FileFilter& f) {
    if (f.patterns.empty() || f.patterns[0].rfind(L"*.", 0) != 0) return {};
    const std::wstring ext = f.patterns[0].substr(2);
    // An extension that is itself a pattern or has a further dot is refused: "*.*", "*.jp?" and
    // "*.tar.gz" all give an empty one.
    return ext.empty() || ext.find_first_of(L"*?.") != std::wstring::npos ? std::wstring() : ext;
}

// Catch-all patterns are passed over, since they would make any name belong to an "all files" type
// and hide the type that really names its extension.
bool matchesType(const FileFilter& f, const std::wstring& name) {
    for (const auto& p : f.patterns)
        if (p != L"*.*" && p != L"*" && dova::wildcardMatch(dova::wideToUtf8(p), dova::wideToUtf8(name)))
            return true;
    return false;
}

const DialogTemplate& chooserTemplate() {
    // The dialog is given this template's address, so it has to outlive the call; being static, it
    // does.
    static const DialogTemplate t{
        L"",
        470,
        330,
        WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            {L"Static", L"Look in:", IDC_FOLDER_LABEL, 10, 13, 80, 20, SS_LEFT},
            {L"Edit", L"", IDC_FOLDER, 95, 10, 280, 22, ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE},
            {L"Button", L"Up", IDC_UP, 385, 9, 75, 24, WS_TABSTOP},
            {L"ListBox", L"", IDC_FILES, 10, 40, 450, 190, WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY,
             WS_EX_CLIENTEDGE},
            {L"Static", L"File name:", IDC_NAME_LABEL, 10, 243, 80, 20, SS_LEFT},
            {L"Edit", L"", IDC_NAME, 95, 240, 260, 22, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
            {L"Static", L"Files of type:", IDC_TYPE_LABEL, 10, 273, 85, 20, SS_LEFT},
            {L"ComboBox", L"", IDC_TYPE, 95, 270, 260, 120, WS_TABSTOP | CBS_DROPDOWNLIST},
            {L"Button", L"OK", IDOK, 375, 239, 85, 26, WS_TABSTOP | BS_DEFPUSHBUTTON},
            {L"Button", L"Cancel", IDCANCEL, 375, 269, 85, 26, WS_TABSTOP},
        }};
    return t;
}

class FileChooser : public CDialog {
public:
    FileChooser(const FileChooserRequest& r, CWnd* owner) : CDialog(&chooserTemplate(), owner), m_req(r) {
        m_folder = r.folder;
    }
    std::wstring chosen;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ::SetWindowTextW(m_hWnd, m_req.title.c_str());
        ::SetDlgItemTextW(m_hWnd, IDOK, m_req.open ? L"Open" : L"Save");
        // Types are added in the order of m_req.filters, and selectedType() uses the combo's index
        // straight into that list. Sorting the combo would break this.
        HWND type = ::GetDlgItem(m_hWnd, IDC_TYPE);
        for (const FileFilter& f : m_req.filters)
            ::SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
        // The type shown is the proposed name's.
        std::size_t shown = 0;
        // The first type that names the extension wins: "a.mpg" with "*.avi" then "*.mpg" selects
        // index 1. With no match, or no name, the first type stays selected.
        for (std::size_t i = 0; i < m_req.filters.size(); ++i)
            if (matchesType(m_req.filters[i], m_req.name)) {
                shown = i;
                break;
            }
        ::SendMessageW(type, CB_SETCURSEL, shown, 0);
        ::SetDlgItemTextW(m_hWnd, IDC_NAME, m_req.name.c_str());
        // Has to come after the type is selected, because fill() asks the combo which patterns
        // apply.
        fill();
        std::printf(
            "[FileDialog] %s: in %s as \"%s\", type \"%s\"\n", dova::wideToUtf8(m_req.title).c_str(),
            dova::wideToUtf8(m_folder).c_str(), dova::wideToUtf8(m_req.name).c_str(),
            shown < m_req.filters.size() ? dova::wideToUtf8(m_req.filters[shown].description).c_str() : "");
        std::fflush(stdout);
        focusName();
        // FALSE tells the dialog code that the focus is already set; TRUE would let it move the
        // focus off the name.
        return FALSE;
    }

    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        const int id = LOWORD(wp), code = HIWORD(wp);
        if (id == IDC_UP && code == BN_CLICKED) {
            std::string up = dova::folderOf(dova::wideToUtf8(m_folder));
            if (!up.empty()) enter(dova::utf8ToWide(up));
            return TRUE;
        }
        if (id == IDC_TYPE && code == CBN_SELCHANGE) {
            // A typed pattern outranks the type in patterns(), so it is dropped or the new type
            // would change nothing in the list.
            m_pattern.clear();
            if (!m_req.open) giveNameTheType();
            fill();
            return TRUE;
        }
        if (id == IDC_FILES && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            HWND list = ::GetDlgItem(m_hWnd, IDC_FILES);
            int i = static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0));
            // With no selection the list answers -1, which must not become an index.
            if (i < 0 || i >= static_cast<int>(m_entries.size())) return TRUE;
            const Entry& e = m_entries[static_cast<size_t>(i)];
            if (e.folder) {
                // One click on a folder does nothing; a double click opens it. enter() empties
                // m_entries through fill(), so e is dead after this call; the path handed over is
                // a string of its own.
                if (code == LBN_DBLCLK) enter(e.name == L".." ? parentOf(m_folder) : join(m_folder, e.name));
            } else {
                ::SetDlgItemTextW(m_hWnd, IDC_NAME, e.name.c_str());
                // OnOK() reads the name box, not the list, so the name has to be put there first.
                if (code == LBN_DBLCLK) OnOK();
            }
            return TRUE;
        }
        return CDialog::OnCommand(wp, lp);
    }

    void OnOK() override {
        // Room for 1023 characters and the terminator; a longer name is cut.
        wchar_t buf[1024] = {};
        ::GetDlgItemTextW(m_hWnd, IDC_NAME, buf, 1024);
        // Backslashes become slashes first, so the tests below need to know one separator.
        std::wstring typed = toSlashes(trim(buf));
        if (typed.empty()) {
            // Enter on a selected folder opens it.
            HWND list = ::GetDlgItem(m_hWnd, IDC_FILES);
            int i = static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0));
            if (i >= 0 && i < static_cast<int>(m_entries.size()) &&
                m_entries[static_cast<size_t>(i)].folder) {
                const Entry& e = m_entries[static_cast<size_t>(i)];
                enter(e.name == L".." ? parentOf(m_folder) : join(m_folder, e.name));
            }
            return;
        }
        if (typed.find_first_of(L"*?") != std::wstring::npos) {
            // A pattern shows what it matches.
            m_pattern = typed;
            ::SetDlgItemTextW(m_hWnd, IDC_NAME, L"");
            // The dialog stays open, and the pattern goes on filtering, in other folders too,
            // until a type is chosen.
            fill();
            return;
        }
        // typed cannot be empty here, so its first character may be read. Relative names start
        // from the folder shown.
        std::wstring path = typed[0] == L'/' ? typed : join(m_folder, typed);
        std::string narrow = dova::resolvePath(dova::wideToUtf8(path));
        // Tested before an extension is added, so that typing "clips" opens a folder of that name
        // instead of becoming "clips.mpg".
        if (dova::directoryExists(narrow)) {
            ::SetDlgItemTextW(m_hWnd, IDC_NAME, L"");
            enter(dova::utf8ToWide(narrow));
            return;
        }
        std::wstring name = dova::utf8ToWide(dova::fileNameOf(narrow));
        // A name without a dot gets the type's extension, else the request's default: "clip" under
        // "*.mpg" becomes "clip.mpg", while "clip.v2" stays as typed.
        if (name.find(L'.') == std::wstring::npos) {
            const FileFilter* type = selectedType();
            const std::wstring ext =
                type && !typeExtension(*type).empty() ? typeExtension(*type) : m_req.defExt;
            if (!ext.empty()) narrow += "." + dova::wideToUtf8(ext);
        }
        const std::wstring shown = dova::utf8ToWide(narrow);
        const std::string folder = dova::folderOf(narrow);
        if ((m_req.flags & OFN_PATHMUSTEXIST) && !dova::directoryExists(folder.empty() ? "/" : folder)) {
            ::MessageBoxW(m_hWnd,
                          (shown + L"\nThe folder does not exist.\nCheck the path and try again.").c_str(),
                          m_req.title.c_str(), MB_OK | MB_ICONWARNING);
            focusName();
            return;
        }
        // Looked up after the extension is added, so both questions below are about the path that
        // will be returned.
        const bool exists = dova::fileExists(narrow);
        if (m_req.open && (m_req.flags & OFN_FILEMUSTEXIST) && !exists) {
            ::MessageBoxW(m_hWnd, (shown + L"\nFile not found.\nCheck the file name and try again.").c_str(),
                          m_req.title.c_str(), MB_OK | MB_ICONWARNING);
            focusName();
            return;
        }
        // No is the default button, so a stray Enter does not agree to replace the file; any
        // answer but Yes goes back to the name.
        if (!m_req.open && exists && (m_req.flags & OFN_OVERWRITEPROMPT) &&
            ::MessageBoxW(m_hWnd, (shown + L" already exists.\nDo you want to replace it?").c_str(),
                          m_req.title.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
            focusName();
            return;
        }
        // Set on this path alone, just before the dialog ends with IDOK; a cancelled dialog leaves
        // it empty.
        chosen = shown;
        EndDialog(IDOK);
    }

private:
    // After a box the name is typed again: the focus is on it, all of it selected.
    void focusName() {
        HWND name = ::GetDlgItem(m_hWnd, IDC_NAME);
        ::SetFocus(name);
        ::SendMessageW(name, EM_SETSEL, 0, -1);
    }

    // One row of the list. The name is kept without the brackets that fill() adds for show, so it
    // can be joined to a path as it is.
    struct Entry {
        std::wstring name;
        bool folder;
    };

    static std::wstring join(const std::wstring& a, const std::wstring& b) {
        return dova::utf8ToWide(dova::joinPath(dova::wideToUtf8(a), dova::wideToUtf8(b)));
    }
    static std::wstring parentOf(const std::wstring& f) {
        std::string up = dova::folderOf(dova::wideToUtf8(f));
        // When there is nothing above, the folder itself comes back, so opening ".." there stays
        // in place.
        return up.empty() ? f : dova::utf8ToWide(up);
    }

    void enter(const std::wstring& folder) {
        // A folder that has gone since it was listed leaves the current folder and list as they
        // were.
        if (!dova::directoryExists(dova::wideToUtf8(folder))) return;
        m_folder = folder;
        fill();
    }

    const FileFilter* selectedType() const {
        HWND type = ::GetDlgItem(m_hWnd, IDC_TYPE);
        int i = static_cast<int>(::SendMessageW(type, CB_GETCURSEL, 0, 0));
        // Points into m_req, so it is good as long as the dialog is. Null means no type is
        // selected.
        return i >= 0 && i < static_cast<int>(m_req.filters.size()) ? &m_req.filters[static_cast<size_t>(i)]
                                                                    : nullptr;
    }

    std::vector<std::wstring> patterns() const {
        if (!m_pattern.empty()) return splitPatterns(m_pattern);
        if (const FileFilter* type = selectedType()) return type->patterns;
        return {L"*.*"};
    }

    // A name of one of the offered types takes the chosen type's extension, so that the file
    // written is of the type shown.
    void giveNameTheType() {
        const FileFilter* type = selectedType();
        const std::wstring ext = type ? typeExtension(*type) : std::wstring();
        if (ext.empty()) return;
        wchar_t buf[1024] = {};
        ::GetDlgItemTextW(m_hWnd, IDC_NAME, buf, 1024);
        const std::wstring name = buf;
        const std::size_t dot = name.find_last_of(L'.');
        // A dot before the last separator belongs to a folder: in "a.b/clip" the dot is at 1 and a
        // slash follows at 3, so the name is left alone.
        if (dot == std::wstring::npos || name.find_first_of(L"/\\", dot) != std::wstring::npos) return;
        bool offered = false;
        for (const FileFilter& f : m_req.filters) offered = offered || matchesType(f, name);
        // With "*.avi" and "*.mpg" on offer, choosing the second turns "clip.avi" into "clip.mpg";
        // "notes.txt" matches neither and keeps its ending.
        if (offered) ::SetDlgItemTextW(m_hWnd, IDC_NAME, (name.substr(0, dot + 1) + ext).c_str());
    }

    // Rebuilds m_entries and the list box together, in one order. The list must stay unsorted, or
    // a selected row would lead to the wrong entry.
    void fill() {
        ::SetDlgItemTextW(m_hWnd, IDC_FOLDER, m_folder.c_str());
        HWND list = ::GetDlgItem(m_hWnd, IDC_FILES);
        ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
        m_entries.clear();
        const std::string folder = dova::wideToUtf8(m_folder);
        if (folder != "/") m_entries.push_back(Entry{L"..", true});
        auto all = dova::listDirectory(folder, "*");
        // Folders go in whatever the patterns say, so the user can still move about. Names
        // starting with a dot are left out, "." and ".." among them.
        for (const auto& e : all)
            if (e.isDirectory && e.name[0] != '.') m_entries.push_back(Entry{dova::utf8ToWide(e.name), true});
        const auto pats = patterns();
        for (const auto& e : all) {
            if (e.isDirectory || e.name[0] == '.') continue;
            bool match = false;
            for (const auto& p : pats)
                match = match || p == L"*.*" || p == L"*" || dova::wildcardMatch(dova::wideToUtf8(p), e.name);
            if (match) m_entries.push_back(Entry{dova::utf8ToWide(e.name), false});
        }
        for (const Entry& e : m_entries) {
            std::wstring shown = e.folder ? L"[" + e.name + L"]" : e.name;
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        }
    }

    FileChooserRequest m_req;
    // An empty m_pattern means that the selected type decides what is listed.
    std::wstring m_folder, m_pattern;
    std::vector<Entry> m_entries;
};

}  // namespace

// Reads pairs of description and patterns split by bars. "Video|*.mpg||" gives the parts "Video",
// "*.mpg" and an empty one, which ends the loop at i = 2.
std::vector<FileFilter> parseFileFilter(const std::wstring& filter, const std::wstring& defExt) {
    std::vector<std::wstring> parts;
    std::wstring cur;
    for (wchar_t c : filter) {
        if (c == L'|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    std::vector<FileFilter> out;
    for (size_t i = 0; i < parts.size(); i += 2) {
        FileFilter f{trim(parts[i]), {}};
        if (f.description.empty()) break;  // the "||" end
        if (i + 1 < parts.size()) f.patterns = splitPatterns(parts[i + 1]);
        if (f.patterns.empty()) {
            // With no patterns given, they are taken from the brackets of the description: "Video
            // (*.mpg; *.avi)" gives both, and words without a wildcard are skipped. After that
            // come the default extension and at last "*.*", so each type ends up with a pattern.
            size_t open = f.description.find(L'('), close = f.description.rfind(L')');
            if (open != std::wstring::npos && close != std::wstring::npos && close > open)
                for (auto& p : splitPatterns(f.description.substr(open + 1, close - open - 1)))
                    if (p.find_first_of(L"*?") != std::wstring::npos) f.patterns.push_back(p);
        }
        if (f.patterns.empty() && !defExt.empty()) f.patterns.push_back(L"*." + defExt);
        if (f.patterns.empty()) f.patterns.push_back(L"*.*");
        out.push_back(f);
    }
    // The result is never empty, so the combo has at least one type to select.
    if (out.empty()) out.push_back(FileFilter{L"All Files (*.*)", {L"*.*"}});
    return out;
}

namespace {
std::mutex g_lastFolderLock;
std::wstring g_lastFolder;  // where the last file was chosen, this run

// A dialog given no folder opens where the user last chose a file, else in the
// user's home, as a desktop's own file dialogs do; the program's folder is the
// last resort.
std::wstring startFolder() {
    {
        std::lock_guard<std::mutex> g(g_lastFolderLock);
        // Checked again at each use, as the folder may have been deleted since the last choice.
        if (!g_lastFolder.empty() && dova::directoryExists(dova::wideToUtf8(g_lastFolder)))
            return g_lastFolder;
    }
    const char* home = std::getenv("HOME");
    // A relative HOME is passed over, since the dialog works from absolute folders.
    if (home && *home == '/' && dova::directoryExists(home)) return dova::utf8ToWide(home);
    return dova::utf8ToWide(dova::appRoot());
}
}  // namespace

void forgetLastChosenFolder() {
    std::lock_guard<std::mutex> g(g_lastFolderLock);
    g_lastFolder.clear();
}

bool runFileChooser(const FileChooserRequest& request, std::wstring& chosen) {
    // Works on a copy, so the caller's request keeps its own folder and title.
    FileChooserRequest r = request;
    if (r.folder.empty() || !dova::directoryExists(dova::wideToUtf8(r.folder))) r.folder = startFolder();
    if (r.title.empty()) r.title = r.open ? L"Open" : L"Save As";
    FileChooser dialog(r, r.owner ? CWnd::FromHandle(r.owner) : nullptr);
    // On cancel, chosen is left as the caller had it and the remembered folder does not change.
    if (dialog.DoModal() != IDOK) return false;
    chosen = dialog.chosen;
    const size_t cut = chosen.find_last_of(L'/');
    if (cut != std::wstring::npos) {
        std::lock_guard<std::mutex> g(g_lastFolderLock);
        // For "/clip.mpg" the cut is 0 and substr would give an empty string, which startFolder()
        // takes as nothing remembered; the root is stored instead.
        g_lastFolder = cut == 0 ? L"/" : chosen.substr(0, cut);
    }
    return true;
}

}  // namespace dova::ui::detail
