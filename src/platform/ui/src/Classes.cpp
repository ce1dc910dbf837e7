// Built-in window classes and their registration.
#include "ControlUtil.h"

namespace dova::ui::detail {

// Registers the built-in window classes one time per process, pairing each class name with its
// window procedure, background brush, style and cursor. Later calls return at the static flag; the
// add lambda packs its arguments into a ClassInfo and passes that to registerBuiltinClass.
void registerControlClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
    auto add = [&](const wchar_t* name, WNDPROC proc, HBRUSH bg, UINT style, HCURSOR c) {
        ClassInfo ci;
        ci.name = name;
        ci.proc = proc;
        ci.background = bg;
        ci.style = style;
        ci.cursor = c;
        registerBuiltinClass(ci);
    };
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    add(L"DovaFrame", DefWindowProcW, nullptr, 0, arrow);
    add(L"AfxWnd", DefWindowProcW, nullptr, CS_DBLCLKS, arrow);
    add(L"#32770", dialogProc, face, CS_DBLCLKS, arrow);
    add(L"Button", buttonProc, nullptr, CS_DBLCLKS, arrow);
    add(L"Static", staticProc, nullptr, 0, arrow);
    add(L"Edit", editProc, nullptr, CS_DBLCLKS, beam);
    add(L"ListBox", listBoxProc, nullptr, CS_DBLCLKS, arrow);
    // Shares listBoxProc with ListBox, so a change to that procedure affects both classes.
    add(L"ComboLBox", listBoxProc, nullptr, CS_DBLCLKS, arrow);
    add(L"ComboBox", comboProc, nullptr, CS_DBLCLKS, arrow);
    add(L"SysTabControl32", tabProc, nullptr, CS_DBLCLKS, arrow);
    add(L"msctls_progress32", progressProc, nullptr, 0, arrow);
    add(L"tooltips_class32", tooltipProc, nullptr, 0, arrow);
    // listViewProc handles the double-click messages, which Windows sends only to classes with
    // CS_DBLCLKS.
    add(L"SysListView32", listViewProc, nullptr, CS_DBLCLKS, arrow);
}

}  // namespace dova::ui::detail
