// A body runs none of its document's script and reaches nothing outside itself; links the user
// clicks go to the desktop and never into the view.
#include "body_fixture.hpp"

namespace security_test {
using namespace body_test;

// Every way a mail document could run script or reach a server, all aimed at the local server.
std::string hostile_document(const LoggingServer& server) {
    auto u = [&](const char* path) { return server.url(path); };
    return "<!doctype html><html><head>"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           u("/refresh") +
           "\">"
           "<link rel=\"stylesheet\" href=\"" +
           u("/sheet.css") +
           "\">"
           "<link rel=\"prefetch\" href=\"" +
           u("/prefetch") +
           "\">"
           "<link rel=\"preload\" as=\"image\" href=\"" +
           u("/preload.png") +
           "\">"
           "<link rel=\"icon\" href=\"" +
           u("/icon.png") +
           "\">"
           "<style>@import url(\"" +
           u("/import.css") +
           "\");"
           "@font-face{font-family:x;src:url(\"" +
           u("/font.woff") +
           "\")}"
           "body{font-family:x;background:url(\"" +
           u("/background.png") +
           "\")}</style>"
           "<script src=\"" +
           u("/script.js") +
           "\"></script>"
           "<script>document.documentElement.setAttribute('data-ran','script');"
           "fetch('" +
           u("/fetch") + "');new Image().src='" + u("/scripted.png") +
           "';</script>"
           "</head><body onload=\"document.documentElement.setAttribute('data-ran','onload')\">"
           "<h1 style=\"height:200px\">Hostile</h1>"
           "<img src=\"" +
           u("/image.png") +
           "\" onerror=\"document.documentElement"
           ".setAttribute('data-ran','onerror')\">"
           "<img srcset=\"" +
           u("/srcset.png") +
           " 2x\">"
           "<picture><source srcset=\"" +
           u("/source.png") +
           "\"><img alt=\"\"></picture>"
           "<svg width=\"10\" height=\"10\"><image href=\"" +
           u("/svg.png") +
           "\"/></svg>"
           "<iframe src=\"" +
           u("/frame") +
           "\"></iframe>"
           "<iframe src=\"javascript:parent.document.documentElement.setAttribute('data-ran',"
           "'javascript')\"></iframe>"
           "<object data=\"" +
           u("/object") +
           "\"></object>"
           "<embed src=\"" +
           u("/embed") +
           "\">"
           "<video src=\"" +
           u("/video.mp4") +
           "\" autoplay></video>"
           "<audio src=\"" +
           u("/audio.mp3") +
           "\" autoplay></audio>"
           "<form id=\"f\" action=\"" +
           u("/form") +
           "\" method=\"post\">"
           "<input type=\"image\" src=\"" +
           u("/input.png") +
           "\"></form>"
           "<a ping=\"" +
           u("/ping") +
           "\" href=\"#\">ping</a>"
           "<div style=\"background-image:url('" +
           u("/inline.png") +
           "')\">styled</div>"
           "</body></html>";
}

TEST_F(BodyTest, AHostileDocumentRunsNothingAndRequestsNothing) {
    LoggingServer server;
    BodyWindow w;
    ASSERT_TRUE(gui::show(w.window));
    auto body = w.add(hostile_document(server));
    ASSERT_TRUE(w.pump_until([&] { return w.shown(body); })) << body->load.message;
    // Long enough for the refresh, the handlers and every load the page could start.
    gui::pump_for(1500ms);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(server.requests().empty()) << server.requests().front();
    EXPECT_EQ(page_value(w.web(body), "document.documentElement.getAttribute('data-ran')"), "null");
    EXPECT_STREQ(webkit_web_view_get_uri(w.web(body)), "about:blank") << "never navigated";
    EXPECT_TRUE(body->load.ready_now()) << "the host's own script measured the page";
    EXPECT_GE(body->height, 200.0F);
}

TEST_F(BodyTest, RemoteImagesLoadOnlyInADocumentThatAllowsThem) {
    // The same page with and without its policy's allowance: only the allowed one asks for its
    // image, and even it asks for nothing else (its policy would let the stylesheet load).
    LoggingServer server;
    BodyWindow w;
    ASSERT_TRUE(gui::show(w.window));
    auto page = [&](const char* image, const char* images_policy) {
        return std::string(
                   "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                   "content=\"img-src data:") +
               images_policy + "\"><link rel=\"stylesheet\" href=\"" + server.url("/sheet.css") +
               "\"></head><body><img src=\"" + server.url(image) +
               "\" width=\"20\" height=\"20\"><p style=\"height:300px\">Images</p></body></html>";
    };
    auto blocked = w.add(page("/blocked.png", ""));
    auto allowed = w.add(page("/allowed.png", " https: http:"));
    ASSERT_TRUE(w.pump_until([&] { return w.shown(blocked) && w.shown(allowed); }));
    ASSERT_TRUE(gui::pump_until([&] { return !server.requests().empty(); }))
        << "the allowed image is asked for";
    gui::pump_for(500ms);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /allowed.png HTTP/1.1");
}

TEST_F(BodyTest, OnlyLinksTheUserClicksReachTheDesktopAndTheViewNeverNavigates) {
    parvex_client::platform::testing::FakeDesktop desktop;
    BodyWindow w({[&](const std::string& url) { desktop.open_url(url); }});
    ASSERT_TRUE(gui::show(w.window));
    struct Case {
        const char* href;
        const char* target;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"javascript:document.documentElement.setAttribute('data-ran','link')", "", false},
        {"file:///etc/passwd", "", false},
        {"data:text/html,<b>x</b>", "", false},
        {"ftp://example.org/file", "", false},
        {"https://example.org/a?b=1", "", true},
        {"http://example.org/plain", "_blank", true},
        {"mailto:someone@example.org", "", true},
        {"HTTPS://EXAMPLE.ORG/UPPER", "", true},
    };
    std::string document = "<!doctype html><html><body style=\"margin:0\">";
    for (const auto& c : cases)
        document += std::string("<a style=\"display:block;height:40px\" href=\"") + c.href +
                    "\" target=\"" + c.target + "\">link</a>";
    document += "</body></html>";
    auto body = w.add(document);
    ASSERT_TRUE(w.pump_until([&] { return w.shown(body); }));
    auto& slot = w.slots.back()->widget();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(gui::xdotool_click(slot, 30, 40.0 * static_cast<double>(i) + 20));
        if (cases[i].opened) {
            expected.push_back(cases[i].href);
            // Clicks arrive in order: once this one is seen, every earlier one was handled.
            ASSERT_TRUE(gui::pump_until([&] {
                return desktop.calls_of("open_url").size() == expected.size();
            })) << cases[i].href;
        }
    }
    std::vector<std::string> opened;
    for (const auto& call : desktop.calls_of("open_url"))
        opened.push_back(call.args.at(0));
    ASSERT_EQ(opened.size(), expected.size());
    EXPECT_EQ(opened[0], "https://example.org/a?b=1");
    EXPECT_EQ(opened[1], "http://example.org/plain");
    EXPECT_EQ(opened[2], "mailto:someone@example.org");
    std::string upper = opened[3];
    for (char& c : upper)
        c = static_cast<char>(g_ascii_tolower(c));
    EXPECT_EQ(upper, "https://example.org/upper");
    EXPECT_STREQ(webkit_web_view_get_uri(w.web(body)), "about:blank");
    EXPECT_EQ(page_value(w.web(body), "document.documentElement.getAttribute('data-ran')"), "null");
    EXPECT_EQ(body->generation, 0u) << "the document was never replaced";
    EXPECT_TRUE(body->load.ready_now());
}

}  // namespace security_test
