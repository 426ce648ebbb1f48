#include <gtest/gtest.h>

#include <string>

#include "parvex_mime/html.hpp"
#include "parvex_mime/html_dom.hpp"

namespace html = parvex_mime::html;
namespace dom = parvex_mime::html_dom;

namespace {

std::string clean(std::string_view in, const html::InlineImageMap& images = {}) {
    return html::sanitize_mail(in, images);
}

}  // namespace

TEST(SanitizeMail, LinksAndImageSources) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<a href=\"  https://x.com/a\n\">t</a>",
         "<a href=\"https://x.com/a\" target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"#top\">t</a>", "<a target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"/abs\">t</a>", "<a target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"rel/x\">t</a>", "<a target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"//x.com/p\">t</a>",
         "<a href=\"https://x.com/p\" target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"mailto:a@b.c\" target=\"_self\">t</a>",
         "<a href=\"mailto:a@b.c\" target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"tel:123\">t</a>", "<a target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"ftp://x.com/\">t</a>",
         "<a target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a href=\"cid:x\">t</a>", "<a target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<a>t</a>", "<a target=\"_blank\" rel=\"noreferrer noopener\">t</a>"},
        {"<img src=\"//x.com/i.png\">", "<img src=\"https://x.com/i.png\">"},
        {"<img src=\"http://x.com/i.png\" alt=\"A\">",
         "<img src=\"http://x.com/i.png\" alt=\"A\">"},
        {"<img src=\"ftp://x.com/i.png\">", "<img>"},
        {"<img src=\"images/i.png\">", "<img>"},
        {"<img src=\"DATA:IMAGE/PNG;BASE64,AAAA\">", "<img src=\"DATA:IMAGE/PNG;BASE64,AAAA\">"},
        {"<img src=\"data:image/svg+xml;base64,AAAA\">", "<img>"},
        {"<img src=\"data:image/jpg;base64,AAAA\">", "<img>"},
        {"<img src=\"data:image/x-icon;base64,AAAA\">", "<img>"},
        {"<img src=\"data:image/png,AAAA\">", "<img>"},
        {"<img src=\"data:text/html;base64,AAAA\">", "<img>"},
        {"<img src=\"cid:nothing\" alt=\"x\">", "<img alt=\"x\">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean(c.in), c.out) << c.in;
}

TEST(SanitizeMail, InlineImagesReplaceCidSources) {
    html::InlineImageMap images{{"part1@x", "data:image/png;base64,QUJD"}};
    EXPECT_EQ(clean("<img src=\"cid:<part1@x>\">", images),
              "<img src=\"data:image/png;base64,QUJD\">");
    EXPECT_EQ(clean("<img src=\"CID:part1@x\">", images),
              "<img src=\"data:image/png;base64,QUJD\">");
    EXPECT_EQ(clean("<img src=\"cid:PART1@x\">", images), "<img>");
}

TEST(SanitizeMail, ElementsAndAttributes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<html><head><title>T</title></head><body bgcolor=\"red\" lang=\"en\">Hi</body></html>",
         "Hi"},
        {"a<script>alert(1)</script>b<iframe "
         "src=x>f</iframe>c<svg><p>s</p></svg>d<noscript>n</noscript>e",
         "abcde"},
        {"<form><input value=x><button>go</button></form><video>v</video><blink>k</blink>",
         "gov"
         "k"},
        {"<!-- c --><p>t</p>", "<p>t</p>"},
        {"<style>p{color:red}</style>", "<style>p{color:red}</style>"},
        {"<p onclick=\"x()\" srcset=\"a\" background=\"b.png\" style=\"margin:0\" class=\"c\" "
         "id=\"i\" "
         "bgcolor=\"#fff\" hidden>t</p>",
         "<p style=\"margin:0\" class=\"c\" id=\"i\" bgcolor=\"#fff\" hidden=\"\">t</p>"},
        {"<ins>i</ins><del>d</del>", "i<del>d</del>"},
        {"<p title='a\"b&amp;c\xC2\xA0'>x &lt; y &amp; z\xC2\xA0</p>",
         "<p title=\"a&quot;b&amp;c&nbsp;\">x &lt; y &amp; z&nbsp;</p>"},
        {"<table border=1 onload=x><tr><td colspan=2 rowspan=1>c</td></tr></table>",
         "<table border=\"1\"><tbody><tr><td colspan=\"2\" "
         "rowspan=\"1\">c</td></tr></tbody></table>"},
        {"<font color=red face=Arial size=2 onmouseover=x>f</font>",
         "<font color=\"red\" face=\"Arial\" size=\"2\">f</font>"},
        {"<br><hr><wbr>", "<br><hr><wbr>"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean(c.in), c.out) << c.in;
}

