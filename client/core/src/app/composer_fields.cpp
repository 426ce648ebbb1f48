// The composer's recipient fields while the user edits them (keys, chip gestures, typing, paste,
// commit and the field's own undo), recipient suggestions, attachments and the subject's spelling.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app_log.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using composer::AppendOutcomeKind;
using composer::ChipSelection;
using composer::InputSelection;
using composer::RecipientField;

std::string join_kept(const std::vector<std::string>& kept) {
    std::string out;
    for (const auto& k : kept) {
        if (!out.empty())
            out += ", ";
        out += k;
    }
    return out;
}

bool white_only(std::string_view text) {
    for (char32_t c : composer::utf8_to_u32(text)) {
        if (!composer::is_white_space(c))
            return false;
    }
    return true;
}

struct Offered {
    std::vector<std::string> kept;
    bool added = false;
};

Offered offer_entries(composer::RecipientChips& chips, const std::vector<std::string>& entries) {
    Offered out;
    for (const auto& e : entries) {
        const auto outcome = chips.append_raw(e);
        if (outcome.kind == AppendOutcomeKind::Added)
            out.added = true;
        else if (outcome.kind == AppendOutcomeKind::Rejected)
            out.kept.push_back(e);
    }
    return out;
}

}  // namespace

bool MailApp::composer_inline() const {
    return composer && !composer->full_page && reader_shown && selected && account_id &&
           composer->account_id == *account_id && composer->thread_id() == selected;
}

void MailApp::send_composer_message() {
    if (!composer || composer->request_in_flight || composer->queued || composer->pending_action)
        return;
    composer->body.freeze();
    composer->pending_action = composer::PendingAction::Send;
    if (composer->saved())
        composer_saved();
    else
        save_draft();
}

void MailApp::discard_composer_draft(const std::string& account, const std::string& draft_id,
                                     std::int64_t updated_at, bool untouched) {
    discard_later(account_id.value_or(account), account, draft_id, updated_at, untouched);
}

void MailApp::log_composer_event(std::string_view event, const std::string& error) {
    kAppLog.warn(event, {{"category", "ui"}, {"error", error}});
}

// ---- the recipient fields ----

void MailApp::hide_recipient_suggestions(RecipientField field) {
    if (composer && composer->suggestions && composer->suggestions->field == field)
        composer->suggestions.reset();
}

void MailApp::set_recipient_input(RecipientField field, std::string text) {
    auto& chips = composer->fields[field];
    auto& input = composer->input(field);
    chips.updating_input = true;
    input.set_value(std::move(text));
    chips.input_text = input.text;
    chips.input_selection = input.selection;
    chips.updating_input = false;
}

bool MailApp::recipient_undo(bool redo) {
    if (!composer_edit_gate())
        return false;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field)
        return false;
    auto& chips = composer->fields[*field];
    auto& input = composer->input(*field);
    auto state =
        redo ? chips.redo(input.text, input.selection) : chips.undo(input.text, input.selection);
    if (!state)
        return true;
    hide_recipient_suggestions(*field);
    chips.scroll_to_end();
    chips.updating_input = true;
    if (state->first != input.text)
        input.set_value(state->first);
    if (state->second != input.selection)
        input.set_selection(state->second);
    chips.updating_input = false;
    composer->sync_recipient_placeholder(*field);
    draft_changed();
    return true;
}

