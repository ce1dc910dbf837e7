/*
 * Supplies what an HTML view needs around its layout engine: downloads over HTTP, a table of named
 * in-memory resources, a check and clean-up of markup before layout, address resolution, and
 * opening links in the system's programs. Downloads go through fetch, which checks the scheme and
 * then uses either an installed fetcher or curlFetch. Markup goes through guardMarkup, which first
 * scans the text for size, tag and depth limits and then has Gumbo confirm that no style sheet
 * keeps an unclosed comment. The fetcher, the default limits and the resource table are shared
 * between threads under one lock; the markup and address functions work on their arguments alone.
 */
#include <curl/curl.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "html/HtmlServices.h"
#include "inet/WinInet.h"
#include "ui/ShellApi.h"
#include "ui/WinUser.h"

namespace dova::html {

namespace {

// Guards the fetcher, the limits and the resource table. It is not recursive, so code holding it
// must not call the public functions that take it.
std::mutex g_lock;
Fetcher g_fetcher;
FetchLimits g_limits;
std::map<std::string, std::string>& resources() {
    // Built on first use, so a resource can be registered during static initialisation without
    // depending on the order of globals.
    static std::map<std::string, std::string> table;
    return table;
}

// The state both curl callbacks share for one transfer. It only points at the result body and the
// cancel flag, so both must outlive curl_easy_perform.
struct CurlBody {
    std::string* out;
    std::size_t cap;
    const std::atomic<bool>* cancel;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<CurlBody*>(user);
    size_t n = size * count;
    // Checked before appending, so the body never exceeds the cap: with a cap of 100 and 90 bytes
    // held, a block of 20 is refused whole, while a block of 10 still fits.
    if (body->out->size() + n > body->cap) {
        body->tooLarge = true;
        return 0;  // aborts the transfer
    }
    body->out->append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero answer makes curl abort the transfer, which is how another thread stops a running
    // download.
    return static_cast<CurlBody*>(user)->cancel->load() ? 1 : 0;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && dova::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

void setFetcher(Fetcher fetcher) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_fetcher = std::move(fetcher);
}

void setFetchLimits(const FetchLimits& limits) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_limits = limits;
}

FetchLimits fetchLimits() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_limits;
}

// Copies the fetcher under the lock but runs it outside, so a slow download does not block other
// threads and a fetcher may itself call functions that take the lock. The scheme test applies to
// an installed fetcher and to curl alike.
FetchResult fetch(const std::string& url, const FetchLimits& limits, const std::atomic<bool>& cancel) {
    Fetcher f;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        f = g_fetcher;
    }
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) {
        FetchResult r;
        r.error = "not an http or https address";
        return r;
    }
    return f ? f(url, limits, cancel) : curlFetch(url, limits, cancel);
}

FetchResult curlFetch(const std::string& url, const FetchLimits& limits, const std::atomic<bool>& cancel) {
    static std::once_flag once;
    // Global setup must happen once before any handle exists, and threads may arrive here
    // together; call_once makes the others wait until it is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FetchResult r;
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = "no HTTP client";
        return r;
    }
    CurlBody body{&r.body, limits.maxBytes, &cancel};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A page that starts on https stays on https; its certificate is checked against the
    // content server's CA setting when one is given.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     startsWithNoCase(url, "https://") ? "https" : "http,https");
    const std::string caFile = dova::inet::caFile();
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    // Refuses early when the server announces too large a size. An answer without an announced
    // length gets past this, and onBody stops it instead.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    // Stops curl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &body);
    // curl skips the progress callback unless this is switched off, and cancelling would then have
    // no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Dova");
    // Blocks until the transfer ends, fails, times out or is stopped by a callback.
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    char* effective = nullptr;
    // The strings curl returns here belong to the handle, so they are copied into the result
    // before the cleanup below.
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        r.finalUrl = effective;
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.contentType = type;
    if (rc != CURLE_OK) {
        // The order matters: stopping in onBody reaches us as a general write error, so our own
        // flag is asked first, then cancellation, and only then curl's text. The detailed buffer
        // is preferred over the generic message for the code.
        r.error = body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED ? "answer larger than the limit"
                  : cancel.load()                                ? "cancelled"
                  : errbuf[0]                                    ? errbuf
                                                                 : curl_easy_strerror(rc);
        // A broken transfer may leave half a body, which must not be taken for a page. An answer
        // with status 400 or above arrived whole and keeps its body, though ok stays false.
        r.body.clear();
    } else if (status >= 400) {
        r.error = "HTTP status " + std::to_string(status);
    } else {
        r.ok = true;
    }
    curl_easy_cleanup(curl);
    if (r.finalUrl.empty()) r.finalUrl = url;
    return r;
}

