// What the composer's editor page and its host report, applied to the composer: the body's HTML,
// its formatting state and height, keys the client handles, dropped files, and the page's start,
// failure and restart. Also the formatting actions, the link field and the body's inserted text.
#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {
namespace {

using composer::ReadState;

bool usable_read(const nlohmann::json& result, std::string& html, std::uint64_t& version,
                 std::optional<bool>& empty) {
    if (!result.is_object())
        return false;
    auto ok = result.find("ok");
    auto h = result.find("html");
    auto v = result.find("version");
    if (ok == result.end() || !ok->is_boolean() || !ok->get<bool>() || h == result.end() ||
        !h->is_string() || v == result.end() || !v->is_number_unsigned())
        return false;
    html = h->get<std::string>();
    version = v->get<std::uint64_t>();
    if (auto e = result.find("empty"); e != result.end() && e->is_boolean())
        empty = e->get<bool>();
    return true;
}

}  // namespace

void MailApp::editor_events(std::uint64_t body_id) {
    if (!composer || composer->body.id != body_id || !composer->body.editor)
        return;
    UpdateScope update(*this);
    for (auto& event : composer->body.editor->events()) {
        if (!composer || composer->body.id != body_id)
            continue;
        apply_editor_event(event);
    }
    keep_called_off_composer();
    redraw();
}

void MailApp::apply_editor_event(const nlohmann::json& event) {
    if (!event.is_object())
        return;
    auto type_it = event.find("type");
    if (type_it == event.end() || !type_it->is_string())
        return;
    const std::string& type = type_it->get_ref<const std::string&>();
    auto& body = composer->body;
    if (type == "key") {
        focus_composer_body();
        auto name = event.find("name");
        if (name != event.end() && name->is_string()) {
            const auto& n = name->get_ref<const std::string&>();
            if (n == "send" || n == "save" || n == "link" || n == "escape" || n == "backtab")
                composer_key(n);
        }
    } else if (type == "ready") {
        body.ready = true;
        body.seen_version = 0;
        body.insets.reset();
        body.sync_insets(composer_inline() ? 12 : 8, 0, 16, 0);
        body.load(body.html);
        body.editable_sent.reset();
        if (composer->thread_id() && window_focus == body.focus)
            body.focus_at("start");
    } else if (type == "state") {
        const auto format = composer::Format::read(event);
        if (format == body.format)
            return;
        const auto& old = body.format;
        if (format.bold != old.bold || format.italic != old.italic ||
            format.underline != old.underline || format.strike != old.strike ||
            format.bullet_list != old.bullet_list || format.ordered_list != old.ordered_list)
            ++format_menu_updates;
        body.format = format;
    } else if (type == "focus") {
        focus_composer_body();
    } else if (type == "reply") {
        auto id = event.find("id");
        if (body.read_state != ReadState::Pending || id == event.end() ||
            !id->is_number_unsigned() || id->get<std::uint64_t>() != body.read_mark)
            return;
        judge_body_read(event.contains("result") ? event["result"] : nlohmann::json());
    } else if (type == "files") {
        body.file_drag = false;
        std::vector<std::string> paths;
        if (auto p = event.find("paths"); p != event.end() && p->is_array()) {
            for (const auto& path : *p) {
                if (path.is_string())
                    paths.push_back(path.get<std::string>());
            }
        }
        if (!paths.empty())
            request_composer_attach(std::move(paths));
    } else if (type == "change") {
        auto html = event.find("html");
        auto version = event.find("version");
        if (html == event.end() || !html->is_string() || version == event.end() ||
            !version->is_number_unsigned())
            return;
        body.seen_version = std::max(body.seen_version, version->get<std::uint64_t>());
        body.restarted = false;
        const bool changed = html->get_ref<const std::string&>() != body.html;
        if (changed)
            body.set_html(html->get<std::string>());
        auto empty = event.find("empty");
        body.empty =
            empty != event.end() && empty->is_boolean() ? empty->get<bool>() : body.html.empty();
        if (changed)
            draft_changed();
    } else if (type == "height") {
        auto h = event.find("height");
        body.height.reset();
        if (h != event.end() && h->is_number()) {
            const double v = h->get<double>();
            if (std::isfinite(v) && v >= 0)
                body.height = static_cast<float>(v);
        }
    } else if (type == "failed") {
        log_composer_event("composer_editor_failed", "");
        body.failed = true;
        body.hide();
        composer->status = "The message editor couldn't start. Close and reopen the draft.";
    } else if (type == "fileDrag") {
        auto active = event.find("active");
        body.file_drag = active != event.end() && active->is_boolean() && active->get<bool>();
    } else if (type == "terminated") {
        editor_terminated();
    }
}

void MailApp::judge_body_read(const nlohmann::json& result) {
    auto& body = composer->body;
    body.read_state = ReadState::Stale;
    std::string html;
    std::uint64_t version = 0;
    std::optional<bool> empty;
    const bool usable = usable_read(result, html, version, empty);
    if (!body.read_quiet) {
        if (!usable) {
            body_read_failed();
            return;
        }
        if (!body.read_outdated && version >= body.seen_version) {
            body.seen_version = version;
            body.read_state = ReadState::Fresh;
            body.read_mark = version;
            if (html != body.html) {
                body.set_html(std::move(html));
                body.empty = empty.value_or(body.html.empty());
                draft_changed();
            }
            body_flushed();
        } else {
            body.read();
        }
        return;
    }
    if (body.read_outdated) {
        if (usable)
            body.read();
        else
            body_read_failed();
        return;
    }
    if (usable && version >= body.seen_version && html == body.html) {
        body.read_state = ReadState::Fresh;
        body.read_mark = version;
    }
}

