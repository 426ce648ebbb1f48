#include "parvex_mime/composer.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace parvex_mime::composer {
namespace {

std::string nest(const std::string& open, const std::string& close, int n,
                 const std::string& inner) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < n; ++i)
        s += close;
    return s;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(ComposerReduceTest, ReducesToTheComposerForm) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \n <p> </p><div></div><hr>", ""},
        {"<p></p>", ""},
        {"<p><br></p>", "<div><br></div>"},
        {"<p>a</p><p>b</p>", "<div>a</div><div>b</div>"},
        {"a<div>b</div>c", "<div>a</div><div>b</div><div>c</div>"},
        {"  a   b  ", "<div>a b</div>"},
        {"a&nbsp;&nbsp;b", "<div>a&nbsp;&nbsp;b</div>"},
        {"<pre>a  b\n\nc</pre>", "<div>a &nbsp;b</div><div><br></div><div>c</div>"},
        {"<pre>x\t<b>y</b></pre>", "<div>x y</div>"},
        {"<b>bold <i>both</i></b> plain", "<div><strong>bold <em>both</em></strong> plain</div>"},
        {"<i><b>x</b></i>", "<div><strong><em>x</em></strong></div>"},
        {"<strong>a<b>b</b>c</strong>", "<div><strong>abc</strong></div>"},
        {"<u><a href=\"https://x.com/?a=1&amp;b=&quot;2\">l</a></u>",
         "<div><a href=\"https://x.com/?a=1&amp;b=&quot;2\"><u>l</u></a></div>"},
        {"<a href=\"javascript:alert(1)\">js</a> <a href=\"/rel\">rel</a> <a>none</a>",
         "<div>js rel none</div>"},
        {"<a href=\"mailto:a@x.com\">m</a><s>gone</s><del>d</del>",
         "<div><a href=\"mailto:a@x.com\">m</a><s>goned</s></div>"},
        {"<ul>x</ul>", "<ul><li><div>x</div></li></ul>"},
        {"<ul></ul>", ""},
        {"<li>x</li>", "<div>x</div>"},
        {"<ol start=\"007\"><li>a</li></ol>", "<ol start=\"7\"><li><div>a</div></li></ol>"},
        {"<ol start=\"1\"><li>a</li></ol>", "<ol><li><div>a</div></li></ol>"},
        {"<ol start=\"0\"><li>a</li></ol>", "<ol><li><div>a</div></li></ol>"},
        {"<ol start=\"100000\"><li>a</li></ol>", "<ol><li><div>a</div></li></ol>"},
        {"<ol start=\"-2\"><li>a</li></ol>", "<ol><li><div>a</div></li></ol>"},
        {"<ol start=\"+12\"><li>a</li></ol>", "<ol start=\"12\"><li><div>a</div></li></ol>"},
        {"<blockquote></blockquote>", "<blockquote type=\"cite\"><div><br></div></blockquote>"},
        {"<ul><li><blockquote>q</blockquote></li></ul>",
         "<ul><li><div><br></div><blockquote type=\"cite\"><div>q</div></blockquote></li></ul>"},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>",
         "<ul><li><div>a</div><ul><li><div>b</div></li></ul></li></ul>"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
         "<div>a | b</div><div>c</div>"},
        {"a <br> b", "<div>a&nbsp;<br>b</div>"},
        {"<h1>Title</h1>text<script>alert(1)</script><style>p{}</style><title>t</title>",
         "<div>Title</div><div>text</div>"},
        {"x<!-- note -->y<span>z</span> <img src=x onerror=alert(1)>w", "<div>xyz w</div>"},
        {"<p>1 &lt; 2 &amp; 3 &gt; 0</p>", "<div>1 &lt; 2 &amp; 3 &gt; 0</div>"},
        {"\uFEFFa\uFEFF", "<div>a\uFEFF</div>"},
        {"<svg><a href=\"javascript:x\"><text>s</text></a></svg>", "<div>s</div>"},
    };
    for (const auto& c : cases) {
        auto reduced = reduce_html(c.in);
        EXPECT_EQ(reduced.html, c.out) << c.in;
        EXPECT_TRUE(is_composer_html(reduced.html)) << reduced.html;
    }
}

