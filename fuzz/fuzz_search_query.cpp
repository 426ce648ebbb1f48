// Search queries of the local search language: the first line of the input is a query, the rest
// a text to take excerpts from. Any query is cut into terms or refused, and evaluating it against
// a conversation, highlighting and excerpting never fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_model/mail.hpp"
#include "parvex_model/search.hpp"

namespace {

namespace search = parvex_model::search;
namespace mail = parvex_model::mail;
using parvex_fuzz::require;

mail::Thread sample_conversation(std::string_view text) {
    mail::Thread t;
    t.id = "t1";
    t.subject = "Quarterly planning";
    t.snippet = "Notes from today";
    t.labels = {"INBOX", "UNREAD", "Label_1"};
    for (int i = 0; i < 2; ++i) {
        mail::Message m;
        m.id = "m" + std::to_string(i);
        m.from = i == 0 ? "Ann Example" : "\xC3\x84rger Bot";
        m.email = i == 0 ? "ann@example.com" : "bot@\xC3\xA4rger.example";
        m.to = "Team <team@example.com>";
        m.cc = "carol@example.com";
        m.date = 1'700'000'000'000 + i * 86'400'000;
        m.body = std::string(text);
        if (i == 1)
            m.labels = mail::LabelIds{"SENT", "STARRED"};
        m.attachments.push_back(mail::Attachment{"a1", m.id, "report.pdf", 48213, std::nullopt,
                                                 "application/pdf", std::nullopt, std::nullopt,
                                                 false, "attachment", "1"});
        t.messages.push_back(std::move(m));
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = parvex_fuzz::as_text(data, size);
    const std::size_t eol = input.find('\n');
    const std::string_view query = input.substr(0, eol);
    const std::string_view text = eol == std::string_view::npos ? std::string_view()
                                                                : input.substr(eol + 1);
    const search::LabelDirectory directory = {
        {"Label_1", "Work/Projects 2024", parvex_model::labels::LabelType::User, std::nullopt},
        {"STARRED", "STARRED", parvex_model::labels::LabelType::System, std::nullopt},
    };
    const mail::Thread thread = sample_conversation(text);
    const std::int64_t now = 1'750'000'000'000;

    (void)search::tokenize_query(query);
    auto terms = search::search_terms(query);
    if (terms.ok()) {
        require(terms->size() <= search::kMaxQueryTerms, "at most 100 terms");
        for (const auto& term : *terms) {
            (void)search::SearchFilter::classify(term, now);
            (void)search::search_date(term, now);
        }
        const auto tokens = search::query_tokens(*terms);
        for (const auto& message : thread.messages) {
            search::QueryParser parser(tokens, message, message.effective_labels(thread.labels),
                                       directory);
            (void)parser.any();
            require(parser.position() <= tokens.size(), "the parser stays inside its tokens");
        }
        if (auto excerpt = search::search_excerpt(text, *terms))
            require(parvex_fuzz::is_utf8(*excerpt) || !parvex_fuzz::is_utf8(text),
                    "an excerpt of UTF-8 text is UTF-8");
    }
    (void)search::search_membership(thread, query, directory);
    (void)search::search_answer(thread, query, directory);
    (void)search::search_highlights(query);
    (void)search::exact_address(query);
    (void)search::named_labels(query, directory);
    (void)search::chars_after(text, text.size() / 2);
    return 0;
}