bool MailApp::paste_recipient(RecipientField field, std::string_view clipboard) {
    if (!composer_edit_gate() || clipboard.empty())
        return false;
    auto& chips = composer->fields[field];
    auto& input = composer->input(field);
    const std::string typed = input.text;
    const auto before = chips.snapshot(typed);
    std::vector<std::string> kept;
    bool added = false;
    if (chips.selection.all()) {
        chips.clear_all();
        if (auto outcome = composer::interpret_input(clipboard, true)) {
            auto offered = offer_entries(chips, outcome->completed);
            kept = std::move(offered.kept);
            if (!outcome->pending.empty())
                kept.push_back(outcome->pending);
        } else {
            std::string flat(clipboard);
            std::replace_if(
                flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
            kept.push_back(flat);
        }
        chips.push_undo(before);
    } else {
        const auto sel = input.selection;
        const std::string candidate = typed.substr(0, std::min(sel.start, typed.size())) +
                                      std::string(clipboard) +
                                      typed.substr(std::min(sel.end, typed.size()));
        auto outcome = composer::interpret_input(candidate, true);
        const bool breaks = clipboard.find_first_of("\r\n") != std::string_view::npos;
        if (!outcome || (outcome->completed.empty() && !breaks)) {
            chips.end_typing_run();
            return false;
        }
        auto offered = offer_entries(chips, outcome->completed);
        kept = std::move(offered.kept);
        added = offered.added;
        if (!outcome->pending.empty())
            kept.push_back(outcome->pending);
        if (added || join_kept(kept) != typed)
            chips.push_undo(before);
    }
    const bool all = chips.selection.all() != nullptr;
    chips.selection = {};
    if (all || added)
        chips.scroll_to_end();
    set_recipient_input(field, join_kept(kept));
    composer->sync_recipient_placeholder(field);
    draft_changed();
    suggest_recipient(field, input.text);
    return true;
}

bool MailApp::recipient_backspace() {
    if (!composer_edit_gate())
        return false;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field)
        return false;
    auto& chips = composer->fields[*field];
    auto& input = composer->input(*field);
    if (const auto* chip = chips.selection.chip()) {
        const auto before = chips.snapshot(input.text);
        if (chips.remove(chip->index)) {
            chips.push_undo(before);
            chips.input_text = input.text;
            composer->sync_recipient_placeholder(*field);
            draft_changed();
        }
        return true;
    }
    if (chips.selection.all()) {
        const auto before = chips.snapshot(input.text);
        chips.clear_all();
        chips.push_undo(before);
        if (!input.text.empty())
            set_recipient_input(*field, "");
        chips.input_text.clear();
        composer->sync_recipient_placeholder(*field);
        draft_changed();
        return true;
    }
    if (input.selection.start == 0 && input.selection.end == 0 && chips.select_last()) {
        chips.scroll_to_selection();
        hide_recipient_suggestions(*field);
        redraw();
        return true;
    }
    return false;
}

bool MailApp::recipient_delete() {
    if (!composer_edit_gate())
        return false;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field || composer->fields[*field].selection.none())
        return false;
    return recipient_backspace();
}

bool MailApp::recipient_move_left() {
    if (!composer)
        return false;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field)
        return false;
    auto& chips = composer->fields[*field];
    auto& input = composer->input(*field);
    if (chips.selection.none()) {
        if (input.selection.start != 0 || input.selection.end != 0 || !chips.select_last())
            return false;
    } else if (const auto* chip = chips.selection.chip()) {
        chips.selection.value = ChipSelection::Chip{chip->index > 0 ? chip->index - 1 : 0};
    } else {
        chips.selection.value = ChipSelection::Chip{0};
        if (!input.selection.empty()) {
            chips.updating_input = true;
            input.set_selection(InputSelection::caret(input.selection.end));
            chips.input_selection = input.selection;
            chips.updating_input = false;
        }
    }
    chips.scroll_to_selection();
    hide_recipient_suggestions(*field);
    redraw();
    return true;
}

bool MailApp::recipient_move_right() {
    if (!composer)
        return false;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field)
        return false;
    auto& chips = composer->fields[*field];
    bool handled = true;
    if (const auto* chip = chips.selection.chip()) {
        if (chip->index + 1 < chips.chips.size())
            chips.selection.value = ChipSelection::Chip{chip->index + 1};
        else
            chips.selection = {};
    } else if (chips.selection.all()) {
        chips.selection = {};
        handled = composer->input(*field).selection.empty();
    } else {
        return false;
    }
    chips.scroll_to_selection();
    redraw();
    return handled;
}

