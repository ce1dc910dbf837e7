// The HTML text drawer's markup: an optional style sheet (the first line, when the selector's low bit
// is set) and the text, measured at a width the selector picks and drawn into a small DIB.
#include "FuzzInput.h"
#include "base/Unicode.h"
#include "controls/HtmlTextDrawer.h"
#include "support/DibDC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::split(data, size);
    std::string bytes = in.text();
    CHtmlTextDrawer drawer;
    if (in.selector & 1) {
        const std::size_t end = bytes.find('\n');
        const std::wstring css = dova::utf8ToWide(std::string_view(bytes).substr(0, end));
        drawer.SetCssStyles(css.c_str());
        bytes.erase(0, end == std::string::npos ? bytes.size() : end + 1);
    }
    static const int kWidths[] = {0, 1, 40, 200};
    drawer.SetMaxWidth(kWidths[(in.selector >> 1) & 3]);
    drawer.EnableNewlineTags((in.selector & 8) ? FALSE : TRUE);
    drawer.EnableColors((in.selector & 16) ? FALSE : TRUE);
    const std::wstring text = dova::utf8ToWide(bytes);
    dova::test::DibDC dib(64, 48, 0xFFFFFFFFu);
    SIZE measured{0, 0};
    drawer.PrepareToDraw(dib.dc, text.c_str(), &measured);
    if (measured.cx < 0 || measured.cy < 0) __builtin_trap();  // a measured size is never negative
    const RECT rc{0, 0, 64, 48};
    drawer.DrawPreparedOutput(dib.dc, &rc);
    drawer.AdvanceAnimations();
    drawer.OnSetCursor(POINT{10, 10});
    return 0;
}