void registerResource(const std::string& name, const void* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(g_lock);
    // Copies the bytes, so the caller's buffer may go away afterwards. A second registration under
    // the same name replaces the first.
    resources()[name].assign(static_cast<const char*>(data), size);
}

bool findResource(const std::string& name, std::string& out) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = resources().find(name);
    if (it == resources().end()) return false;
    // Hands out a copy made under the lock; a reference into the table could change under the
    // reader when the name is registered again.
    out = it->second;
    return true;
}

std::string resourceAddress(const std::string& name) {
    return "res://" + dova::executablePath() + "/" + name;
}

namespace {

// Elements whose end tag may be left out, and void elements: neither deepens
// the count (a page of unclosed paragraphs is normal).
bool countsForDepth(const std::string& name) {
    // Names are compared in lower case, so the caller has to fold them first. The doctype is
    // listed because guardMarkupText also counts names starting with an exclamation mark as tags.
    static const char* const flat[] = {"area",   "base",  "br",    "col",    "colgroup", "dd",      "dt",
                                       "embed",  "hr",    "img",   "input",  "li",       "link",    "meta",
                                       "option", "p",     "param", "source", "tbody",    "td",      "tfoot",
                                       "th",     "thead", "tr",    "track",  "wbr",      "!doctype"};
    for (const char* f : flat)
        if (name == f) return false;
    return true;
}

// Clamps a span attribute's digits in place.
void clampSpans(std::string& tag) {
    for (const char* attr : {"colspan", "rowspan"}) {
        // The ranges are those of the HTML standard: 1 to 1000 for colspan and 0 to 65534 for
        // rowspan, where 0 means the rest of the row group. So a colspan of 5000 becomes 1000, and
        // a rowspan of 0 stays.
        const long hi = std::strcmp(attr, "colspan") == 0 ? 1000 : 65534;
        const long lo = std::strcmp(attr, "colspan") == 0 ? 1 : 0;
        // Used only for searching. It has to stay the same length as the tag, since positions
        // found in it index the tag itself.
        std::string lower = tag;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        size_t pos = 0;
        while ((pos = lower.find(attr, pos)) != std::string::npos) {
            size_t i = pos + std::strlen(attr);
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
            if (i >= tag.size() || tag[i] != '=') {
                pos = i;
                continue;
            }
            ++i;
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
            char quote = 0;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) quote = tag[i++];
            size_t start = i;
            while (i < tag.size() &&
                   (quote ? tag[i] != quote
                          : !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '>'))
                ++i;
            std::string value = tag.substr(start, i - start);
            long v = 0;
            bool digits = !value.empty();
            for (char c : value) {
                if (!std::isdigit(static_cast<unsigned char>(c))) {
                    digits = false;
                    break;
                }
                // Stops growing at 1000000, well above both limits, so a long run of digits can't
                // overflow a 32-bit long.
                v = std::min<long>(v * 10 + (c - '0'), 1000000);
            }
            // Anything but plain digits, including an empty or negative value, becomes 1 for both
            // attributes.
            std::string fixed =
                digits ? std::to_string(std::clamp(v, lo, hi)) : std::to_string(lo == 0 ? 1 : lo);
            // Both strings get the same replacement to keep their positions in step, and the
            // search resumes behind the new value.
            tag.replace(start, i - start, fixed);
            lower.replace(start, i - start, fixed);
            pos = start + fixed.size();
        }
    }
}

}  // namespace

// Returns the sheet unchanged or a shorter prefix of it, so callers can tell by the size alone
// whether something was cut. A rule, a closed comment, a second rule and an open comment come back
// as everything up to the end of the second rule.
std::string closeStyleComments(std::string_view sheet) {
    // A comment runs to the end of the sheet when nothing closes it, so cutting the sheet where an
    // unclosed comment opens keeps its meaning; the layout engine's own reader can loop forever on
    // some unclosed comments.
    size_t at = 0;
    while ((at = sheet.find("/*", at)) != std::string_view::npos) {
        // Searching from two characters on keeps the star of the opener from serving as part of
        // its own end.
        const size_t end = sheet.find("*/", at + 2);
        if (end == std::string_view::npos) return std::string(sheet.substr(0, at));
        at = end + 2;
    }
    return std::string(sheet);
}