bool MailApp::recipient_select_all() {
    if (!composer)
        return false;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field)
        return false;
    auto& chips = composer->fields[*field];
    chips.end_typing_run();
    if (chips.chips.empty())
        return false;
    const std::string& text = composer->input(*field).text;
    chips.selection.value = ChipSelection::All{text};
    hide_recipient_suggestions(*field);
    redraw();
    return text.empty();
}

std::optional<std::string> MailApp::recipient_copy_or_cut(bool cut) {
    if (!composer || (cut && !composer_edit_gate()))
        return std::nullopt;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field)
        return std::nullopt;
    auto& chips = composer->fields[*field];
    auto& input = composer->input(*field);
    if (const auto* chip = chips.selection.chip(); chip && input.selection.empty()) {
        if (chip->index >= chips.chips.size())
            return std::nullopt;
        std::string raw = chips.chips[chip->index].raw;
        if (cut)
            recipient_backspace();
        return raw;
    }
    if (chips.selection.all()) {
        std::string value = composer->recipient_value(*field);
        if (value.empty())
            return std::nullopt;
        if (cut) {
            const auto before = chips.snapshot(input.text);
            chips.clear_all();
            chips.push_undo(before);
            chips.input_text.clear();
            if (!input.text.empty())
                set_recipient_input(*field, "");
            composer->sync_recipient_placeholder(*field);
            draft_changed();
        }
        return value;
    }
    if (cut)
        chips.end_typing_run();
    return std::nullopt;
}

void MailApp::cancel_recipient_chip_selection() {
    if (!composer)
        return;
    const auto field = composer->focused_recipient_field(window_focus);
    if (!field)
        return;
    auto& chips = composer->fields[*field];
    if (chips.selection.none())
        return;
    chips.selection = {};
    chips.end_typing_run();
    chips.scroll_to_end();
    redraw();
}

bool MailApp::commit_pending_recipient(RecipientField field) {
    if (!composer_edit_gate())
        return false;
    auto& chips = composer->fields[field];
    auto& input = composer->input(field);
    const std::string text = input.text;
    if (text.empty())
        return false;
    if (white_only(text)) {
        set_recipient_input(field, "");
        chips.end_typing_run();
        return false;
    }
    const auto before = chips.snapshot(text);
    std::vector<std::string> entries;
    if (auto outcome = composer::interpret_input(text, true)) {
        entries = outcome->completed;
        if (!outcome->pending.empty())
            entries.push_back(outcome->pending);
    } else {
        entries.push_back(text);
    }
    auto offered = offer_entries(chips, entries);
    const std::string fresh = join_kept(offered.kept);
    const bool changed = offered.added || fresh != text;
    if (changed) {
        chips.push_undo(before);
        chips.input_text = fresh;
        if (offered.added)
            chips.scroll_to_end();
    }
    if (fresh != text)
        set_recipient_input(field, fresh);
    chips.selection = {};
    hide_recipient_suggestions(field);
    composer->sync_recipient_placeholder(field);
    if (changed)
        draft_changed();
    return changed;
}

void MailApp::commit_recipient_on_leave(RecipientField field) {
    if (!composer)
        return;
    const auto& chips = composer->fields[field];
    if (chips.loaded_header && composer->input(field).text == chips.loaded_input)
        return;
    (void)commit_pending_recipient(field);
}

void MailApp::edit_recipient_chip(RecipientField field, std::size_t index) {
    if (!composer_edit_gate())
        return;
    (void)commit_pending_recipient(field);
    auto& chips = composer->fields[field];
    auto& input = composer->input(field);
    if (!input.text.empty()) {
        window_focus = input.focus;
        ports_.window.focus(input.focus);
        redraw();
        return;
    }
    const auto before = chips.snapshot("");
    auto removed = chips.remove(index);
    if (!removed)
        return;
    hide_recipient_suggestions(field);
    chips.push_undo(before);
    chips.scroll_to_end();
    set_recipient_input(field, removed->raw);
    composer->sync_recipient_placeholder(field);
    window_focus = input.focus;
    ports_.window.focus(input.focus);
    draft_changed();
}