TEST(ComposerReduceTest, HasText) {
    EXPECT_FALSE(reduce_html("").has_text);
    EXPECT_FALSE(reduce_html("<p> \n</p><br>").has_text);
    EXPECT_FALSE(reduce_html("<script>x</script>").has_text);
    EXPECT_TRUE(reduce_html("<p>a</p>").has_text);
    EXPECT_TRUE(reduce_html("&nbsp;").has_text == false);  // U+00A0 is white space
}

TEST(ComposerReduceTest, DepthLimits) {
    const std::string lists = reduce_html(nest("<ul><li>", "</li></ul>", 9, "deep")).html;
    EXPECT_EQ(std::count(lists.begin(), lists.end(), 'u') / 2, 8);  // "<ul>" and "</ul>" per level
    EXPECT_NE(lists.find("<div>deep</div>"), std::string::npos);
    const std::string quotes = reduce_html(nest("<blockquote>", "</blockquote>", 17, "deep")).html;
    EXPECT_EQ(quotes, nest("<blockquote type=\"cite\">", "</blockquote>", 16, "<div>deep</div>"));
    // Far deeper than any limit: still bounded and well formed.
    const std::string hostile = reduce_html(nest("<blockquote><ul><li><b>", "", 1000, "x")).html;
    EXPECT_TRUE(is_composer_html(hostile));

    // Items and quotes below the deepest list still land in items of that list (a paragraph
    // was written straight into the deepest "<ul>", which reducing again then changed).
    const std::string items_below =
        nest("<ul><li>a", "</li></ul>", 8, "<ul><li>b</li><li>c<blockquote>q</blockquote></li></ul>");
    for (const std::string& input :
         {items_below, nest("<ul><li>a<ul><li>b</li>", "", 14, "x"),
          nest("<ul><li>", "</li></ul>", 9, "<blockquote>deep</blockquote>")}) {
        const std::string out = reduce_html(input).html;
        EXPECT_TRUE(is_composer_html(out)) << out;
        EXPECT_EQ(out.find("</li><div>"), std::string::npos) << out;
        EXPECT_EQ(out.find("<ul><div>"), std::string::npos) << out;
        EXPECT_EQ(out.find("</li><blockquote"), std::string::npos) << out;
    }
    const std::string below = reduce_html(items_below).html;
    EXPECT_NE(below.find("<li><div>a</div><div>b</div><div>c</div><blockquote type=\"cite\">"
                         "<div>q</div></blockquote></li></ul>"),
              std::string::npos)
        << below;
}

TEST(ComposerReduceTest, TooComplexInputGoesThroughPlainText) {
    std::string attrs = "<p";
    for (int i = 0; i < 1025; ++i)
        attrs += " a" + std::to_string(i);
    auto many = reduce_html(attrs + ">hello <b>there</b></p>");
    EXPECT_EQ(many.html, "<div>hello there</div>");
    EXPECT_TRUE(many.has_text);
    std::string fewer = "<p";
    for (int i = 0; i < 1024; ++i)
        fewer += " a" + std::to_string(i);
    EXPECT_EQ(reduce_html(fewer + "><b>x</b></p>").html, "<div><strong>x</strong></div>");

    std::string big = "<b>" + std::string(2'000'001, 'x') + "</b>";
    auto huge = reduce_html(big);
    EXPECT_EQ(huge.html.find("<strong>"), std::string::npos);
    EXPECT_EQ(huge.html.rfind("<div>", 0), 0u);
}

TEST(ComposerTextHtmlTest, LinesQuotesAndSpaces) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"a\n\n> b\n>> c\nd",
         "<div>a</div><div><br></div><blockquote type=\"cite\"><div>b</div><blockquote "
         "type=\"cite\">"
         "<div>c</div></blockquote></blockquote><div>d</div>"},
        {"x\ty  z ", "<div>x y &nbsp;z&nbsp;</div>"},
        {"a\r\nb\n", "<div>a</div><div>b</div>"},
        {" <a & b>", "<div>&nbsp;&lt;a &amp; b&gt;</div>"},
        {"> \n", "<blockquote type=\"cite\"><div><br></div></blockquote>"},
        {repeat(">", 17) + "x",
         nest("<blockquote type=\"cite\">", "</blockquote>", 16, "<div>&gt;x</div>")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_html(c.in), c.out) << c.in;
        EXPECT_TRUE(is_composer_html(c.out)) << c.out;
    }
    EXPECT_FALSE(is_composer_html("<p>x</p>"));
    EXPECT_FALSE(is_composer_html("<div>x </div>"));
}