TEST(SanitizeMail, HelperFunctions) {
    EXPECT_EQ(html::compact_url("  \ta\tb \n"), "ab");
    EXPECT_EQ(html::compact_url("    "), "");
    EXPECT_EQ(html::parsed_scheme("HTTPS://x.com"), "https");
    EXPECT_FALSE(html::parsed_scheme("/x"));
    EXPECT_FALSE(html::parsed_scheme(""));
    EXPECT_EQ(html::protocol_relative.evaluate("//x"), "https://x");
    EXPECT_FALSE(html::protocol_relative.evaluate("/x"));
    EXPECT_TRUE(html::raster_data_uri("data:image/webp;base64,"));
    EXPECT_FALSE(html::raster_data_uri("data:image/png;charset=x;base64,AA"));
    EXPECT_EQ(html::debug_text(html::DocumentVariant::Ios), "Ios");
}

TEST(HtmlLimits, TooManyAttributes) {
    auto tag = [](int n) {
        std::string s = "<p";
        for (int i = 0; i < n; ++i)
            s += " a" + std::to_string(i) + "=\"v\"";
        return s + ">";
    };
    EXPECT_FALSE(html::limits::too_many_attributes(tag(1024)));
    EXPECT_TRUE(html::limits::too_many_attributes(tag(1025)));
    EXPECT_FALSE(html::limits::too_many_attributes(tag(600) + tag(600)));
    std::string bare = "<p";
    for (int i = 0; i < 1025; ++i)
        bare += " a";
    EXPECT_TRUE(html::limits::too_many_attributes(bare + ">"));
    std::string digits = "<1";
    for (int i = 0; i < 1100; ++i)
        digits += " a";
    EXPECT_FALSE(html::limits::too_many_attributes(digits + ">"));
    EXPECT_FALSE(html::limits::too_many_attributes("< p a b c"));
    EXPECT_FALSE(html::limits::too_many_attributes(tag(10) + "<p a=\"unclosed"));
    EXPECT_TRUE(html::limits::too_complex(std::string(html::limits::kMaxHtmlChars + 1, 'a')));
    EXPECT_FALSE(html::limits::too_complex(std::string(1000, 'a')));
}

// ---- Hostile input: nothing in the output may run script ----

namespace {

bool script_scheme(std::string value) {
    std::string c = html::compact_url(value);
    for (char& ch : c) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    std::string stripped;
    for (char ch : c) {
        if (static_cast<unsigned char>(ch) > 32)
            stripped += ch;
    }
    for (std::string_view bad : {"javascript:", "vbscript:", "livescript:", "data:text",
                                 "data:image/svg", "data:application"}) {
        if (stripped.rfind(bad, 0) == 0)
            return true;
    }
    return false;
}

// Parses the output the way a browser would and checks every node.
void expect_inert(const std::string& input, const std::string& output) {
    auto doc = dom::parse_fragment(output, "body");
    for (const auto& n : doc.nodes()) {
        if (n.kind != dom::NodeKind::Element)
            continue;
        EXPECT_EQ(n.ns, dom::Namespace::Html) << input << "\n=> " << output;
        for (std::string_view bad :
             {"script",  "iframe", "object",   "embed",  "frame",    "frameset", "form",
              "input",   "button", "textarea", "select", "base",     "meta",     "link",
              "svg",     "math",   "template", "applet", "noscript", "xmp",      "plaintext",
              "noembed", "video",  "audio",    "source"}) {
            EXPECT_NE(n.name, bad) << input << "\n=> " << output;
        }
        for (const auto& a : n.attributes) {
            EXPECT_FALSE(a.name.size() >= 2 && a.name[0] == 'o' && a.name[1] == 'n')
                << a.name << " in " << input << "\n=> " << output;
            EXPECT_FALSE(script_scheme(a.value)) << a.name << "=" << a.value << " in " << input;
            for (std::string_view url_attr :
                 {"formaction", "action", "srcset", "xlink:href", "background", "poster", "dynsrc",
                  "lowsrc", "data", "ping"}) {
                EXPECT_NE(a.name, url_attr) << input;
            }
            if (a.name == "href" || a.name == "src") {
                // A protocol-relative URL upgraded to https may not parse; a browser then
                // treats it as no link at all.
                auto scheme = html::parsed_scheme(a.value);
                if (!scheme) {
                    EXPECT_EQ(a.value.rfind("https://", 0), 0u) << a.value << " in " << input;
                    continue;
                }
                EXPECT_TRUE(
                    *scheme == "http" || *scheme == "https" || *scheme == "mailto" ||
                    (*scheme == "data" && a.name == "src" && html::raster_data_uri(a.value)))
                    << a.value << " in " << input;
            }
            if (a.name == "style") {
                EXPECT_FALSE(html::css_can_run_script(a.value)) << input;
            }
        }
        if (n.name == "style") {
            for (auto child : n.children) {
                EXPECT_FALSE(html::css_can_run_script(doc.node(child).text)) << input;
            }
        }
    }
    // Cleaning the output again finds nothing more to remove than links that do not parse.
    std::string again = html::sanitize_mail(output, {});
    if (again != output) {
        EXPECT_NE(output.find("=\"https://"), std::string::npos) << input << "\n=> " << output;
    }
}

}  // namespace