namespace {

// The page's bounds by a reading of its own tags (below).
bool guardMarkupText(const std::string& in, std::string& out, std::string& reason,
                     const MarkupLimits& limits);

// The text the layout engine reads as a style element's sheet: its descendants' text (comments
// included) in document order.
void styleText(const GumboNode* style, std::vector<const GumboNode*>& parts) {
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack.
    std::vector<const GumboNode*> stack{style};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            const GumboVector& children = n->v.element.children;
            // Children are pushed last to first, so they are popped in document order; the sheet
            // is joined from the parts in that order.
            for (unsigned i = children.length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        } else if (n != style) {
            parts.push_back(n);
        }
    }
}

// One pass of the HTML parser the layout engine itself uses over the page: every style element
// whose sheet has a comment that nothing closes gets, in place of its content, its sheet cut where
// that comment opens. Returns the number of styles changed.
int closeStyleCommentsAsParsed(std::string& page) {
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, page.c_str(), page.size());
    if (!parsed) return 0;
    struct Edit {
        size_t from, to;
        std::string text;
    };
    // Edits are collected first and applied after the tree is gone, because the tree refers to the
    // page's text and changing the page would leave it dangling. Each edit therefore owns its text
    // and holds plain offsets.
    std::vector<Edit> edits;
    std::vector<const GumboNode*> stack{parsed->document};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE && n->type != GUMBO_NODE_DOCUMENT)
            continue;
        const GumboVector& children =
            n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
        if (n->type == GUMBO_NODE_DOCUMENT || n->v.element.tag != GUMBO_TAG_STYLE) continue;
        std::vector<const GumboNode*> parts;
        styleText(n, parts);
        std::string sheet;
        // Together these start as an empty range. It grows to span every piece of text that has a
        // place in the source, and stays empty if there is none.
        size_t from = std::string::npos, to = 0;
        for (const GumboNode* part : parts) {
            if (part->type == GUMBO_NODE_ELEMENT || part->type == GUMBO_NODE_TEMPLATE) continue;
            sheet += part->v.text.text ? part->v.text.text : "";
            const size_t at = part->v.text.start_pos.offset;
            // Text without a source extent can't be located in the page, so it adds to the sheet
            // but not to the range.
            if (part->v.text.original_text.length == 0 || at >= page.size()) continue;
            from = std::min(from, at);
            to = std::max(to, std::min(page.size(), at + part->v.text.original_text.length));
        }
        const std::string kept = closeStyleComments(sheet);
        // Equal size means that nothing was cut, so the style is left exactly as written.
        if (kept.size() == sheet.size() || from >= to) continue;
        // Content of an HTML style is raw text; a style inside SVG or MathML content is markup.
        std::string text;
        if (n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            text = kept;
        } else {
            // In foreign content the parser decodes entities, so these two characters are escaped
            // to be read back as the same text. In an HTML style the escapes would become part of
            // the sheet.
            for (char c : kept)
                text += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
        }
        edits.push_back({from, to, std::move(text)});
    }
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    // Working from the end of the page to the front keeps the offsets of the edits still to come
    // valid, whatever length each replacement has.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
    size_t limit = page.size();
    int changed = 0;
    for (const Edit& e : edits) {
        if (e.to > limit) continue;  // overlaps an edit already made: the next pass sees it again
        page.replace(e.from, e.to - e.from, e.text);
        // The next edit must end at or before this point. After an edit of 50 to 80, one of 10 to
        // 60 is skipped, since 60 lies beyond 50.
        limit = e.from;
        ++changed;
    }
    return changed;
}

}  // namespace