TEST(ComposerTextHtmlTest, MarksAndEscapes) {
    EXPECT_EQ(mark_name("b"), "strong");
    EXPECT_EQ(mark_name("strike"), "s");
    EXPECT_EQ(mark_name("i"), "em");
    EXPECT_FALSE(mark_name("span"));
    std::string out;
    for (char32_t c : {U'&', U'<', U'>', U'\u00A0', U'"', U'\u00E9'})
        push_escaped(c, out);
    EXPECT_EQ(out, "&amp;&lt;&gt;&nbsp;\"\u00E9");
}

}  // namespace
}  // namespace parvex_mime::composer

namespace parvex_mime::composer {
namespace {

// Composer HTML goes out as the HTML part of mail and into the editor: nothing but its own
// tags, and links only to http, https and mailto, whatever comes in.
TEST(ComposerReduceTest, HostileInputKeepsOnlyTheComposerForm) {
    const std::vector<std::string> hostile = {
        "<img src=x onerror=alert(1)>",
        "<a href=\"javascript:alert(1)\">j</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">j</a>",
        "<a href=\"jav&#x09;ascript:alert(1)\">j</a>",
        "<a href=\"&#106;avascript:alert(1)\">j</a>",
        "<a href=\" javascript:alert(1)\">j</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">d</a>",
        "<a href=\"vbscript:x\">v</a>",
        "<a href=\"https://ok.example/\" onclick=\"x()\" style=\"x\">ok</a>",
        "<svg><script>alert(1)</script><a xlink:href=\"javascript:x\">s</a></svg>",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
        "<template><script>alert(1)</script></template>",
        "<!--><script>alert(1)</script>-->",
        "<div style=\"width:expression(alert(1))\">e</div>",
        "<iframe src=\"https://evil\"></iframe><object data=x></object><embed src=x>",
        "<form action=x><input onfocus=alert(1) autofocus><button>b</button></form>",
        "<p id=\"x\" class=\"y\" title=\"z\">attrs</p>",
        "<scr<script>ipt>alert(1)</script>",
        "<a href=\"https://x.example/\"><a href=\"javascript:y\">nested</a></a>",
        "<ol start=\"1 onmouseover=alert(1)\"><li>x</li></ol>",
        "<meta http-equiv=refresh content=\"0;url=javascript:x\"><base href=\"javascript:x\">",
    };
    const std::regex tag("<(/?)([a-z]+)([^>]*)>");
    for (const auto& h : hostile) {
        const std::string out = reduce_html(h).html;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), tag);
             it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[2].str();
            const std::string attrs = (*it)[3].str();
            EXPECT_TRUE(name == "div" || name == "br" || name == "blockquote" || name == "ul" ||
                        name == "ol" || name == "li" || name == "a" || name == "strong" ||
                        name == "em" || name == "u" || name == "s")
                << h << " -> " << out;
            if (name == "a" && (*it)[1].str().empty()) {
                EXPECT_TRUE(std::regex_match(attrs, std::regex(" href=\"(https?|mailto):[^\"]*\"")))
                    << h << " -> " << out;
            } else if (name == "ol" && !attrs.empty()) {
                EXPECT_TRUE(std::regex_match(attrs, std::regex(" start=\"[0-9]+\"")))
                    << h << " -> " << out;
            } else if (name == "blockquote" && (*it)[1].str().empty()) {
                EXPECT_EQ(attrs, " type=\"cite\"") << h;
            } else {
                EXPECT_EQ(attrs, "") << h << " -> " << out;
            }
        }
        EXPECT_EQ(out.find("<script"), std::string::npos);
        EXPECT_TRUE(is_composer_html(out)) << out;
    }
}

}  // namespace
}  // namespace parvex_mime::composer