TEST(SanitizeMail, HostileCorpusCannotRunScript) {
    const char* corpus[] = {
        // event handlers
        "<img src=x onerror=alert(1)>",
        "<body onload=alert(1)>",
        "<div onmouseover=\"alert(1)\">x</div>",
        "<p ONCLICK=alert(1)>x</p>",
        "<a href=\"https://x.com\" onfocus=alert(1) autofocus>x</a>",
        "<details open ontoggle=alert(1)>",
        "<img src=\"https://x.com/a.png\"/onerror=alert(1)>",
        "<img/src=x\tonerror=alert(1)>",
        // script-capable schemes in every URL attribute
        "<a href=\"javascript:alert(1)\">x</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
        "<a href=\" \x01javascript:alert(1)\">x</a>",
        "<a href=\"java\tscript:alert(1)\">x</a>",
        "<a href=\"java&#x09;script:alert(1)\">x</a>",
        "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
        "<a href=\"&#x6A;avascript&colon;alert(1)\">x</a>",
        "<a href=\"javascript&#0000058alert(1)\">x</a>",
        "<a href=\"vbscript:msgbox(1)\">x</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
        "<a href=\"//javascript:alert(1)\">x</a>",
        "<a href=\"\\\\javascript:alert(1)\">x</a>",
        "<img src=\"javascript:alert(1)\">",
        "<img src=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\">",
        "<img src=\"data:text/html,<script>alert(1)</script>\">",
        "<img src=\"  data:image/png;base64,AAAA\" alt=ok>",
        "<img srcset=\"javascript:alert(1) 1x\">",
        "<img dynsrc=\"javascript:alert(1)\" lowsrc=\"javascript:alert(1)\">",
        "<table background=\"javascript:alert(1)\"><tr><td background=\"javascript:alert(1)\">x",
        "<form action=\"javascript:alert(1)\"><button "
        "formaction=\"javascript:alert(1)\">x</button></form>",
        "<iframe src=\"javascript:alert(1)\"></iframe>",
        "<object data=\"javascript:alert(1)\"></object><embed src=\"javascript:alert(1)\">",
        "<video poster=\"javascript:alert(1)\"><source src=\"javascript:alert(1)\"></video>",
        "<base href=\"javascript:alert(1)//\"><a href=\"/x\">x</a>",
        "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
        "<link rel=stylesheet href=\"javascript:alert(1)\">",
        "<blockquote cite=\"javascript:alert(1)\">q</blockquote><q "
        "cite=\"javascript:alert(1)\">q</q>",
        "<a href=\"cid:x\" ping=\"javascript:alert(1)\">x</a>",
        // namespace confusion
        "<svg><script>alert(1)</script></svg>",
        "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
        "<svg><foreignObject><img src=x onerror=alert(1)></foreignObject></svg>",
        "<svg><style><img src=x onerror=alert(1)></style></svg>",
        "<math><mtext><table><mglyph><style><img src=x "
        "onerror=alert(1)></style></mglyph></table></mtext></math>",
        "<math><mi xlink:href=\"javascript:alert(1)\">x</mi></math>",
        "<math><annotation-xml encoding=\"text/html\"><img src=x "
        "onerror=alert(1)></annotation-xml></math>",
        "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">",
        "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
        // noscript, template, comments, raw text
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<template><script>alert(1)</script><img src=x onerror=alert(1)></template>",
        "<!--<img src=x onerror=alert(1)>-->",
        "<!--><img src=x onerror=alert(1)>-->",
        "<!-- --!><img src=x onerror=alert(1)>-->",
        "<![CDATA[<img src=x onerror=alert(1)>]]>",
        "<?xml ><img src=x onerror=alert(1)>?>",
        "<xmp><script>alert(1)</script></xmp>",
        "<noembed><img src=x onerror=alert(1)></noembed>",
        "<noframes><img src=x onerror=alert(1)></noframes>",
        "<plaintext><script>alert(1)</script>",
        "<textarea><script>alert(1)</script></textarea>",
        "<title><script>alert(1)</script></title>",
        "<style></style><script>alert(1)</script>",
        "<style>a{}</style ><img src=x onerror=alert(1)>",
        "<style>x</stylex><img src=x onerror=alert(1)></style>",
        "<select><option><style><img src=x onerror=alert(1)></style></option></select>",
        // broken markup
        "<scr<script>ipt>alert(1)</scr</script>ipt>",
        "<<script>alert(1)//<</script>",
        "<img src=\"x\" alt=\"\"\"><script>alert(1)</script>",
        "<a href=\"https://x.com\"\"onclick=alert(1)>x</a>",
        "<img src=x onerror=alert(1)",
        "<div <img src=x onerror=alert(1)>>",
        "<p>unclosed <b>bold <i>italic",
        "</p><p/onclick=alert(1)>x",
        "<a href=https://x.com/\"onmouseover=\"alert(1)>x</a>",
        "<img src=`x` onerror=`alert(1)`>",
        "<IMG SRC=\"jav&#x0D;ascript:alert(1);\">",
        "<a href=\"jav&#x0A;ascript:alert(1)\">x</a>",
        "<a href=\"\x0Bjavascript:alert(1)\">x</a>",
        // CSS
        "<p style=\"width:expression(alert(1))\">x</p>",
        "<p style=\"width:ex/**/pression(alert(1))\">x</p>",
        "<p style=\"width:\\65 xpression(alert(1))\">x</p>",
        "<p style=\"background:url(javascript:alert(1))\">x</p>",
        "<p style=\"background:url('j\\61vascript:alert(1)')\">x</p>",
        "<p style=\"-moz-binding:url(http://x/xss.xml#x)\">x</p>",
        "<p style=\"behavior:url(x.htc)\">x</p>",
        "<style>@import 'javascript:alert(1)';</style>",
        "<style>p{width:expression(alert(1))}</style>",
        "<style>p{}</style><style>*{}</STYLE><img src=x onerror=alert(1)>",
    };
    for (const char* input : corpus) {
        std::string output = clean(input);
        expect_inert(input, output);
    }
}

