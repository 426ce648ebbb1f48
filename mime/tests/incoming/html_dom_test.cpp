#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parvex_mime/html_dom.hpp"

namespace dom = parvex_mime::html_dom;

TEST(HtmlEntities, DecodesLikeTheStandard) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (Case c : {Case{"a &amp; b", "a & b"}, Case{"&lt;&gt;&quot;&#39;", "<>\"'"},
                   Case{"&copy 2024", "\xC2\xA9 2024"},  // legacy name without ";"
                   Case{"&notit;", "\xC2\xACit;"},       // longest legacy prefix
                   Case{"&notin;", "\xE2\x88\x89"}, Case{"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
                   Case{"&#x41;&#66;&#X43", "ABC"}, Case{"&#0;", "\xEF\xBF\xBD"},
                   Case{"&#x110000;", "\xEF\xBF\xBD"}, Case{"&#xD800;", "\xEF\xBF\xBD"},
                   Case{"&#128;", "\xE2\x82\xAC"},  // C1 → windows-1252
                   Case{"&bogus; & &# &#x;", "&bogus; & &# &#x;"}, Case{"&amp", "&"}}) {
        EXPECT_EQ(dom::decode_html_entities(c.in), c.out) << c.in;
    }
    EXPECT_EQ(dom::named_reference("amp;"), "&");
    EXPECT_FALSE(dom::named_reference("notaname;"));
}

TEST(HtmlEntities, SerialiserEscapes) {
    struct Case {
        const char* in;
        const char* text;
        const char* attribute;
    };
    for (Case c : {Case{"a & b", "a &amp; b", "a &amp; b"},
                   Case{"<\"x\">", "&lt;\"x\"&gt;", "<&quot;x&quot;>"},
                   Case{"1\xC2\xA0"
                        "2",
                        "1&nbsp;2", "1&nbsp;2"},
                   Case{"\xC2", "\xC2", "\xC2"},  // a cut-off sequence is copied
                   Case{"'&amp;'", "'&amp;amp;'", "'&amp;amp;'"}, Case{"", "", ""}}) {
        std::string text = "[";
        dom::append_escaped_text(text, c.in);
        EXPECT_EQ(text, std::string("[") + c.text) << c.in;
        std::string attribute;
        dom::append_escaped_attribute(attribute, c.in);
        EXPECT_EQ(attribute, c.attribute) << c.in;
    }
}

TEST(HtmlDom, FindsTheEndOfATag) {
    struct Case {
        std::string_view html;
        std::size_t from;
        std::size_t end;
    };
    constexpr auto npos = std::string_view::npos;
    for (Case c : {Case{"<a href=x>", 2, 9}, Case{"<a title=\"1>2\" b='>'>t", 2, 20},
                   Case{"<a title=\"it's\">", 2, 15}, Case{"<a title=\"open>", 2, npos},
                   Case{"<br/>", 3, 4}, Case{"", 0, npos}}) {
        EXPECT_EQ(dom::find_tag_end(c.html, c.from), c.end) << c.html;
    }
}

TEST(HtmlDom, ParsesFragmentsAndDocuments) {
    auto frag =
        dom::parse_fragment("<html><body bgcolor=red><p>Hi &amp; <b>there</b></body></html>");
    ASSERT_EQ(frag.root().children.size(), 1u);
    const auto& p = frag.node(frag.root().children[0]);
    EXPECT_EQ(p.name, "p");
    EXPECT_EQ(frag.node(p.children[0]).text, "Hi & ");

    auto doc = dom::parse_document("<p>x</p>");
    const auto& html = doc.node(doc.root().children[0]);
    EXPECT_EQ(html.name, "html");
    EXPECT_FALSE(html.explicit_start);

    auto svg = dom::parse_fragment("<svg><foreignObject><p>x</p></foreignObject></svg>");
    EXPECT_EQ(svg.node(svg.root().children[0]).ns, dom::Namespace::Svg);
}

TEST(HtmlDom, DeepNestingIsBoundedAndDoesNotRecurse) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    deep += "x";
    auto doc = dom::parse_fragment(deep);
    EXPECT_TRUE(doc.truncated());
    std::size_t depth = 0;
    std::uint32_t at = 0;
    while (!doc.node(at).children.empty()) {
        at = doc.node(at).children[0];
        ++depth;
    }
    EXPECT_LE(depth, dom::kDefaultMaxDepth);
}

TEST(HtmlDom, TokensSkipImpliedElements) {
    auto doc = dom::parse_document("<head><link rel=icon href=a></head><body>t</body>");
    std::string seen;
    dom::for_each_token(doc, [&](const dom::Token& t) {
        if (t.kind == dom::Token::Kind::StartTag)
            seen += "<" + std::string(t.name) + ">";
        if (t.kind == dom::Token::Kind::EndTag)
            seen += "</" + std::string(t.name) + ">";
        if (t.kind == dom::Token::Kind::Text)
            seen += std::string(t.text);
        return true;
    });
    EXPECT_EQ(seen, "<head><link></head><body>t</body>");
}

TEST(HtmlTokenizer, TagsAsWritten) {
    std::string seen;
    dom::tokenize(
        "<P Class=\"a&amp;b\" class=dup data-x='1'>t &lt;x</p><!--c--><br/>"
        "<script>if (a<b) {}</script><title>&amp;</title>< x",
        [&](const dom::Token& t) {
            switch (t.kind) {
                case dom::Token::Kind::StartTag:
                    seen += "<" + std::string(t.name);
                    for (const auto& a : *t.attributes)
                        seen += " " + a.name + "=" + a.value;
                    seen += t.self_closing ? "/>" : ">";
                    break;
                case dom::Token::Kind::EndTag:
                    seen += "</" + std::string(t.name) + ">";
                    break;
                case dom::Token::Kind::Text:
                    seen += "[" + std::string(t.text) + "]";
                    break;
                case dom::Token::Kind::Comment:
                    seen += "{" + std::string(t.text) + "}";
                    break;
            }
            return true;
        });
    EXPECT_EQ(seen,
              "<p class=a&b data-x=1>[t <x]</p>{c}<br/><script>[if (a<b) "
              "{}]</script><title>[&]</title>[< x]");
}
