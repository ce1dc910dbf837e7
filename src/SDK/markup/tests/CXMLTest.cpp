#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "markup/CXML.h"

using markup::CMarkupFile;

namespace {

struct Loaded {
    std::unique_ptr<CXML> root = std::make_unique<CXML>();
    bool ok = false;
    std::string out;  // what the reader printed
};

Loaded load(const std::string& doc, const char* rootName, size_t window = CMarkupFile::kDefaultWindow) {
    Loaded l;
    CMarkupFile file(doc);
    file.SetWindowSize(window);
    testing::internal::CaptureStdout();
    l.ok = l.root->Load(file, rootName);
    l.out = testing::internal::GetCapturedStdout();
    return l;
}

std::string write(CXML& e, int level = 0) {
    std::string s;
    e.WriteToText(s, level);
    return s;
}

// Tags and attributes of a subtree, without texts.
std::string structure(CXML& e) {
    std::string s = e.GetTag();
    if (e.AttributeCount()) {
        s += '[';
        for (CAttribute* a = e.FirstAttribute(); a; a = e.NextAttribute())
            s += a->GetName() + "=" + a->GetValue() + ",";
        s += ']';
    }
    if (e.ChildCount()) {
        s += '(';
        bool first = true;
        for (CXML* c = e.FirstChild(); c; c = e.NextChild()) {
            if (!first) s += ' ';
            first = false;
            s += structure(*c);
        }
        s += ')';
    }
    return s;
}

std::vector<std::string> childTags(CXML& e) {
    std::vector<std::string> tags;
    for (CXML* c = e.FirstChild(); c; c = e.NextChild()) tags.push_back(c->GetTag());
    return tags;
}

}  // namespace

TEST(CXMLDialect, SelfClosingFormsAndEmptyElementOutput) {
    for (const char* doc : {"<Tag/>", "<Tag />", "<Tag a=\"1\"/>"}) {
        Loaded l = load(std::string("<r>") + doc + "</r>", "r");
        ASSERT_TRUE(l.ok) << doc;
        ASSERT_EQ(childTags(*l.root), std::vector<std::string>{"Tag"}) << doc;
        EXPECT_EQ(l.root->FirstChild()->ChildCount(), 0u);
    }
    CXML e;
    e.SetTag("Tag");
    EXPECT_EQ(write(e), "<Tag/>\n");
}

TEST(CXMLDialect, QuotesInsideBlocks) {
    Loaded a = load("<a b=\"x>y\"></a>", "a");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.root->GetAttributeText("b"), "x>y");
    Loaded b = load("<a b='x' c = 'it\"s'></a>", "a");
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.root->GetAttributeText("b"), "x");
    Loaded c = load("<a z=\"1\" B=\"2\" m=\"3\" a=\"4\"/>", "a");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(write(*c.root), "<a B=\"2\" a=\"4\" m=\"3\" z=\"1\"/>\n");
}

TEST(CXMLDialect, QuotedCharacterDataKeepsAngleBracket) {
    Loaded l = load("<a>say \"x<y\" now</a>", "a");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.root->GetText(), "say \"x<y\" now");
    EXPECT_EQ(l.root->ChildCount(), 0u);
}

TEST(CXMLDialect, EndTagMustMatchExactly) {
    Loaded ok = load("<r><Tag></Tag><x/></r>", "r");
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(childTags(*ok.root), (std::vector<std::string>{"Tag", "x"}));
    EXPECT_EQ(ok.out, "");

    Loaded bad = load("<r><Tag></tag><x/></r>", "r");
    ASSERT_TRUE(bad.ok);
    ASSERT_EQ(childTags(*bad.root), std::vector<std::string>{"Tag"});
    CXML* tag = bad.root->FirstChild();
    ASSERT_EQ(childTags(*tag), std::vector<std::string>{"/tag"});
    // The stray end tag collects the rest of the input.
    EXPECT_EQ(childTags(*tag->FirstChild()), (std::vector<std::string>{"x", "/r"}));
    EXPECT_NE(
        bad.out.find(
            "[CXML::ParseBlock]Warning Element Terminator exists without matching initial Block /tag\n"),
        std::string::npos);

    Loaded spaced = load("<r><Tag></Tag ></r>", "r");
    EXPECT_EQ(childTags(*spaced.root->FirstChild()), std::vector<std::string>{"/Tag"});
}

