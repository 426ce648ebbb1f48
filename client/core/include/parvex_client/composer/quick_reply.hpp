// The quick reply's texts and drafts as pure functions, and the model its view draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/composer/composer.hpp"
#include "parvex_client/model/draft.hpp"
#include "parvex_protocol/reader.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_client::composer {

// "Re: " and the subject, unless it already starts with "re:" in any letter case.
std::string reply_subject(std::string_view subject);
// A random version-4 UUID in lower-case 8-4-4-4-12 form.
std::string new_draft_uuid();
HeaderFields header_fields(const parvex_protocol::reader::ReplyTargets& targets);
// The saved draft with the text as its body, the text's HTML followed by the quote as its HTML,
// and To and Cc replaced when `fields` are given.
model::Draft build_quick_reply_draft(const model::Draft& saved, std::string_view text,
                                     std::string_view quote,
                                     const std::optional<HeaderFields>& fields);
// A person's chip text: the collapsed name, or the address when the name is empty or reads as
// an address.
std::string addressing_label(const parvex_protocol::reader::ReplyPerson& person);
// "A", "A and B", "A and 2 more"; none for nobody.
std::optional<std::string> addressing_summary(
    const std::vector<parvex_protocol::reader::ReplyPerson>& people);
// The conversation's draft row as soon as a quick reply's draft settles.
parvex_protocol::snapshot::RowDraft row_draft_from(const model::Draft& saved, std::string_view text,
                                                   std::string recipients);

// The longest HTML a quick reply saves.
inline constexpr std::size_t kQuickReplyHtmlLimit = 204'800;

// What the quick reply under the open conversation draws this frame.
struct QuickReplyView {
    bool shown = false;
    bool card = false;  // the open card; else the bar
    FocusHandle focus;
    std::string text;
    std::uint64_t text_revision = 0;
    std::uint64_t opens = 0;
    bool animate = false;  // the card's reveal runs
    bool reply_all = false;
    std::string recipients;  // the card's recipients line
    std::optional<std::string> status;
    bool send_disabled = false;
    bool send_enabled = false;  // the Send button itself (text present and Send not disabled)
    bool mode_disabled = false;
    bool expand_disabled = false;
    bool close_disabled = false;
    bool read_only = false;
    int text_height = 78;
    // The bar.
    bool continue_mode = false;
    std::string preview;
    std::string open_label;
    bool open_disabled = false;
    friend bool operator==(const QuickReplyView&, const QuickReplyView&) = default;
};

// The mode menu's rows: label, action number, enabled, checked.
struct QuickReplyMenuRow {
    std::string label;
    int action = 0;
    bool enabled = true;
    bool checked = false;
    friend bool operator==(const QuickReplyMenuRow&, const QuickReplyMenuRow&) = default;
};

}  // namespace parvex_client::composer
