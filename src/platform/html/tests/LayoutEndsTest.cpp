// Pages that once made the layout engine loop forever, laid out as the view lays them out (the
// markup guard, then litehtml with the view's container) in a child process that must end within
// a bound: the pages below, and every page the fuzz harness found (fuzz/found/htmlpage: a selector
// byte, the page up to the first NUL, then the style sheet every file:// address reads as).
#include <gtest/gtest.h>
#include <litehtml.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "HtmlContainer.h"
#include "html/HtmlServices.h"
#include "support/HangGuard.h"

namespace {

void layOut(const std::string& page, const std::string& sheet, bool remote) {
    static litehtml::context context;
    dova::html::HtmlContainer container;
    container.setLocalReader([&](const std::string& url, std::string& out) {
        if (url.rfind("file:", 0) != 0) return false;
        out = sheet;
        return true;
    });
    container.setClientSize(400, 300);
    container.setBaseUrl(remote ? "http://127.0.0.1/page.htm" : "file:///tmp/page.htm");
    std::string guarded, reason;
    if (!dova::html::guardMarkup(page, guarded, reason)) return;
    auto doc = litehtml::document::createFromUTF8(guarded.c_str(), &container, &context);
    if (doc) doc->render(400);
}

// True when the layout ended (and the child exited cleanly) within the bound.
bool layoutEnds(const std::string& page, const std::string& sheet, bool remote) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        layOut(page, sheet, remote);
        _exit(0);
    }
    const auto end = std::chrono::steady_clock::now() + dova::test::hangBound(10);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A style element the parser sees where the guard's own reading of the tags saw none, or saw it end
// early, each with an unclosed comment after '@'.
TEST(LayoutEnds, StylesTheParserSeesWithUnclosedCommentsAreCut) {
    struct Case {
        const char* what;
        std::string page;
    } cases[] = {
        {"a '<' that opens no tag", "<\x02 junk\"<style>@/* x</p>"},
        {"a quoted '>' in an attribute", "<p title=\"> <title> \"><style>@/* x"},
        {"a comment closed at once", "<!--><style>@/* x"},
        {"a comment ended by --!>", "<!-- a --!><style>@/* x"},
        {"a raw-text element the guard does not know", "<xmp><title></xmp><style>@/* x"},
    };
    for (const Case& c : cases) EXPECT_TRUE(layoutEnds(c.page, "", false)) << c.what;
}

TEST(LayoutEnds, EveryFoundPageEnds) {
    const std::filesystem::path found = std::filesystem::path(DOVA_SOURCE_ROOT) / "fuzz/found/htmlpage";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(found)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.empty()) continue;
        const bool remote = bytes[0] & 1;
        bytes.erase(0, 1);
        const size_t nul = bytes.find('\0');
        const std::string page = bytes.substr(0, nul);
        const std::string sheet = nul == std::string::npos ? std::string() : bytes.substr(nul + 1);
        EXPECT_TRUE(layoutEnds(page, sheet, remote)) << entry.path().filename();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}