TEST(CXMLDialect, CommentsAndDeclarationsAreSkipped) {
    Loaded l = load("<?xml version=\"1.0\"?>\n<!-- head -->\n<r>\n<!-- a -->\n<a/>\n<?pi?>\n<b/>\n</r>", "r");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(childTags(*l.root), (std::vector<std::string>{"a", "b"}));

    // A comment ends at its first '>'; its remainder is character data.
    Loaded c = load("<r><!-- x > y --><a/></r>", "r");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(childTags(*c.root), std::vector<std::string>{"a"});
    EXPECT_EQ(c.root->GetText(), " y -->");

    // Other elements before the root are skipped.
    Loaded skip = load("<other/><r a=\"1\"/>", "r");
    ASSERT_TRUE(skip.ok);
    EXPECT_EQ(skip.root->GetAttributeText("a"), "1");
}

TEST(CXMLDialect, AttributeNameCaseRules) {
    CXML e;
    e.SetTag("e");
    e.SetAttribute("name", "3");
    e.SetAttribute("id", "2");
    e.SetAttribute("Name", "1");
    e.SetAttribute("id", "22");
    EXPECT_EQ(write(e), "<e Name=\"1\" id=\"22\" name=\"3\"/>\n");
    EXPECT_EQ(e.GetAttributeText("NAME"), "1");
    EXPECT_EQ(e.GetAttributeText("missing"), "");
    e.SetAttributeInt("n", -1);
    e.SetAttributeFloat("f", 1.5f);
    EXPECT_EQ(e.GetAttributeText("n"), "-1");
    EXPECT_EQ(e.GetAttributeText("f"), "1.50000000");
    EXPECT_EQ(e.GetAttributeInt("N"), -1);
    EXPECT_FLOAT_EQ(e.GetAttributeFloat("F"), 1.5f);
    EXPECT_EQ(e.GetAttributeInt("missing"), 0);
}

// Read attributes are looked up where they lie until their objects are made: both ways agree on
// which attribute a name finds ignoring case (the first in order), on long names and on bytes
// that are not letters.
TEST(CXMLDialect, ReadAttributeLookupsIgnoreCaseOnlyForLetters) {
    Loaded l = load(
        "<r thumbnailVersion=\"B\" Thumbnailversion=\"A\" thumbnail=\"C\" a@=\"D\" "
        "nameLong1=\"E\" nameLong2=\"F\" k=\"&lt;\" zz1=\"G\" zz2=\"H\" ZZ2=\"I\"/>",
        "r");
    ASSERT_TRUE(l.ok);
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"THUMBNAILVERSION", "A"},
                 {"thumbnailversion", "A"},
                 {"thumbnailVersion", "A"},
                 {"thumbnail", "C"},
                 {"thumbnailversio", ""},
                 {"A@", "D"},
                 {"a`", ""},
                 {"namelong2", "F"},
                 {"NAMELONG1", "E"},
                 {"nameLong3", ""},
                 {"K", "<"},
                 {"", ""},
                 {"zz1", "G"},
                 {"Zz2", "I"},
                 {"zz3", ""}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            EXPECT_EQ(l.root->GetAttributeView(c.name), c.value) << c.name << " pass " << pass;
            EXPECT_EQ(l.root->GetAttributeText(c.name), c.value) << c.name << " pass " << pass;
        }
        l.root->FirstAttribute();  // the second pass looks them up in their objects
    }
    EXPECT_EQ(l.root->GetAttributeView(static_cast<const char*>(nullptr)), "");
}

