// HTML pages with their style sheets, as the HTML view lays them out. The input up to the first NUL
// is the page; the rest is the style sheet every file:// address reads as (so a sheet may import
// itself, or the page may import it many times); the selector picks whether the page came from the
// network (which may read no local files) and the width it is laid out at.
#include <litehtml.h>

#include "FuzzInput.h"
#include "HtmlContainer.h"
#include "html/HtmlServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input input = fuzz::split(data, size);
    const std::string bytes = input.text();
    const size_t nul = bytes.find('\0');
    const std::string page = bytes.substr(0, nul);
    const std::string sheet = nul == std::string::npos ? std::string() : bytes.substr(nul + 1);
    if (page.size() > 64 * 1024) return 0;  // the view refuses long pages before they reach layout

    static litehtml::context context;
    dova::html::HtmlContainer container;
    container.setLocalReader([&](const std::string& url, std::string& out) {
        if (url.rfind("file:", 0) != 0) return false;
        out = sheet;
        return true;
    });
    container.setClientSize(400, 300);
    container.setBaseUrl((input.selector & 1) ? "http://127.0.0.1/page.htm" : "file:///tmp/page.htm");
    // As the view does: the page passes the markup guard first.
    std::string guarded, reason;
    if (!dova::html::guardMarkup(page, guarded, reason)) return 0;
    auto doc = litehtml::document::createFromUTF8(guarded.c_str(), &container, &context);
    if (doc) doc->render((input.selector & 2) ? 120 : 400);
    return 0;
}
