#include "parvex_mime/compose.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parvex_mime/composer.hpp"

namespace parvex_mime::compose {
namespace {

using parvex_model::draft::Draft;
using parvex_model::draft::DraftFormat;
using parvex_model::draft::KeptJson;

Draft draft(std::string body, std::optional<DraftFormat> format = std::nullopt,
            std::optional<std::string> html = std::nullopt) {
    Draft d;
    d.id = "d1";
    d.to = "a@example.com";
    d.subject = "s";
    d.body = std::move(body);
    d.format = format;
    d.html = std::move(html);
    return d;
}

TEST(ComposeDraftTest, HtmlDraftChoosesTheComposerHtml) {
    Draft plain = draft("a\n\nb");
    plain.signature_span = KeptJson(nlohmann::json{{"start", 1}});
    plain.attachments =
        std::vector<parvex_model::draft::DraftAttachment>{{"att", "f.txt", 3, "text/plain"}};
    Draft converted = composer::html_draft(plain);
    EXPECT_EQ(converted.format, DraftFormat::Html);
    EXPECT_EQ(converted.html, "<div>a</div><div><br></div><div>b</div>");
    EXPECT_EQ(converted.body, "a\n\nb");
    EXPECT_FALSE(converted.signature_span);
    EXPECT_EQ(converted.attachments, plain.attachments);
    EXPECT_EQ(converted.to, plain.to);

    struct Case {
        Draft in;
        std::string html;
    };
    const std::vector<Case> cases = {
        {draft("plain", std::nullopt, "<p> </p>"), "<div>plain</div>"},
        {draft("plain", std::nullopt, "<p>rich</p>"), "<div>rich</div>"},
        {draft("**x**", DraftFormat::Markdown), "<div><strong>x</strong></div>"},
        {draft("ignored", DraftFormat::Html, "<p>kept</p>"), "<div>kept</div>"},
        {draft("ignored", DraftFormat::Html), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(composer::html_draft(c.in).html, c.html) << c.in.body;
    }
}

TEST(ComposeDraftTest, OutgoingBodiesByFormat) {
    EXPECT_EQ(outgoing_body(draft("keep  this\n", std::nullopt, "<p>not sent</p>")),
              (OutgoingBody{"keep  this\n", std::nullopt}));
    EXPECT_EQ(outgoing_body(draft("body unused", DraftFormat::Html)),
              (OutgoingBody{"", std::nullopt}));
    EXPECT_EQ(outgoing_body(draft("body unused", DraftFormat::Html, "<script>x</script>")),
              (OutgoingBody{"", std::nullopt}));
    EXPECT_EQ(outgoing_body(draft("", DraftFormat::Html, "<p>Hi <b>there</b></p>")),
              (OutgoingBody{"Hi there", "<div>Hi <strong>there</strong></div>"}));

    auto md = outgoing_body(draft("# Title\n\nSome `code` here.\n", DraftFormat::Markdown));
    ASSERT_TRUE(md.html);
    EXPECT_EQ(*md.html, "<h1>Title</h1>\n<p>Some <code>code</code> here.</p>\n");
    EXPECT_EQ(md.text, "Title\n\nSome code here.");
}

TEST(ComposeMarkdownTest, ExtensionsAndSanitising) {
    const std::string table = markdown_html("| a | b |\n|:--|--:|\n| 1 | 2 |\n");
    EXPECT_EQ(table,
              "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</"
              "thead>\n<tbody>\n<tr>\n<td>1</td>\n"
              "<td>2</td>\n</tr>\n</tbody>\n</table>\n");
    EXPECT_EQ(markdown_html("~~x~~"), "<p><del>x</del></p>\n");
    EXPECT_EQ(markdown_html("- [x] done\n"), "<ul>\n<li> done</li>\n</ul>\n");
    EXPECT_EQ(markdown_html("![alt](https://x.com/i.png) [l](https://x.com \"T\")"),
              "<p> <a href=\"https://x.com\" title=\"T\">l</a></p>\n");
    EXPECT_EQ(markdown_html("3. c\n4. d\n"), "<ol start=\"3\">\n<li>c</li>\n<li>d</li>\n</ol>\n");
    EXPECT_EQ(markdown_html("www.example.com"), "<p>www.example.com</p>\n");  // no autolinks

    // Raw HTML meets the sanitiser.
    const std::vector<std::string> hostile = {
        "<script>alert(1)</script>",
        "<img src=x onerror=alert(1)>",
        "[x](javascript:alert(1))",
        "<a href=\"jav&#x09;ascript:alert(1)\">t</a>",
        "<a href=\" data:text/html,<script>alert(1)</script>\">t</a>",
        "<iframe src=\"https://evil\"></iframe>",
        "<div style=\"background:url(javascript:x)\" onclick=\"x()\">d</div>",
        "<svg><script>alert(1)</script></svg>",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
        "<template><script>alert(1)</script></template>",
    };
    for (const auto& h : hostile) {
        const std::string out = markdown_html(h);
        for (const char* bad : {"<script", "onerror", "onclick", "javascript:", "data:", "<iframe",
                                "<img", "style=", "<svg", "<math", "<style"}) {
            EXPECT_EQ(out.find(bad), std::string::npos) << h << " -> " << out;
        }
    }
}

TEST(ComposePlainTest, HtmlToPlain) {
    struct Case {
        std::string html;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"<p>a</p>", "a"},
        {"<div>a</div><div><br></div><div>b</div>", "a\n\nb"},
        {"<p>one</p><p>two</p>", "one\n\ntwo"},
        {"<a href=\"https://x.com\">link</a> <b>bold</b> <em>it</em>", "link bold it"},
        {"<s>ab</s>", "a\u0336b\u0336"},
        {"<ul><li>x</li><li>y</li></ul><ol start=\"1\"><li>z</li></ol>", "* x\n* y\n1. z"},
        {"<blockquote type=\"cite\"><div>q</div></blockquote><div>after</div>", "> q\n\nafter"},
        {"<pre>a  b\n c</pre>", "a  b\n c"},
        {"a&nbsp; <br>b&lt;", "a\u00A0\nb<"},
        {"x<script>hidden()</script><style>p{}</style>", "x"},
        {"<div>a</div>\n\n", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html_to_plain(c.html), c.text) << c.html;
    const std::string long_paragraph =
        "<p>" + std::string(5000, 'w') + " " + std::string(5000, 'v') + "</p>";
    EXPECT_EQ(html_to_plain(long_paragraph), std::string(5000, 'w') + " " + std::string(5000, 'v'));
}

TEST(ComposeWordsTest, SameTextAndMessageWords) {
    EXPECT_TRUE(same_text("a  b", "a\nb"));
    EXPECT_TRUE(same_text(" a\t\u00A0b\n", "a b"));
    EXPECT_FALSE(same_text("a b", "a, b"));
    EXPECT_FALSE(same_text("A b", "a b"));

    using Words = std::vector<std::string>;
    EXPECT_EQ(composer::message_words(
                  draft("", DraftFormat::Html, "<div>don't</div><div><b>bo</b>ld</div>")),
              (Words{"don", "t", "bold"}));
    EXPECT_EQ(composer::message_words(draft("caf\u00E9 na\u00EFve\u00A0x \u0663\u0664")),
              (Words{"caf\u00E9", "na\u00EFve", "x", "\u0663\u0664"}));
    EXPECT_EQ(composer::message_words(draft("a<br>b", DraftFormat::Markdown)), (Words{"a", "b"}));
    EXPECT_EQ(composer::message_words(draft("line1\nline2")), (Words{"line1", "line2"}));
    EXPECT_TRUE(composer::message_words(draft("", DraftFormat::Html)).empty());
}

TEST(ComposePreviewTest, ContainsHtmlAndPreview) {
    struct Case {
        const char* text;
        bool html;
    };
    const Case cases[] = {
        {"a < b and c > d", false},      {"</b>", false},        {"<br>", true},
        {"<img src=x>", true},           {"<DIV>x</DIV>", true}, {"<custom>x</custom>", false},
        {"<section>x</section>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contains_html(c.text), c.html) << c.text;

    EXPECT_EQ(draft_preview("Thanks!\n\nOn Monday we wrote:\n> old text"), "Thanks!");
    EXPECT_EQ(draft_preview("On it\r\nsoon   now\n-----Original Message-----\nold"),
              "On it soon now");
    EXPECT_EQ(draft_preview("  > quoted first\nnever"), "");
    EXPECT_EQ(
        draft_preview("<p>Hi <b>there</b></p><blockquote>old <p>quote</p></blockquote><p>bye</p>"),
        "Hi there bye");
    EXPECT_EQ(draft_preview("<div>x</div><script>alert(1)</script>"), "x");
}

}  // namespace
}  // namespace parvex_mime::compose