// Output is meant for use only when this returns true; after a failure in the text scan it may
// hold the part of the page copied so far, and reason says what was exceeded.
bool guardMarkup(const std::string& in, std::string& out, std::string& reason, const MarkupLimits& limits) {
    if (!guardMarkupText(in, out, reason, limits)) return false;
    // The text pass above finds style elements by its own reading of the tags; the parser's reading
    // is what counts (a '<' that opens no tag, quotes, comment forms, raw-text elements), so the
    // page is read by it too until no style is left with an unclosed comment.
    for (int pass = 0; pass < 4; ++pass)
        if (closeStyleCommentsAsParsed(out) == 0) return true;
    out.clear();
    reason = "a style sheet with an unclosed comment that could not be cut";
    return false;
}

namespace {

// Walks from one '<' to the next and copies the page as it goes, altering only style content and
// table cell spans. Depth is an estimate from start and end tags, not a real tree, which keeps the
// check to a single scan before any parser sees the page.
bool guardMarkupText(const std::string& in, std::string& out, std::string& reason,
                     const MarkupLimits& limits) {
    out.clear();
    if (in.size() > limits.maxPageBytes) {
        reason = "page larger than " + std::to_string(limits.maxPageBytes) + " bytes";
        return false;
    }
    out.reserve(in.size());
    int depth = 0, tags = 0;
    size_t i = 0;
    std::string rawEnd;  // inside script/style/textarea: skip to its end tag
    while (i < in.size()) {
        size_t lt = in.find('<', i);
        if (!rawEnd.empty()) {
            size_t e = lt;
            std::string lower;
            // Looks for the matching end tag only, so other '<' characters in a script or text
            // area are neither counted nor taken for tags.
            for (; e < in.size(); e = in.find('<', e + 1)) {
                if (e == std::string::npos) break;
                lower = in.substr(e, rawEnd.size());
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                if (lower == rawEnd) break;
            }
            const size_t stop = e == std::string::npos ? in.size() : e;
            if (rawEnd == "</style")
                out += closeStyleComments(std::string_view(in).substr(i, stop - i));
            else
                out.append(in, i, stop - i);
            // No end tag was found, and the remainder has already been copied.
            if (stop >= in.size()) break;
            // Resumes at the end tag itself rather than behind it, so the normal path below copies
            // it and takes the depth back down.
            i = e;
            rawEnd.clear();
            continue;
        }
        if (lt == std::string::npos) {
            out.append(in, i, std::string::npos);
            break;
        }
        out.append(in, i, lt - i);
        // A comment is copied whole and its contents are not counted as tags. One that is never
        // closed takes the rest of the page with it.
        if (in.compare(lt, 4, "<!--") == 0) {
            size_t end = in.find("-->", lt + 4);
            size_t stop = end == std::string::npos ? in.size() : end + 3;
            out.append(in, lt, stop - lt);
            i = stop;
            continue;
        }
        size_t gt = in.find('>', lt + 1);
        if (gt == std::string::npos) {
            out.append(in, lt, std::string::npos);
            break;
        }
        std::string tag = in.substr(lt, gt - lt + 1);
        size_t n = 1;
        bool closing = n < tag.size() && tag[n] == '/';
        if (closing) ++n;
        size_t nameEnd = n;
        while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])) &&
               tag[nameEnd] != '>' && tag[nameEnd] != '/')
            ++nameEnd;
        std::string name = tag.substr(n, nameEnd - n);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // A '<' followed by something else, as in a comparison between two numbers, is text: it is
        // copied without being counted.
        bool isTag = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '!');
        if (isTag) {
            // End tags count as well, so 500 pairs use up 1000 of the allowance.
            if (++tags > limits.maxTags) {
                reason = "more than " + std::to_string(limits.maxTags) + " tags";
                return false;
            }
            bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
            if (countsForDepth(name) && !selfClosing) {
                if (closing) {
                    // Stray end tags stop at zero; letting the count go negative would allow a
                    // page to nest deeper than the limit later on.
                    depth = std::max(0, depth - 1);
                } else if (++depth > limits.maxDepth) {
                    reason = "elements nested deeper than " + std::to_string(limits.maxDepth);
                    return false;
                }
            }
            if (!closing && (name == "td" || name == "th")) clampSpans(tag);
            // From here the content is raw text up to this end tag. The stored form has no closing
            // bracket, so an end tag with a space before the bracket matches too.
            if (!closing && (name == "script" || name == "style" || name == "textarea" || name == "title"))
                rawEnd = "</" + name;
        }
        out += tag;
        i = gt + 1;
    }
    return true;
}

}  // namespace

