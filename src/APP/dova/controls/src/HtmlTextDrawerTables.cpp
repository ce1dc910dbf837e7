// Table layout of the HTML text drawer.
#include "controls/HtmlTextDrawer.h"

SIZE CHtmlTextDrawer::layoutTable(const std::wstring& markup, int left, int top, int right) {
    // Until tables are laid out as grids, a table's text flows as one block.
    return layoutBlock(markup, left, top, right);
}