TEST(CXMLDialect, ReadAttributesMixWithSetOnesAndRereads) {
    // Read attributes share their tag's storage, set ones are single objects: overwrites and
    // insertions between them, a reread of the same element and its destruction (ASan) must agree.
    Loaded l = load("<r z=\"1\" b=\"2\" z=\"3\" a=\"x&amp;y\"><c k=\"v\"/></r>", "r");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(structure(*l.root), "r[a=x&y,b=2,z=3,](c[k=v,])");
    l.root->SetAttribute("b", "20");
    l.root->SetAttribute("m", "new");
    l.root->SetAttribute("A", "upper");
    EXPECT_EQ(structure(*l.root), "r[A=upper,a=x&y,b=20,m=new,z=3,](c[k=v,])");
    CMarkupFile again("<r q=\"1\"/>");
    l.root->ParseBlock(l.root->ReadBlock(again), again);
    EXPECT_EQ(structure(*l.root), "r[q=1,]");
}

// Read elements share memory with their document; any of them may be deleted or detached, in any
// order, and a detached one outlives the rest of the tree (ASan checks the memory).
TEST(CXMLDialect, ReadElementsOutliveTheirDocumentInAnyOrder) {
    std::string doc = "<r>";
    for (int i = 0; i < 2000; ++i)
        doc += "<e id=\"" + std::to_string(i) + "\" Name=\"n" + std::to_string(i) +
               "\" name=\"low\" v=\"a&amp;b\"/>";
    doc += "</r>";
    Loaded l = load(doc, "r");
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.root->ChildCount(), 2000u);

    std::vector<CXML*> detached;
    std::vector<CXML*> all;
    for (CXML* c = l.root->FirstChild(); c; c = l.root->NextChild()) all.push_back(c);
    for (size_t i = 0; i < all.size(); ++i) {
        CXML* c = all[i];
        // Looked up in place first, then walked as objects: the same values.
        ASSERT_EQ(c->GetAttributeInt("id"), static_cast<int>(i));
        ASSERT_EQ(c->GetAttributeText("NAME"), "n" + std::to_string(i));
        ASSERT_EQ(c->GetAttributeText("v"), "a&b");
        if (i % 2 == 0) {
            ASSERT_EQ(structure(*c),
                      "e[Name=n" + std::to_string(i) + ",id=" + std::to_string(i) + ",name=low,v=a&b,]");
        }
        if (i % 7 == 0) {
            l.root->RemoveChild(c);
            detached.push_back(c);
        } else if (i % 3 == 0) {
            delete c;
        }
    }
    auto* added = new CXML;
    added->SetTag("added");
    l.root->AddChild(added);
    l.root.reset();
    for (size_t k = 0; k < detached.size(); ++k) {
        const std::string i = std::to_string(k * 7);
        EXPECT_EQ(write(*detached[k]),
                  "<e Name=\"n" + i + "\" id=\"" + i + "\" name=\"low\" v=\"a&amp;b\"/>\n");
    }
    // Given back from the last to the first, across the blocks they came from.
    while (!detached.empty()) {
        delete detached.back();
        detached.pop_back();
    }
}

TEST(CXMLDialect, EntitiesRoundTrip) {
    CXML e;
    e.SetTag("r");
    e.SetAttribute("v", "a&b <\"x\"> 'y' &lt;");
    std::string doc = write(e);
    EXPECT_EQ(doc, "<r v=\"a&amp;b &lt;&quot;x&quot;&gt; &apos;y&apos; &amp;lt;\"/>\n");
    // Reading decodes once, so every read/write cycle gives the same bytes.
    Loaded l = load(doc, "r");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.root->GetAttributeText("v"), "a&b <\"x\"> 'y' &lt;");
    EXPECT_EQ(write(*l.root), doc);

    Loaded t = load("<r>a&amp;b</r>", "r");
    EXPECT_EQ(t.root->GetText(), "a&b");
    EXPECT_EQ(CXML::DecodeEntities("&amp;amp; &unknown; &"), "&amp; &unknown; &");
}

TEST(CXMLDialect, MissingRoot) {
    Loaded l = load("<other><x/></other>", "r");
    EXPECT_FALSE(l.ok);
    CXML e;
    CMarkupFile f(std::string("<other/>"));
    EXPECT_FALSE(e.FindRoot(f, "r"));
    CXML empty;
    CMarkupFile nothing{std::string()};
    EXPECT_FALSE(empty.FindRoot(nothing, "r"));
    EXPECT_TRUE(empty.IsEndOfInput());
    CXML g;
    CMarkupFile good(std::string("<?xml?><!-- c --><R a=\"1\">"));
    EXPECT_TRUE(g.FindRoot(good, "r"));
    EXPECT_EQ(good.GetPosition(), 0);
}

