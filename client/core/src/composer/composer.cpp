#include "parvex_client/composer/composer.hpp"

#include <nlohmann/json.hpp>

namespace parvex_client::composer {
namespace {

bool blank_text(std::string_view text) {
    for (char32_t c : utf8_to_u32(text)) {
        if (!is_white_space(c))
            return false;
    }
    return true;
}

}  // namespace

std::string_view edit_status(SyncState state) {
    switch (state) {
        case SyncState::Idle:
            return "Unsaved changes";
        case SyncState::Creating:
            return "Creating draft. Your edits remain in this window.";
        case SyncState::Interrupted:
            return "Not saved until the mail engine restarts.";
        case SyncState::Checking:
            return "Checking saved draft. Your edits remain in this window.";
        case SyncState::Conflict:
        case SyncState::Failed:
            return "Conflict. Your edits remain here; save a copy or reload saved.";
    }
    return "Unsaved changes";
}

ReplyMode reply_mode_from(std::string_view text) {
    if (text == "forward")
        return ReplyMode::Forward;
    if (text == "reply-all")
        return ReplyMode::ReplyAll;
    return ReplyMode::Reply;
}

ReplyMode inferred_reply_mode(const model::Draft& draft) {
    if (!draft.thread_id) {
        auto it = draft.extra.find("sourceThreadId");
        if (it != draft.extra.end() && it->second && it->second->is_string() &&
            !it->second->get_ref<const std::string&>().empty())
            return ReplyMode::Forward;
    }
    std::string_view subject = draft.subject;
    while (!subject.empty() &&
           (subject.front() == ' ' || subject.front() == '\t' || subject.front() == '\n' ||
            subject.front() == '\r' || subject.front() == '\f' || subject.front() == '\v'))
        subject.remove_prefix(1);
    if (subject.size() >= 4) {
        std::string head(subject.substr(0, 4));
        for (char& c : head) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (head == "fwd:")
            return ReplyMode::Forward;
    }
    return ReplyMode::Reply;
}

void TextInput::set_value(std::string value) {
    selection = InputSelection::caret(value.size());
    text = std::move(value);
    ++revision;
}

void TextInput::set_selection(InputSelection s) {
    selection = s;
    ++revision;
}

std::string Composer::recipient_value(RecipientField f) const {
    return fields[f].compose(input(f).text);
}

void Composer::set_recipient_value(RecipientField f, std::string_view header) {
    auto [field, typed] = RecipientChips::from_header(header);
    fields[f] = std::move(field);
    auto& chips = fields[f];
    chips.updating_input = true;
    input(f).set_value(typed);
    chips.updating_input = false;
    chips.sync_initial_pending(input(f).text, input(f).selection);
    sync_recipient_placeholder(f);
}

void Composer::sync_recipient_placeholder(RecipientField f) {
    input(f).placeholder =
        f == RecipientField::To && fields[f].chips.empty() ? "Recipients" : std::string();
}

std::optional<RecipientField> Composer::focused_recipient_field(FocusHandle focused) const {
    for (std::size_t i = 0; i < recipient_inputs.size(); ++i) {
        if (focused && recipient_inputs[i].focus == focused)
            return static_cast<RecipientField>(i);
    }
    return std::nullopt;
}

model::Draft Composer::current_draft() const {
    model::Draft d = content;
    d.id = loaded.id;
    d.updated_at = loaded.updated_at;
    auto optional_field = [&](RecipientField f) -> std::optional<std::string> {
        std::string value = recipient_value(f);
        if (trim_ascii(value).empty() && blank_text(value))
            return std::nullopt;
        return value;
    };
    d.cc = optional_field(RecipientField::Cc);
    d.bcc = optional_field(RecipientField::Bcc);
    d.to = recipient_value(RecipientField::To);
    d.subject = subject.text;
    d.body = body.preview;
    d.html = body.html;
    d.format = "html";
    return d;
}

bool Composer::untouched() const {
    if (!baseline)
        return false;
    const model::Draft now = current_draft();
    const auto& p = *baseline;
    auto same_optional = [](const std::optional<std::string>& a,
                            const std::optional<std::string>& b) {
        return a.value_or(std::string()) == b.value_or(std::string());
    };
    auto attachments = [](const model::Draft& d) {
        return d.attachments.value_or(std::vector<parvex_protocol::reader::MailAttachment>{});
    };
    return now.to == p.to && same_optional(now.cc, p.cc) && same_optional(now.bcc, p.bcc) &&
           now.subject == p.subject && body.html == opening_html(p) && loaded.from == p.from &&
           loaded.reminder == p.reminder && attachments(loaded) == attachments(p);
}

bool Composer::saved() const {
    return !body.restarted && !loaded.id.empty() && revision_saved() && !save_in_flight &&
           sync == SyncState::Idle;
}

std::optional<std::string> Composer::thread_id() const {
    if (content.thread_id)
        return content.thread_id;
    auto it = content.extra.find("sourceThreadId");
    if (it != content.extra.end() && it->second && it->second->is_string())
        return it->second->get<std::string>();
    return std::nullopt;
}

nlohmann::json saved_draft(const model::Draft& draft) {
    nlohmann::json v = parvex_base::json::to_value(draft);
    if (draft.format && *draft.format == "html")
        v.erase("body");
    return v;
}

std::string mailto_address_link(std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "mailto:";
    for (char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '@' || c == '+' || c == '-' || c == '.' ||
                          c == '_' || c == '~';
        if (kept) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace parvex_client::composer
