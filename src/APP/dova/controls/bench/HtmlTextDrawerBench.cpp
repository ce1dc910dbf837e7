// How long the HTML text drawer takes to measure and draw: a label-sized text
// with links and styles, a wrapped page of plain text, and a megabyte of text.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/HtmlTextDrawer.h"
#include "support/DibDC.h"

namespace {

std::wstring repeat(const std::wstring& s, int n) {
    std::wstring out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The drawer and the canvas are made outside the timed loop, so only preparing and drawing are
// measured. A width of 0 is passed on to the drawer as it is, while the canvas then gets 400
// pixels.
void measureAndDraw(benchmark::State& state, const std::wstring& text, int width) {
    CHtmlTextDrawer drawer;
    drawer.SetMaxWidth(width);
    dova::test::DibDC d(width > 0 ? width : 400, 300, 0x00FFFFFFu);
    RECT rc{0, 0, d.w, d.h};
    for (auto _ : state) {
        SIZE sz{0, 0};
        drawer.PrepareToDraw(d.dc, text.c_str(), &sz);
        drawer.DrawPreparedOutput(d.dc, &rc);
        // Keeps the compiler from discarding the measured size as unused.
        benchmark::DoNotOptimize(sz);
    }
    // Counts one unit per wchar_t, markup included.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Label(benchmark::State& state) {
    measureAndDraw(state,
                   L"<b>Face not found.</b> Move into the light and look at the camera, or "
                   L"<a href=\"http://example.com/help\">read the help</a>.<br><font color=#808080 size=2>"
                   L"Tracking restarts by itself.</font>",
                   300);
}
BENCHMARK(BM_Label);

void BM_WrappedPage(benchmark::State& state) {
    measureAndDraw(state, repeat(L"The quick brown fox <i>jumps</i> over the lazy dog. ", 200), 320);
}
BENCHMARK(BM_WrappedPage);

// 27 characters repeated 40000 times make 1,080,000, without a single tag, so wrapping plain words
// dominates.
void BM_MegabyteWrapped(benchmark::State& state) {
    measureAndDraw(state, repeat(L"lorem ipsum dolor sit amet ", 40000), 200);
}
BENCHMARK(BM_MegabyteWrapped)->Unit(benchmark::kMillisecond);

// 20000 open tags surround one visible character, so the time goes into handling tags and their
// nesting, not into text.
void BM_NestedTags(benchmark::State& state) {
    measureAndDraw(state, repeat(L"<b>", 20000) + L"x" + repeat(L"</b>", 20000), 0);
}
BENCHMARK(BM_NestedTags)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