void MailApp::select_recipient_chip(RecipientField field, std::size_t index) {
    if (!composer_edit_gate())
        return;
    auto& chips = composer->fields[field];
    if (index >= chips.chips.size())
        return;
    composer->fields.clear_selection();
    auto& input = composer->input(field);
    if (!input.selection.empty()) {
        chips.updating_input = true;
        input.set_selection(InputSelection::caret(input.selection.end));
        chips.input_selection = input.selection;
        chips.updating_input = false;
    }
    chips.selection.value = ChipSelection::Chip{index};
    chips.end_typing_run();
    chips.scroll_to_selection();
    composer->suggestions.reset();
    window_focus = input.focus;
    ports_.window.focus(input.focus);
    redraw();
}

void MailApp::remove_recipient_chip(RecipientField field, std::size_t index) {
    if (!composer_edit_gate())
        return;
    auto& chips = composer->fields[field];
    auto& input = composer->input(field);
    const auto before = chips.snapshot(input.text);
    if (!chips.remove(index))
        return;
    chips.push_undo(before);
    chips.input_text = input.text;
    composer->sync_recipient_placeholder(field);
    window_focus = input.focus;
    ports_.window.focus(input.focus);
    draft_changed();
}

void MailApp::recipient_input_changed(RecipientField field) {
    if (!composer || composer->fields[field].updating_input)
        return;
    auto& chips = composer->fields[field];
    auto& input = composer->input(field);
    const std::string text = input.text;
    const bool was_all = chips.selection.all() != nullptr;
    bool pushed = false;
    if (const auto* all = chips.selection.all()) {
        auto snap = chips.snapshot(all->text);
        chips.clear_all();
        chips.push_undo(std::move(snap));
        pushed = true;
        composer->sync_recipient_placeholder(field);
    } else if (chips.selection.chip()) {
        chips.selection = {};
    }
    chips.scroll_to_end();
    if (input.composing) {
        if (was_all) {
            chips.input_text = text;
            chips.input_selection = input.selection;
        }
        hide_recipient_suggestions(field);
        draft_changed();
        return;
    }
    auto outcome = composer::interpret_input(text, false);
    if (!outcome) {
        if (was_all)
            chips.input_text = text;
        else
            chips.record_typing_edit(text, input.selection.end);
        chips.input_selection = input.selection;
        draft_changed();
        suggest_recipient(field, text);
        return;
    }
    const auto before = chips.snapshot(chips.input_text);
    auto offered = offer_entries(chips, outcome->completed);
    if (!outcome->pending.empty())
        offered.kept.push_back(outcome->pending);
    const std::string fresh = join_kept(offered.kept);
    if (was_all || offered.added || fresh != text) {
        if (!pushed)
            chips.push_undo(before);
        chips.input_text = fresh;
    } else {
        chips.record_typing_edit(text, input.selection.end);
    }
    chips.input_selection = input.selection;
    if (fresh != text)
        set_recipient_input(field, fresh);
    composer->sync_recipient_placeholder(field);
    draft_changed();
    suggest_recipient(field, fresh);
}

void MailApp::recipient_input_blurred(RecipientField field) {
    if (!composer || composer->input(field).composing)
        return;
    auto& chips = composer->fields[field];
    chips.selection = {};
    chips.end_typing_run();
    hide_recipient_suggestions(field);
    if (composer_edit_gate())
        commit_recipient_on_leave(field);
    redraw();
}

void MailApp::recipient_input_observed(RecipientField field) {
    if (!composer || composer->fields[field].updating_input)
        return;
    auto& chips = composer->fields[field];
    const auto& input = composer->input(field);
    if (input.text != chips.input_text || input.selection == chips.input_selection)
        return;
    chips.input_selection = input.selection;
    chips.end_typing_run();
    const bool whole = input.selection.start == 0 && input.selection.end == input.text.size();
    if (chips.selection.chip() || (chips.selection.all() && !whole)) {
        chips.selection = {};
        chips.scroll_to_end();
        redraw();
    }
}

