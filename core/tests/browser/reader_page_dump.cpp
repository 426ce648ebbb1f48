// Writes the reader documents of a hostile message for the browser test: remote images off and
// on, and a control page with a script and a remote image and no document around them. Usage:
// reader_page_dump PORT OUT_DIR
#include <fstream>
#include <iostream>
#include <string>

#include "parvex_core/documents/reader_document.hpp"

namespace {

std::string hostile_html(const std::string& origin) {
    const std::string o = origin;
    return "<html><head><base href=\"" + o + "/base/\"><link rel=stylesheet href=\"" + o +
           "/link.css\"><meta http-equiv=\"refresh\" content=\"0;url=" + o +
           "/refresh\"></head><body onload=\"fetch('" + o + "/onload')\" background=\"" + o +
           "/bg.gif\"><script>fetch('" + o +
           "/script');document.title='pwned';window.pwned=1</script>"
           "<img src=\"" +
           o +
           "/remote.gif\" width=\"1\" height=\"1\">"
           "<img src=\"x\" onerror=\"fetch('" +
           o +
           "/onerror')\">"
           "<div style=\"background:url(" +
           o +
           "/style-bg.gif)\">styled</div>"
           "<style>@import url(" +
           o + "/import.css);body{background:url(" + o +
           "/css-bg.gif)}@font-face{font-family:f;src:url(" + o +
           "/font.woff)}p{font-family:f}</style>"
           "<iframe src=\"" +
           o + "/frame\"></iframe><object data=\"" + o + "/object\"></object><embed src=\"" + o +
           "/embed\">"
           "<svg><image href=\"" +
           o + "/svg.png\"/><script>fetch('" + o +
           "/svg-script')</script></svg>"
           "<video poster=\"" +
           o + "/poster.png\" src=\"" + o +
           "/v.mp4\" autoplay></video>"
           "<audio src=\"" +
           o +
           "/a.mp3\" autoplay></audio>"
           "<picture><source srcset=\"" +
           o +
           "/srcset.png\"><img src=\"cid:logo@x\"></picture>"
           "<a href=\"javascript:fetch('" +
           o +
           "/js-link')\" id=\"l\">link</a>"
           "<form action=\"" +
           o + "/form\"><input type=\"image\" src=\"" + o +
           "/input.png\"></form>"
           "<math><mtext><img src=\"x\" onerror=\"fetch('" +
           o +
           "/math')\"></mtext></math>"
           "<table background=\"" +
           o +
           "/table.gif\"><tr><td>cell</td></tr></table>"
           "<p>Text</p></body></html>";
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: reader_page_dump PORT OUT_DIR\n";
        return 2;
    }
    namespace docs = parvex_core::documents;
    const std::string origin = std::string("http://127.0.0.1:") + argv[1];
    const std::string dir = argv[2];
    const std::string html = hostile_html(origin);
    const docs::InlineImages images = {
        {"logo@x",
         "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="}};
    auto off = docs::render_document(html, images, false, docs::DocumentVariant::Mac);
    auto on = docs::render_document(html, images, true, docs::DocumentVariant::Mac);
    if (!off || !on) {
        std::cerr << "no document\n";
        return 1;
    }
    const bool ok = write_file(dir + "/doc-off.html", off->page) &&
                    write_file(dir + "/doc-on.html", on->page) &&
                    write_file(dir + "/control.html",
                               "<html><body><script>fetch('" + origin +
                                   "/script');document.title='pwned';window.pwned=1</script>"
                                   "<img src=\"" +
                                   origin + "/remote.gif\"></body></html>");
    return ok ? 0 : 1;
}
