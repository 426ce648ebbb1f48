// Mail content: converting Gmail conversations and cleaning received HTML.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "parvex_mime/base64.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_mime/html.hpp"

namespace {

// A newsletter-like page: nested layout tables, inline styles, tracked links and images.
std::string newsletter(std::size_t target_bytes) {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Weekly</title>"
        "<style>body{margin:0}.btn{background:#06c;color:#fff}@media "
        "(max-width:600px){.col{width:100%}}"
        "</style></head><body bgcolor=\"#f4f4f4\" style=\"margin:0;padding:0\">"
        "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
        "border=\"0\">";
    int i = 0;
    while (html.size() < target_bytes) {
        std::string n = std::to_string(i++);
        html +=
            "<tr><td class=\"col\" align=\"center\" valign=\"top\" style=\"padding:16px 24px;"
            "font-family:Helvetica,Arial,sans-serif;font-size:15px;line-height:22px;color:#333\">"
            "<a href=\"https://click.example.com/t/" +
            n +
            "?u=abc&amp;e=def\" target=\"_self\" "
            "onclick=\"track(" +
            n + ")\"><img src=\"https://img.example.com/hero" + n +
            ".jpg\" width=\"600\" height=\"300\" alt=\"Story " + n +
            "\" style=\"display:block;border:0\" srcset=\"a.jpg 2x\"></a>"
            "<h2 style=\"margin:12px 0\">Headline number " +
            n +
            " &amp; more</h2>"
            "<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do "
            "<i>eiusmod</i> tempor incididunt ut labore et dolore magna aliqua.&nbsp;Ut enim "
            "ad minim veniam.</p><!-- spacer --><div class=\"btn\"><a href=\"//example.com/read/" +
            n + "\">Read more</a></div><img src=\"https://pixel.example.com/o/" + n +
            ".gif\" width=\"1\" height=\"1\"></td></tr>";
    }
    html += "</table><script>track()</script></body></html>";
    return html;
}

std::string conversation_json(int messages) {
    nlohmann::json thread = {
        {"id", "18c0f00d"}, {"historyId", "123456"}, {"snippet", "Hello &amp; welcome"}};
    nlohmann::json list = nlohmann::json::array();
    std::string html = newsletter(12'000);
    std::string plain(4'000, 'x');
    for (int i = 0; i < messages; ++i) {
        std::string id = "m" + std::to_string(i);
        nlohmann::json headers = nlohmann::json::array({
            {{"name", "From"}, {"value", "=?utf-8?Q?Ann_Ex=C3=A4mple?= <ann@example.com>"}},
            {{"name", "To"}, {"value", "Bob <bob@example.com>, carol@example.com"}},
            {{"name", "Subject"}, {"value", "=?iso-8859-1?Q?Caf=C3=A9_plans?= for the week"}},
            {{"name", "Message-ID"}, {"value", "<" + id + "@mail.example.com>"}},
            {{"name", "List-Unsubscribe"}, {"value", "<https://example.com/u/" + id + ">"}},
        });
        nlohmann::json payload = {
            {"partId", ""},
            {"mimeType", "multipart/alternative"},
            {"filename", ""},
            {"headers", headers},
            {"body", {{"size", 0}}},
            {"parts",
             nlohmann::json::array(
                 {{{"partId", "0"},
                   {"mimeType", "text/plain"},
                   {"headers", nlohmann::json::array({{{"name", "Content-Type"},
                                                       {"value", "text/plain; charset=utf-8"}}})},
                   {"body",
                    {{"size", plain.size()}, {"data", parvex_mime::base64::encode_url(plain)}}}},
                  {{"partId", "1"},
                   {"mimeType", "text/html"},
                   {"headers",
                    nlohmann::json::array(
                        {{{"name", "Content-Type"}, {"value", "text/html; charset=\"UTF-8\""}}})},
                   {"body",
                    {{"size", html.size()}, {"data", parvex_mime::base64::encode_url(html)}}}}})},
        };
        list.push_back({{"id", id},
                        {"threadId", "18c0f00d"},
                        {"labelIds", {"INBOX", "UNREAD"}},
                        {"snippet", "Lorem ipsum"},
                        {"historyId", "123456"},
                        {"internalDate", std::to_string(1'700'000'000'000LL + i * 60'000)},
                        {"sizeEstimate", 20'000},
                        {"payload", payload}});
    }
    thread["messages"] = list;
    return thread.dump();
}

// Reading a 20-message conversation answer from its bytes and converting it.
void BM_GmailConversation20Html(benchmark::State& state) {
    const std::string json = conversation_json(20);
    for (auto _ : state) {
        auto records = parvex_mime::gmail::read_thread(json);
        auto thread = parvex_mime::gmail::parse_thread(*records);
        benchmark::DoNotOptimize(thread);
    }
    state.SetItemsProcessed(state.iterations() * 20);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
    state.counters["answer_bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_GmailConversation20Html)->Unit(benchmark::kMillisecond);

// Cleaning a 200 KB newsletter for display.
void BM_SanitizeNewsletter200K(benchmark::State& state) {
    const std::string html = newsletter(200 * 1024);
    parvex_mime::html::InlineImageMap images{{"logo@x", "data:image/png;base64,iVBORw0KGgo="}};
    for (auto _ : state) {
        auto out = parvex_mime::html::sanitize_mail(html, images);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_SanitizeNewsletter200K)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Outgoing mail: composer HTML and message building ----
#include "parvex_mime/composer.hpp"
#include "parvex_mime/raw.hpp"

namespace {

// A long reply as the composer keeps it: paragraphs with marks and links, a list and a quote.
std::string outgoing_composer_html(std::size_t target_bytes) {
    std::string html;
    int i = 0;
    while (html.size() < target_bytes) {
        const std::string n = std::to_string(i++);
        html += "<div>Paragraph " + n +
                " with <strong>bold</strong>, <em>italic</em> and a <a "
                "href=\"https://example.com/p/" +
                n +
                "\">link</a> &amp; caf\u00E9.</div><ul><li><div>item</div></li></ul>"
                "<blockquote type=\"cite\"><div>quoted " +
                n + "</div></blockquote>";
    }
    return html;
}

// Reducing 100 KB of pasted HTML to composer HTML.
void BM_OutgoingReduceComposerHtml100K(benchmark::State& state) {
    const std::string html = outgoing_composer_html(100 * 1024);
    for (auto _ : state) {
        auto reduced = parvex_mime::composer::reduce_html(html);
        benchmark::DoNotOptimize(reduced);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_OutgoingReduceComposerHtml100K)->Unit(benchmark::kMillisecond);

// Building a send of an HTML draft (50 KB) with a 1 MB binary attachment.
void BM_OutgoingBuildMessage(benchmark::State& state) {
    parvex_model::draft::Draft draft;
    draft.id = "bench";
    draft.to = "Ann Lee <ann@example.com>, bob@example.com";
    draft.subject = "Quarterly numbers";
    draft.format = parvex_model::draft::DraftFormat::Html;
    draft.html = outgoing_composer_html(50 * 1024);
    std::string file(1024 * 1024, '\0');
    for (std::size_t k = 0; k < file.size(); ++k)
        file[k] = static_cast<char>(k * 131 % 251);
    const std::vector<parvex_mime::raw::RawAttachment> files{
        {"numbers.bin", "application/octet-stream", file}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto message = parvex_mime::raw::build(draft, "me@example.com", "id@parvex.invalid",
                                               "token", files, false);
        bytes = message->size();
        benchmark::DoNotOptimize(message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_OutgoingBuildMessage)->Unit(benchmark::kMillisecond);

}  // namespace