// ---- suggestions ----

void MailApp::suggest_recipient(RecipientField field, const std::string& text) {
    if (!composer)
        return;
    if (composer->suggestions &&
        (composer->suggestions->field != field || composer->suggestions->query != text))
        composer->suggestions.reset();
    if (white_only(text)) {
        composer->suggestions.reset();
        redraw();
        return;
    }
    nlohmann::json others = nlohmann::json::array();
    for (auto f : {RecipientField::To, RecipientField::Cc, RecipientField::Bcc})
        others.push_back(f == field ? composer->fields[f].committed : composer->recipient_value(f));
    nlohmann::json params = {
        {"accountId", composer->account_id}, {"value", text}, {"otherRecipients", others}};
    composer::ComposerIntent intent{composer::ComposerIntent::Kind::Suggest, composer->draft_id,
                                    composer->session, field, text};
    (void)dispatch_json("composer.suggest", std::move(params), Intent::Composer{intent});
    redraw();
}

bool MailApp::active_recipient_suggestion() const {
    if (!composer || !composer->suggestions || composer->suggestions->rows.empty())
        return false;
    const auto& shown = *composer->suggestions;
    return composer->input(shown.field).focus == window_focus &&
           composer->input(shown.field).text == shown.query;
}

bool MailApp::move_recipient_suggestion(int delta) {
    if (!active_recipient_suggestion())
        return false;
    const auto last = static_cast<long>(composer->suggestions->rows.size()) - 1;
    const long next =
        std::clamp(static_cast<long>(composer->highlighted_suggestion) + delta, 0L, last);
    composer->highlighted_suggestion = static_cast<std::size_t>(next);
    redraw();
    return true;
}

void MailApp::choose_recipient(std::size_t index) {
    if (!composer_edit_gate())
        return;
    auto shown = std::exchange(composer->suggestions, std::nullopt);
    if (!shown)
        return;
    auto& input = composer->input(shown->field);
    if (input.text != shown->query || index >= shown->rows.size())
        return;
    const auto& row = shown->rows[index];
    const std::string entry =
        row.email.empty() ? row.completed : composer::format_recipient(row.name, row.email);
    auto& chips = composer->fields[shown->field];
    const auto before = chips.snapshot(input.text);
    if (chips.append_raw(entry).kind == AppendOutcomeKind::Rejected) {
        redraw();
        return;
    }
    chips.push_undo(before);
    chips.selection = {};
    chips.scroll_to_end();
    set_recipient_input(shown->field, "");
    composer->sync_recipient_placeholder(shown->field);
    window_focus = input.focus;
    ports_.window.focus(input.focus);
    draft_changed();
}

// ---- attachments ----

void MailApp::request_composer_attach(std::vector<std::string> paths) {
    if (!composer || composer->pending_action || composer->request_in_flight)
        return;
    composer->pending_action = composer::PendingAction::Attach;
    composer->pending_paths = std::move(paths);
    if (composer->saved())
        composer_saved();
    else
        save_draft();
    redraw();
}

void MailApp::pick_composer_files() {
    if (!composer || !composer_edit_gate())
        return;
    // The chooser answers later: its files go to the composer only while it holds the same draft.
    const auto session = composer->session;
    ports_.platform.pick_files(
        "Attach", [alive = std::weak_ptr<bool>(alive_), this, session](
                      std::vector<std::string> paths) {
            if (!alive.lock() || !composer || composer->session != session || paths.empty())
                return;
            request_composer_attach(std::move(paths));
        });
}