namespace {

// Accepts a letter followed by letters, digits, plus, minus or dot up to the first colon. So
// mailto:x has a scheme, while a/b:c has none, because the slash comes before the colon.
bool hasScheme(const std::string& ref) {
    size_t colon = ref.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = ref[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string foldDots(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    // Runs once more when the path ends in a slash, and that empty last segment is what preserves
    // the slash: /a/b/ stays as it is.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string seg = path.substr(i, j - i);
        // Going up drops the last kept segment and does nothing at the root: /a/b/../c gives /a/c,
        // and /../x gives /x. At the end of the path an empty segment is added, so /a/b/.. becomes
        // /a/ and still names a directory.
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
            if (j == path.size()) parts.emplace_back();
        } else if (seg == ".") {
            if (j == path.size()) parts.emplace_back();
        } else if (!(seg.empty() && j != path.size())) {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace

// Tries the kinds of reference from most to least complete: with a scheme, with a host, only a
// fragment or query, and last a path. For a base path /a/p.html?x=1 and ref ../i.png?v=2, the base
// is cut to /a/p.html, the joined path /a/../i.png folds to /i.png, and ?v=2 is put back.
std::string resolveAddress(const std::string& base, const std::string& ref) {
    if (ref.empty()) return base;
    if (hasScheme(ref)) return ref;
    size_t sep = base.find("://");
    // A base without a scheme and host part can't be built upon, so the reference is returned as
    // it is.
    if (sep == std::string::npos) return ref;
    // Keeps the scheme and its colon from the base; the host comes from the reference.
    if (ref.rfind("//", 0) == 0) return base.substr(0, sep + 1) + ref;
    size_t pathStart = base.find('/', sep + 3);
    std::string prefix = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    std::string noFragment = base.substr(0, base.find('#'));
    if (ref[0] == '#') return noFragment + ref;
    if (ref[0] == '?') return noFragment.substr(0, noFragment.find('?')) + ref;
    // The base's query has to go before the last slash is looked for, since a slash inside it
    // would be taken for a directory.
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path.resize(cut);
    std::string tail;
    std::string relPath = ref;
    size_t refCut = ref.find_first_of("?#");
    if (refCut != std::string::npos) {
        // Query and fragment are set aside so that foldDots does not treat dots and slashes in
        // them as path segments.
        tail = ref.substr(refCut);
        relPath = ref.substr(0, refCut);
    }
    std::string joined = relPath.empty()     ? path
                         : relPath[0] == '/' ? relPath
                                             : path.substr(0, path.find_last_of('/') + 1) + relPath;
    return prefix + foldDots(joined) + tail;
}

// A list of what may be opened, not of what may not: http, https and mailto pass, and any other
// scheme, a file path or a bare name is refused.
bool isOpenableAddress(const std::wstring& url) {
    std::string u = dova::wideToUtf8(url);
    size_t start = u.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    u.erase(0, start);
    // No control characters: an address is one line.
    for (unsigned char c : u)
        if (c < 0x20 || c == 0x7F) return false;
    if (startsWithNoCase(u, "http://") || startsWithNoCase(u, "https://")) return u.size() > 8;
    if (startsWithNoCase(u, "mailto:")) {
        std::string lower = u;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        size_t q = lower.find('?');
        if (q == std::string::npos) return true;
        // Parameters may not ask the mail program to attach a local file.
        std::string params = "&" + lower.substr(q + 1);
        // The ampersand put in front makes the first parameter look like the later ones, so one
        // search finds the name in either position.
        return params.find("&attach") == std::string::npos && params.find("&attachment") == std::string::npos;
    }
    return false;
}

bool openAddress(HWND owner, const std::wstring& url) {
    // Checks again by itself, so no caller can reach the shell with another kind of address.
    // Passing the check also guarantees a non-blank character for the trim below.
    if (!isOpenableAddress(url)) return false;
    std::wstring u = url.substr(url.find_first_not_of(L" \t\r\n"));
    HINSTANCE r = ShellExecuteW(owner, L"open", u.c_str(), nullptr, nullptr, SW_SHOW);
    // ShellExecuteW returns a value above 32 on success and an error code otherwise; it is not a
    // real instance handle.
    return reinterpret_cast<INT_PTR>(r) > 32;
}

}  // namespace dova::html