TEST(CXMLDialect, LongBlockAcrossWindows) {
    std::string value(20000, 'v');
    Loaded l = load("<r a=\"" + value + "\" b=\"2\"><c/></r>", "r");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.root->GetAttributeText("a"), value);
    EXPECT_EQ(l.root->GetAttributeText("b"), "2");
    EXPECT_EQ(childTags(*l.root), std::vector<std::string>{"c"});
}

TEST(CXMLDialect, WindowEdges) {
    // The markup window after '<' is "a b=" with 4 bytes, so the next window
    // starts with the quote, which then opens no value: the block ends at x>.
    Loaded four = load("<a b=\"x>y\"></a>", "a", 4);
    ASSERT_TRUE(four.ok);
    EXPECT_EQ(four.root->GetAttributeText("b"), "");
    // One byte more and the quote lies inside the window.
    Loaded five = load("<a b=\"x>y\"></a>", "a", 5);
    ASSERT_TRUE(five.ok);
    EXPECT_EQ(five.root->GetAttributeText("b"), "x>y");

    // Blocks are assembled the same way whatever the window size, as long as
    // no window starts at a value's opening quote (white space between
    // blocks may land in the text with small windows, as the rules say).
    const std::string doc =
        "<Scene id=\"3\" name=\"beach\">\n  <Objects>\n    <Object name=\"head\" source=\"h.x\"/>\n  "
        "</Objects>\n"
        "  <Views/>\n</Scene>\n";
    for (size_t w : {3u, 7u, 16u, 64u, 8192u}) {
        Loaded l = load(doc, "Scene", w);
        ASSERT_TRUE(l.ok) << w;
        EXPECT_EQ(structure(*l.root), "Scene[id=3,name=beach,](Objects(Object[name=head,source=h.x,]) Views)")
            << w;
    }
    EXPECT_EQ(write(*load(doc, "Scene").root), doc);

    // A single-quoted value cut before its '>' keeps its opening quote.
    Loaded sq = load("<a b='x' c=\"1\"/>", "a", 5);
    ASSERT_TRUE(sq.ok);
    EXPECT_EQ(sq.root->GetAttributeText("c"), "");
}

TEST(CXMLDialect, NulEndsTheWindowAndSkipsTheRestOfThatRead) {
    std::string doc("<r><a/>\0<b/></r>", 16);
    Loaded l = load(doc, "r");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(childTags(*l.root), std::vector<std::string>{"a"});
    EXPECT_TRUE(l.root->IsEndOfInput());
}

// A NUL is found however far into a long document it lies, and cuts its window there.
TEST(CXMLDialect, NulsFarIntoALongDocument) {
    for (size_t window : {size_t(7), CMarkupFile::kDefaultWindow}) {
        // The window that meets the NUL is skipped whole: "<b/>" and the filler after the NUL.
        const std::string skipped = std::string(1, '\0') + "<b/>" + std::string(window - 5, 'x');
        std::string many;
        for (int i = 0; i < 17000; ++i) many += "<a/>";  // past a 64 KB look-ahead
        const std::string doc = "<r>" + many + skipped + "<c/>" + many + skipped + "<d/></r>";
        Loaded l = load(doc, "r", window);
        ASSERT_TRUE(l.ok) << window;
        std::vector<std::string> expected(17000, "a");
        expected.push_back("c");
        expected.insert(expected.end(), 17000, "a");
        expected.push_back("d");
        EXPECT_EQ(childTags(*l.root), expected) << window;
        EXPECT_FALSE(l.root->IsEndOfInput()) << window;
    }
}

