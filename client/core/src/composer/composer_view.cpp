#include "parvex_client/composer/composer_view.hpp"

#include <algorithm>
#include <cctype>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/kit/dates.hpp"

namespace parvex_client::composer {
namespace {

constexpr double kWidePage = 760;
constexpr double kWidestInline = 960;
constexpr double kCardSides = 48;
constexpr double kSummaryThreshold = 664;
constexpr std::size_t kPreviewLimit = 6000;

// The statuses that follow the draft's saved state rather than standing on their own.
constexpr std::array<std::string_view, 7> kSettled{"Saved",
                                                   "Saving…",
                                                   "Draft saved",
                                                   "Empty draft · saved after typing",
                                                   "Unsaved changes",
                                                   "Unsaved changes · connection restored",
                                                   "Saved · draft recovered"};

std::string trimmed(std::string_view s) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && space(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && space(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

bool blank(const std::optional<std::string>& s) {
    return !s || trimmed(*s).empty();
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A preview cut to `limit` bytes, backed off to a character boundary.
std::string cut_preview(const std::string& text) {
    if (text.size() <= kPreviewLimit)
        return text;
    std::size_t end = kPreviewLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// A composer action of this draft is waiting for the engine's answer.
bool request_waiting(const app::MailApp& app, ComposerIntent::Kind kind) {
    const auto& c = *app.composer;
    return std::any_of(app.intents.begin(), app.intents.end(), [&](const auto& entry) {
        const auto* intent = std::get_if<app::Intent::Composer>(&entry.second.kind);
        return intent && intent->composer.kind == kind && intent->composer.draft_id == c.draft_id;
    });
}

const std::vector<parvex_protocol::snapshot::SendIdentity>* identities_of(const app::MailApp& app) {
    const auto& c = *app.composer;
    if (app.snapshot && app.snapshot->account_id == c.account_id)
        return &app.snapshot->identities;
    if (c.settings.loaded)
        return &c.settings.identities;
    return nullptr;
}

std::string default_address(const app::MailApp& app) {
    const auto& c = *app.composer;
    if (!app.snapshot)
        return {};
    if (app.snapshot->account_id == c.account_id)
        return app.snapshot->address;
    for (const auto& a : app.snapshot->accounts) {
        if (a.id == c.account_id)
            return a.email;
    }
    return {};
}

bool has_snippets(const app::MailApp& app) {
    const auto& c = *app.composer;
    if (app.snapshot && app.snapshot->account_id == c.account_id)
        return !app.snapshot->preferences.snippets.empty();
    return !c.settings.snippets.empty();
}

}  // namespace

double composer_width(bool inline_card, double column_width) {
    if (!inline_card)
        return kWidePage;
    return std::min(std::max(0.7 * column_width, kWidePage), kWidestInline);
}

double content_width(bool inline_card, double column_width) {
    return std::min(column_width, composer_width(inline_card, column_width)) - kCardSides;
}

double card_height_limit(double viewport_height) {
    return std::max(viewport_height - 230, 300.0);
}

double field_height_limit(bool inline_card, double viewport_height, int shown_rows) {
    const double budget = inline_card
                              ? std::clamp(card_height_limit(viewport_height) - 200, 40.0, 120.0)
                              : std::clamp(viewport_height - 360, 96.0, 220.0);
    return std::max(budget / std::max(shown_rows, 1), 40.0);
}

std::string_view mode_label(ReplyMode mode) {
    switch (mode) {
        case ReplyMode::Reply:
            return "Reply";
        case ReplyMode::ReplyAll:
            return "Reply All";
        case ReplyMode::Forward:
            return "Forward";
    }
    return "Reply";
}

std::string_view field_name(RecipientField field) {
    switch (field) {
        case RecipientField::To:
            return "To";
        case RecipientField::Cc:
            return "Cc";
        case RecipientField::Bcc:
            return "Bcc";
    }
    return "To";
}

Summary recipient_summary(const RecipientFields& fields, double width) {
    Summary out;
    std::vector<std::string> spoken;
    const std::size_t shown = width < kSummaryThreshold ? 1 : 2;
    std::size_t total = 0;
    for (auto field : {RecipientField::To, RecipientField::Cc, RecipientField::Bcc}) {
        const std::string prefix =
            field == RecipientField::To ? std::string() : std::string(field_name(field));
        for (const auto& chip : fields[field].chips) {
            ++total;
            const std::string detail = chip.detail();
            spoken.push_back(prefix.empty() ? detail : prefix + " " + detail);
            if (out.shown.size() < shown) {
                out.shown.push_back({prefix.empty() ? chip.label() : prefix + " " + chip.label(),
                                     prefix.empty() ? detail : prefix + ": " + detail,
                                     chip.address.has_value()});
            }
        }
    }
    out.more = total - out.shown.size();
    if (spoken.empty()) {
        out.label = "No recipients";
    } else {
        for (std::size_t i = 0; i < spoken.size(); ++i)
            out.label += (i ? ", " : "") + spoken[i];
    }
    return out;
}

bool blank_draft(const model::Draft& d) {
    if (!trimmed(d.to).empty() || !blank(d.cc) || !blank(d.bcc) || !trimmed(d.subject).empty())
        return false;
    const std::string body = trimmed(d.body);
    if (!body.empty() && !(d.signature && body == trimmed(*d.signature)))
        return false;
    if (d.attachments && !d.attachments->empty())
        return false;
    return !d.html || d.html->empty();
}

StatusLine composer_status(const app::MailApp& app) {
    const auto& c = *app.composer;
    using Kind = ComposerIntent::Kind;
    const auto pending = [&](PendingAction a) { return c.pending_action == a; };
    if (pending(PendingAction::Attach) || request_waiting(app, Kind::Attach))
        return {"Attaching files…", false};
    if (pending(PendingAction::RemoveAttachment) || request_waiting(app, Kind::RemoveAttachment))
        return {"Removing attachment…", false};
    if (c.delivery)
        return {c.status, false};
    if (pending(PendingAction::Send) || request_waiting(app, Kind::Queue))
        return {"Sending…", false};
    if (pending(PendingAction::Schedule) || request_waiting(app, Kind::Schedule))
        return {"Scheduling…", false};
    if (c.deleting)
        return {"Deleting…", false};
    if (!app.connected)
        return {c.status, false};
    if (c.sync != SyncState::Idle)
        return {c.status, c.recovering()};
    if (c.save_in_flight)
        return {"Saving…", false};
    const bool settled =
        c.status.empty() || std::find(kSettled.begin(), kSettled.end(), c.status) != kSettled.end();
    if (!settled)
        return {c.status, true};
    const auto& body = c.body;
    const bool nothing_unread = !body.has_ready_editor() || body.current();
    if (c.edits != c.saved_edits || !nothing_unread)
        return {"Unsaved changes", false};
    if (c.saved() && app.snapshot && app.snapshot->mode == "demo")
        return {"Demo · no delivery", false};
    if (c.saved() && !blank_draft(c.current_draft()))
        return {"Saved", false};
    return {};
}

ComposerView composer_view(const app::MailApp& app, const CardGeometry& g) {
    ComposerView v;
    if (!app.composer)
        return v;
    const auto& c = *app.composer;
    v.open = true;
    v.locked = !app.composer_edit_gate();
    v.busy = v.locked || c.sync != SyncState::Idle || !app.connected;
    v.inline_card = app.composer_inline();
    v.carries_quick_reply = c.quick_reply.has_value();
    v.composer_width = composer_width(v.inline_card, g.column_width);
    v.content_width = content_width(v.inline_card, g.column_width);
    v.card_height_limit = v.inline_card ? card_height_limit(g.viewport_height) : 0;
    v.highlight = !v.busy && (g.external_drag || c.body.file_drag);
    v.drop_target = g.external_drag && !v.busy;

    v.mode = c.reply_mode;
    v.expanded = c.recipients_expanded;
    v.reply_header = v.inline_card && c.thread_id().has_value();
    if (v.reply_header && !v.expanded)
        v.summary = recipient_summary(c.fields, v.content_width);

    v.rows = !v.inline_card || v.expanded;
    if (v.rows) {
        const int shown_rows = 1 + (c.show_cc ? 1 : 0) + (c.show_bcc ? 1 : 0);
        v.field_height_limit = field_height_limit(v.inline_card, g.viewport_height, shown_rows);
        for (auto field : {RecipientField::To, RecipientField::Cc, RecipientField::Bcc}) {
            auto& out = v.fields[static_cast<std::size_t>(field)];
            out.shown = field == RecipientField::To || (field == RecipientField::Cc && c.show_cc) ||
                        (field == RecipientField::Bcc && c.show_bcc);
            if (!out.shown)
                continue;
            const auto& chips = c.fields[field];
            for (std::size_t i = 0; i < chips.chips.size(); ++i) {
                const auto& chip = chips.chips[i];
                const auto* one = chips.selection.chip();
                const bool selected = chips.selection.all() || (one && one->index == i);
                const std::string detail = chip.detail();
                out.chips.push_back({chip.label(), detail,
                                     detail + ", " + std::string(field_name(field)) +
                                         (selected ? ", selected" : ""),
                                     chip.address.has_value(), selected});
            }
        }
        if (c.suggestions && !c.suggestions->rows.empty() &&
            c.input(c.suggestions->field).text == c.suggestions->query &&
            v.fields[static_cast<std::size_t>(c.suggestions->field)].shown) {
            v.suggestions_field = c.suggestions->field;
            for (std::size_t i = 0; i < c.suggestions->rows.size(); ++i) {
                const auto& row = c.suggestions->rows[i];
                v.suggestions.push_back(
                    {"suggestion-" + row.email,
                     row.name.empty() ? row.email : row.name + " <" + row.email + ">", row.name,
                     row.email, i == c.highlighted_suggestion});
            }
        }
        v.from_address =
            c.content.from && !c.content.from->empty() ? *c.content.from : default_address(app);
        if (const auto* ids = identities_of(app)) {
            for (const auto& id : *ids) {
                v.identities.push_back({id.email, id.name});
                if (!v.from_name && equal_ignoring_ascii_case(id.email, v.from_address))
                    v.from_name = id.name;
            }
        }
        v.from_picker_open = c.from_picker_open;
        if (c.spelling.text == c.subject.text)
            v.subject_misspelled = c.spelling.ranges;
    }

    v.format = c.body.format;
    v.link_open = c.link_field.has_value();
    v.toolbar_enabled = !v.locked && c.body.has_ready_editor();
    const bool overlay = app.dialog_open || app.drawer.open || app.spelling_menu_open ||
                         app.connection.switch_transition;
    v.editor_visible = !c.body.failed && !overlay;
    if (c.body.failed) {
        v.body = BodyShows::Failed;
    } else if (v.editor_visible && c.body.has_ready_editor()) {
        v.body = BodyShows::Editor;
    } else {
        v.preview = cut_preview(c.body.preview);
        v.body = !v.preview.empty() ? BodyShows::Preview
                 : v.editor_visible ? BodyShows::Placeholder
                                    : BodyShows::Nothing;
    }
    v.body_height = std::max<double>(c.body.height.value_or(140.0F), 140.0);

    if (c.content.attachments) {
        for (const auto& a : *c.content.attachments)
            v.attachments.push_back({a.id, a.name, a.size});
    }
    if (c.content.reminder) {
        v.reminder = "Remind " + kit::dates::schedule_label(c.content.reminder->at) +
                     (c.content.reminder->rule == "if-no-reply" ? " if no reply" : "");
    }
    v.status = composer_status(app);
    v.send_later_labelled = v.content_width >= kSummaryThreshold;
    v.snippets = has_snippets(app);
    v.conflict_row = c.recovering();
    v.reload_saved = c.sync == SyncState::Conflict && c.engine_copy.has_value();
    v.can_save_copy = app.connected && !c.save_in_flight;
    v.can_return_to_reader = c.full_page && c.thread_id().has_value() && app.reader_shown &&
                             app.selected == c.thread_id();
    return v;
}

namespace {

constexpr std::array<FormatMenuItem, 14> kFormatMenu{{
    {"Bold", "bold", "cmd-b"},
    {"Italic", "italic", "cmd-i"},
    {"Underline", "underline", "cmd-u"},
    {"Strikethrough", "strike", "cmd-shift-s"},
    {"", "", ""},
    {"Add Link…", "link", "cmd-k"},
    {"", "", ""},
    {"Bulleted List", "bulletList", "cmd-shift-8"},
    {"Numbered List", "orderedList", "cmd-shift-7"},
    {"Indent", "indentList", "cmd-]"},
    {"Outdent", "outdentList", "cmd-["},
    {"", "", ""},
    {"Increase Quote Level", "increaseQuote", "cmd-'"},
    {"Decrease Quote Level", "decreaseQuote", "cmd-alt-'"},
}};

}  // namespace

std::optional<std::string_view> body_key_command(const keys::Keystroke& keystroke) {
    for (const auto& item : kFormatMenu) {
        if (item.keys.empty())
            continue;
        auto parsed = keys::parse_keystroke(item.keys);
        if (parsed.ok() && parsed.value() == keystroke)
            return item.command;
    }
    return std::nullopt;
}

std::span<const FormatMenuItem> format_menu() {
    return kFormatMenu;
}

bool format_checked(const Format& f, std::string_view command) {
    if (command == "bold")
        return f.bold;
    if (command == "italic")
        return f.italic;
    if (command == "underline")
        return f.underline;
    if (command == "strike")
        return f.strike;
    if (command == "bulletList")
        return f.bullet_list;
    if (command == "orderedList")
        return f.ordered_list;
    return false;
}

}  // namespace parvex_client::composer
