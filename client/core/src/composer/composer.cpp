#include "parvex_client/composer/composer.hpp"

#include <nlohmann/json.hpp>

namespace parvex_client::composer {

model::Draft Composer::current_draft() const {
    model::Draft d = content;
    d.id = draft_id;
    return d;
}

bool Composer::untouched() const {
    return baseline && model::same_draft_content(*baseline, current_draft());
}

bool Composer::saved() const {
    return sync == SyncState::Idle && !save_in_flight && edits == saved_edits;
}

bool QuickReply::has_unsaved_or_inflight() const {
    if (saving)
        return true;
    if (state == QuickReplyState::NoDraft)
        return !text.empty();
    return engine_copy && engine_copy->body != text;
}

nlohmann::json saved_draft(const model::Draft& draft) {
    nlohmann::json v = parvex_base::json::to_value(draft);
    if (draft.format && *draft.format == "html")
        v.erase("body");
    return v;
}

std::string text_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    while (true) {
        const auto end = std::min(text.find('\n', start), text.size());
        out += "<p>";
        for (char c : text.substr(start, end - start)) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\r':
                    break;
                default:
                    out += c;
            }
        }
        out += "</p>";
        if (end == text.size())
            break;
        start = end + 1;
    }
    return out;
}

}  // namespace parvex_client::composer
