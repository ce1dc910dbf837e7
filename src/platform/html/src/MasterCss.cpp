// The view's own default style sheet: how elements look before a page's own
// styles apply (block and table display, headings, links, lists, forms).
namespace dova::html {

// Supplies one CSS text as a C string, and what it does depends on rule order and specificity. The
// text between the raw-string delimiters is CSS, so a note inside it must use CSS comment syntax.
// At equal specificity the later rule wins: "ul" first gets margin 1.12em 0, which zeroes the left
// side, and the later margin-left: 40px restores the indent, so swapping them would flatten lists.
// "ul ul" names two elements and so beats plain "ul", removing the vertical gaps of nested lists.
// Sizes in em follow the 16px body: an h1 is 32px. The extern gives this const pointer external
// linkage.
extern const char* const kMasterCss = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset,
h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer,
nav, section, article, aside, main, figure, figcaption { display: block; }
head, script, style, title, meta, link, base, template, noscript { display: none; }
html { background-color: white; }
body { margin: 8px; color: black; font-family: "Times New Roman"; font-size: 16px; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4 { margin: 1.12em 0; font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0; }
blockquote { margin-left: 40px; margin-right: 40px; }
b, strong, th { font-weight: bold; }
i, cite, em, var, address, dfn { font-style: italic; }
pre, tt, code, kbd, samp { font-family: "Courier New"; }
pre { white-space: pre; margin: 1em 0; }
big { font-size: 1.17em; }
small, sub, sup { font-size: .83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
center { text-align: center; }
a:link, a:visited { color: #0000EE; text-decoration: underline; cursor: pointer; }
a[href] { color: #0000EE; text-decoration: underline; cursor: pointer; }
hr { border: 1px inset gray; margin: .5em auto; height: 0; }
ol, ul, dir, menu, dd { margin-left: 40px; }
ul, dir, menu { list-style-type: disc; }
ol { list-style-type: decimal; }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
img { display: inline-block; }
br { display: block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
table[border] td, table[border] th { border: 1px inset gray; }
table[border] { border: 1px outset gray; }
input, select, button, textarea { display: inline-block; font-size: 13px; font-family: Arial; }
button, input[type="button"], input[type="submit"] { border: 2px outset #dddddd; background-color: #dddddd; padding: 1px 6px; }
)CSS";

}  // namespace dova::html