// A file over the caller's bytes reads them in place and writes to its own copy.
TEST(CXMLDialect, BorrowedFileWritesToItsOwnCopy) {
    const std::string text = "<r a=\"1\"/>";
    CMarkupFile file(CMarkupFile::Borrowed{}, text);
    CXML root;
    ASSERT_TRUE(root.Load(file, "r"));
    EXPECT_EQ(root.GetAttributeText("a"), "1");
    ASSERT_TRUE(file.Seek(1));
    ASSERT_TRUE(file.Write("q", 1));
    EXPECT_EQ(text, "<r a=\"1\"/>");
    EXPECT_EQ(file.Bytes(), "<q a=\"1\"/>");
    ASSERT_TRUE(file.Seek(0));
    CXML again;
    EXPECT_TRUE(again.Load(file, "q"));
}

TEST(CXMLDialect, CharacterDataRulesAndCrLf) {
    Loaded l = load("<r>\r\n  <a>text</a>\r\n  <b x=\"1\"/>\r\n</r>\r\n", "r");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(childTags(*l.root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(l.root->GetText(), "");
    EXPECT_EQ(l.root->FirstChild()->GetText(), "text");
}

TEST(CXMLDialect, WriterLayout) {
    CXML root;
    root.SetTag("r");
    CXML* a = new CXML;
    a->SetTag("a");
    a->SetText("hello");
    root.AddChild(a);
    CXML* b = new CXML;
    b->SetAttribute("k", "  padded  ");
    root.AddChild(b);  // an empty tag becomes "Unknown"
    CXML* c = new CXML;
    c->SetTag("c");
    b->AddChild(c);
    EXPECT_EQ(write(root), "<r>\n  <a>hello</a>\n  <Unknown k=\"padded\">\n    <c/>\n  </Unknown>\n</r>\n");
    EXPECT_EQ(write(root, -1), "<r>\n<a>hello</a>\n<Unknown k=\"padded\">\n<c/>\n</Unknown>\n</r>\n");
    root.SetText("t");
    EXPECT_EQ(write(root).substr(0, 6), "<r>t\n ");

    // Moving a child to another parent removes it from the first.
    CXML other;
    other.SetTag("o");
    other.AddChild(c);
    EXPECT_EQ(b->ChildCount(), 0u);
    EXPECT_EQ(c->GetParent(), &other);
    delete c;
    EXPECT_EQ(other.ChildCount(), 0u);
}

TEST(CXMLDialect, IncompleteAndUnquoted) {
    Loaded l = load("<r><a b=c d=\"1\"/><e f=\"2\"", "r");
    ASSERT_TRUE(l.ok);
    std::vector<std::string> tags = childTags(*l.root);
    ASSERT_EQ(tags.size(), 2u);
    CXML* a = l.root->FirstChild();
    EXPECT_EQ(a->AttributeCount(), 0u);  // an unquoted value ends the list
    EXPECT_NE(l.out.find("[CXML::ParseBlock]Warning Tag Block is Incomplete"), std::string::npos);
}

TEST(CXMLDialect, DeepNestingIsBounded) {
    std::string doc = "<r>";
    for (int i = 0; i < 100000; ++i) doc += "<a>";
    Loaded l = load(doc, "r");
    EXPECT_TRUE(l.ok);
    int depth = 0;
    for (CXML* e = l.root.get(); e && e->ChildCount() > 0; e = e->FirstChild()) ++depth;
    EXPECT_LE(depth, CXML::kMaxDepth + 1);
}

TEST(CXMLDialect, RegisteredClasses) {
    const CRuntimeClass* cls = CRuntimeClass::FromName("CXML");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->m_wSchema, 0u);
    CObject* made = cls->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CXML)));
    delete made;
    ASSERT_NE(CRuntimeClass::FromName("CAttribute"), nullptr);
}

TEST(CXMLDialect, StringEntryPoints) {
    CXML root;
    ASSERT_TRUE(root.FindRootInString(CStringA("<!-- c --><r Name=\"v\"/>"), "R"));
    ASSERT_TRUE(root.LoadFromString(CStringA("<!-- c --><r Name=\"v\"/>"), "R"));
    EXPECT_EQ(root.GetAttribute("NAME").str(), "v");
    EXPECT_TRUE(root.GetAttribute("other").IsEmpty());
    CStringA out("x");
    root.WriteToString(out, 0);
    EXPECT_EQ(out.str(), "x<r Name=\"v\"/>\n");
}