void MailApp::load_composer_thumbnails() {
    if (!composer || !composer->loaded.attachments)
        return;
    for (const auto& a : *composer->loaded.attachments) {
        const std::string type = a.content_type.value_or(std::string());
        if (type.size() <= 5 || type.rfind("image/", 0) != 0 || composer->thumbnails.contains(a.id))
            continue;
        composer->thumbnails.emplace(a.id, std::nullopt);
        nlohmann::json params = {{"accountId", composer->account_id},
                                 {"draftId", composer->draft_id},
                                 {"attachmentId", a.id}};
        composer::ComposerIntent intent{composer::ComposerIntent::Kind::Thumbnail,
                                        composer->draft_id, composer->session, RecipientField::To,
                                        a.id};
        (void)dispatch_json("attachment.thumbnail", std::move(params), Intent::Composer{intent});
    }
}

// ---- the subject's spelling ----

void MailApp::schedule_composer_spelling() {
    if (!composer)
        return;
    auto& spelling = composer->spelling;
    spelling.text = composer->subject.text;
    spelling.ranges.clear();
    const std::uint64_t generation = ++spelling.generation;
    const FocusHandle subject = composer->subject.focus;
    after_delay(std::chrono::milliseconds(400), [generation, subject](MailApp& app) {
        if (!app.composer || app.composer->spelling.generation != generation ||
            app.composer->subject.focus != subject)
            return;
        const std::string text = app.composer->spelling.text;
        if (composer::utf8_to_u32(text).size() > 50'000)
            return;
        app.ports_.platform.check_spelling(
            text, [alive = std::weak_ptr<bool>(app.alive_), &app, generation,
                   text](std::vector<std::pair<std::size_t, std::size_t>> ranges) {
                if (alive.lock())
                    app.composer_spelling_result(generation, text, std::move(ranges));
            });
    });
    redraw();
}

void MailApp::composer_spelling_result(std::uint64_t generation, std::string text,
                                       std::vector<std::pair<std::size_t, std::size_t>> ranges) {
    if (!composer || composer->spelling.generation != generation ||
        composer->spelling.text != text || composer->subject.text != text)
        return;
    composer->spelling.ranges = std::move(ranges);
    redraw();
}

std::optional<MailApp::SpellingMenu> MailApp::composer_spelling_menu(std::size_t utf16_position) {
    if (!composer || composer->subject.text != composer->spelling.text)
        return std::nullopt;
    const std::string& text = composer->spelling.text;
    // The UTF-16 position to the byte offset of the character starting there.
    std::optional<std::size_t> offset;
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (units == utf16_position) {
            offset = i;
            break;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    if (!offset)
        return std::nullopt;
    const auto& ranges = composer->spelling.ranges;
    auto hit = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) {
        return r.first <= *offset && *offset < r.second;
    });
    if (hit == ranges.end())
        return std::nullopt;
    if (composer->deleting || composer->request_in_flight || composer->pending_action ||
        connection.switch_transition || spelling_menu_open)
        return SpellingMenu{};
    SpellingMenu menu;
    menu.range = *hit;
    menu.word = text.substr(hit->first, hit->second - hit->first);
    menu.guesses = ports_.platform.spelling_guesses(menu.word);
    if (menu.guesses.size() > 5)
        menu.guesses.resize(5);
    menu.text = text;
    spelling_menu_open = true;
    redraw();
    return menu;
}

void MailApp::composer_spelling_choice(const SpellingMenu& menu, std::optional<int> action) {
    spelling_menu_open = false;
    redraw();
    if (!action || !composer || composer->pending_action || composer->deleting ||
        composer->request_in_flight || connection.switch_transition ||
        composer->subject.text != menu.text)
        return;
    if (*action == 6) {
        ports_.platform.learn_spelling(menu.word);
    } else if (*action == 7) {
        ports_.platform.ignore_spelling(menu.word);
    } else if (*action >= 0 && static_cast<std::size_t>(*action) < menu.guesses.size()) {
        auto& subject = composer->subject;
        subject.text.replace(menu.range.first, menu.range.second - menu.range.first,
                             menu.guesses[static_cast<std::size_t>(*action)]);
        subject.set_selection(InputSelection::caret(
            menu.range.first + menu.guesses[static_cast<std::size_t>(*action)].size()));
        draft_changed();
    } else {
        return;
    }
    schedule_composer_spelling();
}

}  // namespace parvex_client::app