void MailApp::editor_terminated() {
    auto& body = composer->body;
    const bool was_ready = body.ready;
    const ReadState state = body.read_state;
    const bool wanted = !body.read_quiet || body.read_outdated;
    body.ready = false;
    body.read_state = ReadState::Stale;
    if (!was_ready)
        return;
    const bool waits = finishing_waits();
    bool fail = false;
    if (state == ReadState::Pending)
        fail = wanted || waits;
    else if (state == ReadState::Fresh)
        fail = waits && body.read_mark < body.seen_version;
    else
        fail = waits;
    body.restarted = true;
    composer->status = "The editor restarted. The last moment of typing may be missing.";
    if (fail)
        body_read_failed();
}

void MailApp::body_read_failed() {
    if (!composer)
        return;
    auto& body = composer->body;
    if (auto waiting = std::exchange(body.waiting_reply, std::nullopt)) {
        body.read_state = ReadState::Fresh;
        body.read_mark = body.seen_version;
        complete_reply(std::move(waiting->first), waiting->second);
        return;
    }
    abandon_finishing("Couldn't read the message, so nothing was sent or closed. Try again.");
}

void MailApp::body_flushed() {
    if (composer) {
        if (auto waiting = std::exchange(composer->body.waiting_reply, std::nullopt)) {
            complete_reply(std::move(waiting->first), waiting->second);
            return;
        }
    }
    if (connection.pending_switch && !(composer && composer->closing)) {
        continue_account_switch();
        return;
    }
    save_draft();
    composer_saved();
    finish_safe_close();
    continue_account_connection();
    continue_account_switch();
}

void MailApp::composer_key(std::string_view name) {
    if (name == "send")
        send_composer_message();
    else if (name == "save")
        save_draft();
    else if (name == "link")
        format_action("link");
    else if (name == "escape")
        body_escape();
    else if (name == "backtab")
        body_previous_field();
}

// ---- formatting actions ----

void MailApp::format_action(std::string_view word) {
    if (word == "link") {
        open_link_field(false);
        return;
    }
    std::string command(word);
    if (word == "quote")
        command =
            composer && composer->body.format.quote_level > 0 ? "decreaseQuote" : "increaseQuote";
    if (!composer || !composer_editable())
        return;
    composer->snippet_picker_open = false;
    composer->from_picker_open = false;
    focus_composer_body();
    composer->body.command(command);
    redraw();
}

void MailApp::body_escape() {
    if (!dismiss_composer_transient())
        close_composer();
}

bool MailApp::dismiss_composer_transient() {
    if (!composer)
        return false;
    if (drop_composer_time())
        return true;
    if (composer->link_field) {
        close_link_field();
        return true;
    }
    if (composer->suggestions) {
        composer->suggestions.reset();
        redraw();
        return true;
    }
    if (composer->snippet_picker_open || composer->from_picker_open) {
        composer->snippet_picker_open = false;
        composer->from_picker_open = false;
        redraw();
        return true;
    }
    return false;
}

void MailApp::body_previous_field() {
    if (!composer)
        return;
    if (!composer_inline() || composer_details_shown) {
        window_focus = composer->subject.focus;
        ports_.window.focus(window_focus);
    } else {
        window_focus = focus.main;
        ports_.window.focus(focus.main);
    }
    redraw();
}

// ---- the link field ----

void MailApp::open_link_field(bool opened_by_pointer) {
    if (!composer || !composer_editable())
        return;
    composer::LinkField field;
    field.input.set_value(composer->body.format.link.value_or(std::string()));
    field.input.placeholder = "Address or email";
    field.input.set_selection({0, field.input.text.size(), false});
    field.opened_by_pointer = opened_by_pointer;
    window_focus = field.input.focus;
    ports_.window.focus(window_focus);
    composer->snippet_picker_open = false;
    composer->from_picker_open = false;
    composer->link_field = std::move(field);
    redraw();
}

void MailApp::apply_link() {
    if (!composer || !composer->link_field)
        return;
    const std::string text =
        composer::trim_ascii(std::exchange(composer->link_field, std::nullopt)->input.text);
    if (!text.empty())
        composer->body.set_link(text);
    else
        composer->body.command("unlink");
    focus_composer_body();
    redraw();
}

void MailApp::link_popover_changed(bool open, bool focus_visible) {
    if (open) {
        open_link_field(!focus_visible);
        return;
    }
    close_link_field();
}

void MailApp::close_link_field() {
    if (!composer)
        return;
    composer->link_field.reset();
    focus_composer_body();
    redraw();
}

// ---- inserted text ----

bool MailApp::composer_accepts_insertion() const {
    return composer && !composer->pending_action && !composer->request_in_flight &&
           !composer->save_in_flight && !composer->deleting && !connection.switch_transition &&
           !quit_pending && !composer->closing && !replacing_request_pending() &&
           !connection.pending_switch && !(connection.sign_in && !connection.sign_in->started);
}

void MailApp::insert_composer_text(std::string_view text) {
    if (!composer_accepts_insertion())
        return;
    composer->snippet_picker_open = false;
    focus_composer_body();
    const bool ready = composer->body.has_ready_editor();
    composer->body.insert_text(text);
    if (!ready)
        draft_changed();
    redraw();
}

bool MailApp::insert_composer_quote(std::string_view text) {
    if (!composer_accepts_insertion())
        return false;
    focus_composer_body();
    if (composer->body.has_ready_editor()) {
        composer->body.insert_quote(text);
        return true;
    }
    composer->body.set_html(composer->body.html + "<blockquote type=\"cite\">" +
                            composer::text_html(text) + "</blockquote>");
    draft_changed();
    return true;
}

}  // namespace parvex_client::app