TEST(SanitizeMail, DeepAndWideInputStaysBounded) {
    std::string deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<div><b>";
    deep += "<img src=x onerror=alert(1)>";
    std::string out = clean(deep);
    expect_inert("deep", out);
    std::string wide;
    for (int i = 0; i < 20000; ++i)
        wide += "<p>para";  // unclosed paragraphs are siblings, not nesting
    EXPECT_EQ(clean(wide).size(), std::string("<p>para</p>").size() * 20000);
}

// Past the nesting limit an element that is removed with its content must still take its content
// with it: cutting only its tag would show hidden SVG text and style sheets as ordinary HTML.
TEST(SanitizeMail, AnElementRemovedWithItsContentGoesWholeBeyondTheNestingLimit) {
    std::string open_600;
    std::string close_600;
    for (int i = 0; i < 600; ++i) {
        open_600 += "<div>";
        close_600 += "</div>";
    }
    struct Case {
        const char* name;
        std::string element;
    };
    const std::vector<Case> cases = {
        {"svg", "<svg><style>p{display:none}</style><text>HIDDEN</text></svg>"},
        {"svg within svg", "<svg><svg><text>HIDDEN</text></svg><text>HIDDEN</text></svg>"},
        {"svg with an end tag in a quoted value",
         "<svg><a title=\"</svg>\">HIDDEN</a><text>HIDDEN</text></svg>"},
        {"math", "<math><mi>HIDDEN</mi></math>"},
        {"template", "<template><p>HIDDEN</p></template>"},
        {"object", "<object data=\"x\"><p>HIDDEN</p></object>"},
        {"noscript", "<noscript><style>p{color:red}</style>HIDDEN</noscript>"},
        {"option", "<option>HIDDEN</option>"},
        {"script text naming the end tag",
         "<noscript><script>var s = '</noscript>HIDDEN';</script>HIDDEN</noscript>"},
    };
    for (const auto& c : cases) {
        const std::string out =
            clean(open_600 + "<p>before</p>" + c.element + "<p>after</p>" + close_600);
        EXPECT_EQ(out.find("HIDDEN"), std::string::npos) << c.name;
        EXPECT_EQ(out.find("display:none"), std::string::npos) << c.name;
        EXPECT_EQ(out.find("color:red"), std::string::npos) << c.name;
        EXPECT_NE(out.find("before"), std::string::npos) << c.name;
        EXPECT_NE(out.find("after"), std::string::npos) << c.name;
        expect_inert(c.name, out);
    }
    // Never closed: everything after it goes.
    const std::string open_ended = clean(open_600 + "<p>before</p><svg><text>HIDDEN");
    EXPECT_EQ(open_ended.find("HIDDEN"), std::string::npos);
    EXPECT_NE(open_ended.find("before"), std::string::npos);
    // An ordinary element cut there keeps its text, as before.
    const std::string span = clean(open_600 + "<span>shown</span>" + close_600);
    EXPECT_NE(span.find("shown"), std::string::npos);
}
