// The quick replies' life in MailApp: pinning, the reply mode, opening and closing, saving as a
// reply draft after a quiet period, the engine's answers and checks, conflicts and promotion
// into the composer, and Send and "Open in Composer".
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/composer/body.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/drafts.hpp"

namespace parvex_client::app {
namespace {

using composer::HeaderFields;
using composer::QuickReply;
using composer::QuickReplyIntent;
using composer::QuickReplyKey;
using composer::QuickReplyState;
using composer::QuickSubmit;

constexpr std::chrono::milliseconds kQuickReplyQuiet{500};
constexpr std::chrono::milliseconds kQuickReplyReveal{160};

bool qr_blank(std::string_view text) {
    return rpc::trim_unicode(text).empty();
}

std::string qr_lower_trimmed(std::string_view text) {
    std::string out(rpc::trim_unicode(text));
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// ---- keys, pinning and the mode ----

std::optional<QuickReplyKey> MailApp::quick_reply_key() const {
    const auto* open = conversation.open_thread();
    if (!reader_shown || !selected || !account_id || !open || open->id != *selected)
        return std::nullopt;
    return QuickReplyKey{*account_id, *selected};
}

QuickReply* MailApp::open_quick_reply() {
    const auto key = quick_reply_key();
    if (!key)
        return nullptr;
    auto it = quick_replies.find(*key);
    return it == quick_replies.end() ? nullptr : &it->second;
}

void MailApp::prepare_quick_reply() {
    if (const auto key = quick_reply_key(); key && !quick_replies.contains(*key))
        quick_replies.emplace(*key, QuickReply{});
}

void MailApp::quick_reply_text_changed(const QuickReplyKey& key, std::string text) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || it->second.text == text)
        return;
    it->second.text = std::move(text);
    pin_quick_reply(key);
    if (composer && composer->quick_reply == std::optional<QuickReplyKey>(key))
        update_quick_reply_body(key);
    else
        quick_reply_changed(key);
    redraw();
}

void MailApp::quick_reply_focus_changed(const QuickReplyKey& key, bool focused) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || it->second.focused == focused)
        return;
    it->second.focused = focused;
    if (focused) {
        it->second.open = true;
        it->second.closing = false;
        pin_quick_reply(key);
        window_focus = it->second.focus;
    }
    redraw();
}

const parvex_protocol::reader::MailMessage* MailApp::quick_reply_answered() const {
    const auto* open = conversation.open_thread();
    if (!open || open->messages.empty())
        return nullptr;
    if (const auto key = quick_reply_key()) {
        if (auto it = quick_replies.find(*key);
            it != quick_replies.end() && it->second.answered_id) {
            for (const auto& m : open->messages)
                if (m.id == *it->second.answered_id)
                    return &m;
        }
    }
    std::vector<std::string> own;
    if (snapshot) {
        own.push_back(qr_lower_trimmed(snapshot->address));
        for (const auto& a : snapshot->own_addresses)
            own.push_back(qr_lower_trimmed(a));
    }
    for (auto m = open->messages.rbegin(); m != open->messages.rend(); ++m) {
        if (std::find(own.begin(), own.end(), qr_lower_trimmed(m->email)) == own.end())
            return &*m;
    }
    return &open->messages.back();
}

void MailApp::pin_quick_reply(const QuickReplyKey& key) {
    if (quick_reply_key() != std::optional<QuickReplyKey>(key))
        return;
    auto it = quick_replies.find(key);
    if (it == quick_replies.end())
        return;
    auto& reply = it->second;
    if ((!reply.answered_id || !reply.mode) && !reply.open && reply.text.empty())
        return;
    const auto* answered = quick_reply_answered();
    const bool changed = reply.answered_id && (!answered || answered->id != *reply.answered_id);
    if (!reply.answered_id && answered)
        reply.answered_id = answered->id;
    reply.mode = quick_reply_mode();
    if (answered && !changed) {
        reply.reply_fields = composer::header_fields(answered->reply);
        reply.reply_all_fields =
            composer::header_fields(answered->reply_all ? *answered->reply_all : answered->reply);
    }
    if (!reply.subject) {
        if (const auto* open = conversation.open_thread())
            reply.subject = composer::reply_subject(open->subject);
    }
}

bool MailApp::suggested_quick_reply_mode() const {
    if (snapshot && !snapshot->preferences.default_reply_all)
        return false;
    const auto* answered = quick_reply_answered();
    return answered && answered->reply_all.has_value();
}

bool MailApp::quick_reply_mode() const {
    if (const auto key = quick_reply_key()) {
        if (auto it = quick_replies.find(*key); it != quick_replies.end() && it->second.mode)
            return *it->second.mode;
    }
    return suggested_quick_reply_mode();
}

void MailApp::set_quick_reply_mode(bool reply_all) {
    auto* reply = open_quick_reply();
    if (!reply || quick_reply_in_flight())
        return;
    const bool changed = reply->mode != std::optional<bool>(reply_all);
    reply->mode = reply_all;
    if (changed && reply->state != QuickReplyState::NoDraft)
        schedule_quick_reply_debounce(*quick_reply_key(), ++reply->edits);
    redraw();
}

// ---- opening, closing and leaving ----

void MailApp::open_quick_reply_with(bool animate) {
    const auto key = quick_reply_key();
    auto* reply = open_quick_reply();
    if (!reply)
        return;
    if (!reply->open) {
        ++reply->opens;
        if (animate && !appearance.reduce_motion)
            reply->reveal_until = now() + kQuickReplyReveal;
        else
            reply->reveal_until.reset();
    }
    reply->open = true;
    reply->closing = false;
    pin_quick_reply(*key);
    window_focus = reply->focus;
    ports_.window.focus(reply->focus);
    ++quick_reply_reveals;
    redraw();
}

void MailApp::close_quick_reply() {
    const auto key = quick_reply_key();
    auto* reply = open_quick_reply();
    if (!reply)
        return;
    reply->open = false;
    reply->reveal_until.reset();
    if (!quick_reply_in_flight()) {
        if (!qr_blank(reply->text) || reply->state != QuickReplyState::NoDraft || reply->saving ||
            reply->discarding) {
            reply->closing = true;
            flush_quick_reply_inner(*key, true, true);
        } else {
            reply->clear_state();
        }
    }
    window_focus = focus.main;
    ports_.window.focus(focus.main);
    redraw();
}

void MailApp::leave_quick_reply() {
    const auto key = quick_reply_key();
    if (!key || quick_reply_in_flight())
        return;
    auto it = quick_replies.find(*key);
    if (it == quick_replies.end())
        return;
    auto& reply = it->second;
    reply.open = false;
    reply.focused = false;
    reply.reveal_until.reset();
    if (reply.submit == QuickSubmit::Expand)
        reply.submit = QuickSubmit::None;
    if (!qr_blank(reply.text) || reply.state != QuickReplyState::NoDraft || reply.saving ||
        reply.discarding) {
        reply.closing = true;
        flush_quick_reply_inner(*key, true, false);
    } else {
        reply.clear_state();
    }
}

void MailApp::reset_quick_reply(const QuickReplyKey& key, bool keep_entry) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end())
        return;
    if (!keep_entry) {
        quick_replies.erase(it);
        return;
    }
    it->second.clear_state();
    it->second.set_text({});
}

void MailApp::finish_quick_reply(bool send) {
    if (send) {
        window_focus = focus.main;
        ports_.window.focus(focus.main);
        send_composer_message();
    } else {
        open_quick_reply_composer();
    }
}

// ---- queries ----

bool MailApp::quick_reply_busy() const {
    const bool creating = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        return e.second.template is<Intent::ComposeDraft>();
    });
    if (creating)
        return true;
    if (composer &&
        (composer->pending_action || composer->request_in_flight || composer->save_in_flight ||
         composer->sync != composer::SyncState::Idle || composer->deleting))
        return true;
    if (const auto key = quick_reply_key()) {
        auto it = quick_replies.find(*key);
        if (it != quick_replies.end() &&
            (it->second.discarding || it->second.submit != QuickSubmit::None ||
             it->second.state == QuickReplyState::Checking))
            return true;
    }
    return false;
}

bool MailApp::quick_reply_in_flight() const {
    const auto key = quick_reply_key();
    return key && composer && composer->quick_reply == key;
}

bool MailApp::quick_reply_drawn() const {
    const auto key = quick_reply_key();
    if (!key || !quick_replies.contains(*key))
        return false;
    if (composer_inline() && !composer->quick_reply)
        return false;
    if (!command_available(commands::MailCommand(commands::CommandKind::Reply)) &&
        !(composer && composer->quick_reply))
        return false;
    return true;
}

bool MailApp::quick_reply_has_active_draft() const {
    const auto key = quick_reply_key();
    if (!key)
        return false;
    auto it = quick_replies.find(*key);
    return it != quick_replies.end() &&
           (!qr_blank(it->second.text) || it->second.state != QuickReplyState::NoDraft);
}

std::optional<std::string> MailApp::quick_reply_recipients() const {
    const auto* answered = quick_reply_answered();
    if (!answered)
        return std::nullopt;
    if (quick_reply_mode() && answered->reply_all)
        return composer::addressing_summary(answered->reply_all->people);
    return composer::addressing_summary(answered->reply.people);
}

bool MailApp::has_fallback_quick_replies() const {
    return std::any_of(quick_replies.begin(), quick_replies.end(), [&](const auto& e) {
        return e.second.waiting && !qr_blank(e.second.text) &&
               !(composer && composer->quick_reply == std::optional<QuickReplyKey>(e.first));
    });
}

bool MailApp::quick_reply_needs_flush() const {
    const std::optional<std::string>& account = account_id;
    return std::any_of(quick_replies.begin(), quick_replies.end(), [&](const auto& e) {
        if (account && e.first.first != *account)
            return false;
        if (composer && composer->quick_reply == std::optional<QuickReplyKey>(e.first))
            return false;
        return !e.second.waiting && e.second.has_unsaved_or_inflight();
    });
}

bool MailApp::quick_reply_has_pending_work() const {
    return quick_reply_needs_flush() || has_fallback_quick_replies();
}

std::optional<parvex_protocol::snapshot::RowDraft> MailApp::quick_reply_resumes() const {
    const auto key = quick_reply_key();
    if (!key)
        return std::nullopt;
    if (auto it = quick_replies.find(*key); it != quick_replies.end()) {
        const auto& r = it->second;
        if (r.open || r.saving || r.discarding || r.state != QuickReplyState::NoDraft ||
            !r.text.empty())
            return std::nullopt;
    }
    if (paging.reader_thread == key->second && paging.reader_draft &&
        !hidden_drafts.contains(paging.reader_draft->id))
        return paging.reader_draft;
    return std::nullopt;
}

std::vector<composer::QuickReplyMenuRow> MailApp::quick_reply_menu_rows() const {
    if (quick_reply_resumes())
        return {{"Continue Draft", 0, connected, false}, {"Forward", 3, connected, false}};
    const bool all = quick_reply_mode();
    return {
        {"Reply", 1, true, !all}, {"Reply All", 2, true, all}, {"Forward", 3, connected, false}};
}

void MailApp::choose_quick_reply_menu_with(int action, bool pointer) {
    switch (action) {
        case 0:
            if (auto row = quick_reply_resumes())
                open_draft(row->id);
            break;
        case 1:
        case 2:
            set_quick_reply_mode(action == 2);
            open_quick_reply_with(pointer);
            break;
        case 3:
            run_command(commands::MailCommand(commands::CommandKind::Forward));
            break;
        default:
            break;
    }
    redraw();
}

// ---- saving ----

void MailApp::quick_reply_changed(const QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end())
        return;
    const std::uint64_t generation = ++it->second.edits;
    if (qr_blank(it->second.text) && it->second.state == QuickReplyState::NoDraft)
        return;
    schedule_quick_reply_debounce(key, generation);
}

void MailApp::schedule_quick_reply_debounce(const QuickReplyKey& key, std::uint64_t edits) {
    after_delay(kQuickReplyQuiet, [key, edits](MailApp& app) {
        auto it = app.quick_replies.find(key);
        if (it != app.quick_replies.end() && it->second.edits == edits)
            app.flush_quick_reply_inner(key, false, false);
    });
}

void MailApp::flush_quick_reply_inner(const QuickReplyKey& key, bool finish, bool window) {
    if (composer && composer->quick_reply == std::optional<QuickReplyKey>(key))
        return;  // the composer owns that draft now
    pin_quick_reply(key);
    if (!connected || connection.switch_transition || connection.sign_in_started() || !account_id ||
        *account_id != key.first)
        return;
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || it->second.saving || it->second.discarding)
        return;
    auto& reply = it->second;
    const bool blank = qr_blank(reply.text);
    switch (reply.state) {
        case QuickReplyState::NoDraft: {
            if (blank) {
                if (finish)
                    reset_quick_reply(key, window);
                return;
            }
            // Create: the text follows with the save the answer starts.
            const bool mode = reply.mode.value_or(suggested_quick_reply_mode());
            reply.mode = mode;
            if (!reply.answered_id && quick_reply_key() == std::optional<QuickReplyKey>(key)) {
                if (const auto* answered = quick_reply_answered())
                    reply.answered_id = answered->id;
            }
            const std::string id = composer::new_draft_uuid();
            const std::uint64_t r = ++reply.revision;
            reply.state = QuickReplyState::Creating;
            reply.draft_id = id;
            reply.creating_revision = r;
            reply.saved_mode = mode;
            parvex_protocol::drafts::DraftCreateParams params;
            params.account_id = key.first;
            params.thread_id = key.second;
            params.message_id = reply.answered_id;
            params.mode = std::string(mode ? "reply-all" : "reply");
            params.draft_id = id;
            params.format = "html";
            QuickReplyIntent intent{QuickReplyIntent::Kind::Create, key, id};
            intent.revision = r;
            request("draft.create", params, Intent::QuickReply{intent});
            redraw();
            return;
        }
        case QuickReplyState::Creating:
        case QuickReplyState::Checking:
        case QuickReplyState::Conflict:
            return;
        case QuickReplyState::WaitingCheck:
            check_quick_reply(key);
            return;
        case QuickReplyState::Saved:
            break;
    }
    if (blank) {
        discard_quick_reply_draft(key);
        return;
    }
    const bool mode = reply.mode.value_or(reply.saved_mode);
    if (reply.text != reply.saved_text || mode != reply.saved_mode) {
        std::optional<HeaderFields> fields;
        if (mode != reply.saved_mode) {
            fields = reply.targets_for(mode);
            if (!fields && quick_reply_key() == std::optional<QuickReplyKey>(key)) {
                if (const auto* answered = quick_reply_answered())
                    fields = composer::header_fields(
                        mode && answered->reply_all ? *answered->reply_all : answered->reply);
            }
        }
        const model::Draft built = composer::build_quick_reply_draft(
            reply.engine_copy.value_or(model::Draft{}), reply.text, reply.quote, fields);
        if (built.html->size() > composer::kQuickReplyHtmlLimit) {
            reply.closing = false;
            reply.submit = QuickSubmit::None;
            abandon_finishing("Too long to save. Shorten the message and it saves again.");
            redraw();
            return;
        }
        reply.saving = true;
        parvex_protocol::drafts::DraftSaveParams params;
        params.account_id = key.first;
        params.draft = composer::saved_draft(built);
        params.expected_updated_at = reply.engine_copy ? reply.engine_copy->version() : 0;
        QuickReplyIntent intent{QuickReplyIntent::Kind::Save, key, built.id};
        intent.text = reply.text;
        intent.reply_all = mode;
        request("draft.save", params, Intent::QuickReply{intent});
        redraw();
        return;
    }
    if (finish || reply.closing)
        settle_saved_quick_reply(key, window);
    else if (window && reply.submit != QuickSubmit::None)
        complete_quick_reply_submit(key, reply.submit == QuickSubmit::Send);
}

void MailApp::settle_saved_quick_reply(const QuickReplyKey& key, bool window) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || !it->second.engine_copy)
        return;
    reader.cache.remove(key.first, key.second);
    const bool open = quick_reply_key() == std::optional<QuickReplyKey>(key);
    if (open) {
        auto label = quick_reply_recipients();
        if (!label)
            label = it->second.engine_copy->to;
        auto row = composer::row_draft_from(*it->second.engine_copy, it->second.text, *label);
        set_reader_draft(key.second, std::move(row));
    }
    reset_quick_reply(key, window);
    refresh();
    if (open)
        refresh_reader();
}

void MailApp::discard_quick_reply_draft(const QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (!connected || connection.switch_transition || !account_id || *account_id != key.first ||
        it == quick_replies.end() || it->second.state != QuickReplyState::Saved ||
        it->second.saving || it->second.discarding || !it->second.engine_copy)
        return;
    auto& reply = it->second;
    const std::string id = reply.engine_copy->id;
    reply.discarding = true;
    reply.submit = QuickSubmit::None;
    hidden_drafts.emplace(id, std::nullopt);
    reader.cache.remove(key.first, key.second);
    clear_reader_draft_if(id);
    parvex_protocol::drafts::DraftVersionParams params;
    params.account_id = key.first;
    params.draft_id = id;
    params.expected_updated_at = reply.engine_copy->version();
    request("draft.delete", params,
            Intent::QuickReply{QuickReplyIntent{QuickReplyIntent::Kind::Discard, key, id}});
    redraw();
}

void MailApp::update_quick_reply_body(const QuickReplyKey& key) {
    if (!composer || composer->quick_reply != std::optional<QuickReplyKey>(key))
        return;
    auto it = quick_replies.find(key);
    if (it == quick_replies.end())
        return;
    const std::string html = composer::text_html(it->second.text) + composer->quick_reply_quote;
    if (html != composer->body.html) {
        composer->body.load(html);
        draft_changed();
    }
}

// ---- the engine's answers ----

parvex_base::Result<void, std::string> MailApp::handle_quick_reply_response(
    const QuickReplyIntent& intent, const nlohmann::json& result) {
    const auto& key = intent.key;
    const auto refresh_key = [&] {
        refresh();
        if (quick_reply_key() == std::optional<QuickReplyKey>(key))
            refresh_reader();
    };
    switch (intent.kind) {
        case QuickReplyIntent::Kind::Create: {
            auto answer = decode<model::DraftResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            if (answer->account_id != key.first || account_id != key.first)
                return {};
            max_revision = std::max(max_revision, answer->revision);
            auto it = quick_replies.find(key);
            if (it == quick_replies.end() || it->second.state != QuickReplyState::Creating ||
                it->second.draft_id != intent.draft_id ||
                it->second.creating_revision != intent.revision)
                return {};
            auto& reply = it->second;
            reply.state = QuickReplyState::Saved;
            reply.quote = composer::opening_html(answer->draft);
            reply.saved_text.clear();
            reply.engine_copy = answer->draft;
            reply.draft_id = answer->draft.id;
            if (reply.submit == QuickSubmit::Expand)
                expand_quick_reply_to_composer(key);
            else
                flush_quick_reply_inner(key, reply.closing, true);
            redraw();
            return {};
        }
        case QuickReplyIntent::Kind::Save: {
            auto answer = decode<model::DraftResult>(result);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            if (answer->account_id != key.first || account_id != key.first ||
                answer->draft.id != intent.draft_id)
                return {};
            max_revision = std::max(max_revision, answer->revision);
            reader.cache.remove(key.first, key.second);
            auto it = quick_replies.find(key);
            if (it == quick_replies.end()) {
                refresh_key();
                return {};
            }
            auto& reply = it->second;
            reply.saving = false;
            if (reply.state != QuickReplyState::Saved || !reply.engine_copy ||
                reply.engine_copy->id != intent.draft_id) {
                refresh_key();
                return {};
            }
            reply.engine_copy = answer->draft;
            reply.saved_text = intent.text;
            reply.saved_mode = intent.reply_all;
            const bool dirty = reply.is_dirty_ready();
            if (!qr_blank(reply.text)) {
                if (quick_reply_key() == std::optional<QuickReplyKey>(key)) {
                    auto label = quick_reply_recipients();
                    set_reader_draft(key.second,
                                     composer::row_draft_from(answer->draft, reply.text,
                                                              label.value_or(answer->draft.to)));
                }
                switch (reply.submit) {
                    case QuickSubmit::Expand:
                        expand_quick_reply_to_composer(key);
                        break;
                    case QuickSubmit::None:
                        if (dirty)
                            flush_quick_reply_inner(key, reply.closing, true);
                        else if (reply.closing)
                            reset_quick_reply(key, true);
                        break;
                    case QuickSubmit::Send:
                        if (dirty)
                            flush_quick_reply_inner(key, false, true);
                        else
                            send_quick_reply_via_composer(key);
                        break;
                }
            } else if (reply.submit == QuickSubmit::Expand) {
                expand_quick_reply_to_composer(key);
            } else {
                discard_quick_reply_draft(key);
            }
            refresh_key();
            redraw();
            return {};
        }
        case QuickReplyIntent::Kind::Discard: {
            hidden_drafts.erase(intent.draft_id);
            reader.cache.remove(key.first, key.second);
            clear_reader_draft_if(intent.draft_id);
            if (auto it = quick_replies.find(key); it != quick_replies.end()) {
                auto& reply = it->second;
                reply.discarding = false;
                reply.state = QuickReplyState::NoDraft;
                reply.engine_copy.reset();
                reply.draft_id.reset();
                reply.saved_text.clear();
                if (!qr_blank(reply.text))
                    flush_quick_reply_inner(key, reply.closing, true);
                else if (reply.closing)
                    reset_quick_reply(key, true);
            }
            refresh_key();
            redraw();
            return {};
        }
        case QuickReplyIntent::Kind::Check: {
            auto answer = saved_draft_answer(result, intent.draft_id);
            if (!answer.ok())
                return parvex_base::Err{std::move(answer).error()};
            if (!answer.value())
                return {};
            const auto& resumed = *answer.value();
            auto it = quick_replies.find(key);
            if (resumed.account_id != key.first || it == quick_replies.end() ||
                it->second.state != QuickReplyState::Checking ||
                it->second.draft_id != intent.draft_id)
                return {};
            auto& reply = it->second;
            const std::optional<model::Draft> baseline = reply.engine_copy;
            const std::optional<model::Draft>& remote = resumed.draft;
            const bool mode = reply.mode.value_or(reply.saved_mode);
            const auto adopt = [&](const model::Draft& copy, bool saved_mode, std::string text,
                                   std::string quote) {
                reply.state = QuickReplyState::Saved;
                reply.engine_copy = copy;
                reply.draft_id = copy.id;
                reply.saved_mode = saved_mode;
                reply.saved_text = std::move(text);
                reply.quote = std::move(quote);
            };
            const auto conflict = [&] {
                reply.state = QuickReplyState::Conflict;
                reply.engine_copy = remote;
                reply.closing = false;
                promote_quick_reply_conflict();
            };
            if (!intent.after_delete) {
                if (!baseline) {
                    if (remote) {
                        adopt(*remote, reply.saved_mode, {}, composer::opening_html(*remote));
                    } else {
                        reply.state = QuickReplyState::NoDraft;
                        reply.draft_id.reset();
                        reply.engine_copy.reset();
                    }
                    flush_quick_reply_inner(key, reply.closing, true);
                } else {
                    const auto local = composer::build_quick_reply_draft(
                        *baseline, reply.text, reply.quote,
                        mode != reply.saved_mode ? reply.targets_for(mode) : std::nullopt);
                    const auto kind =
                        model::draft_recovery(*baseline, local, remote ? &*remote : nullptr);
                    if (kind == model::DraftRecovery::SameAsCurrent) {
                        adopt(*remote, mode, reply.text, reply.quote);
                        if (qr_blank(reply.text))
                            discard_quick_reply_draft(key);
                        else if (reply.closing)
                            settle_saved_quick_reply(key, true);
                    } else if (kind == model::DraftRecovery::SameAsKnown) {
                        adopt(*remote, reply.saved_mode, reply.saved_text, reply.quote);
                        flush_quick_reply_inner(key, reply.closing, true);
                    } else {
                        conflict();
                    }
                }
            } else {
                reader.cache.remove(key.first, key.second);
                if (!remote) {
                    clear_reader_draft_if(intent.draft_id);
                    reply.state = QuickReplyState::NoDraft;
                    reply.draft_id.reset();
                    reply.engine_copy.reset();
                    if (!qr_blank(reply.text))
                        flush_quick_reply_inner(key, reply.closing, true);
                    else if (reply.closing)
                        reset_quick_reply(key, true);
                } else if (!baseline || remote->version() != baseline->version() ||
                           !qr_blank(reply.text)) {
                    quit_pending = false;
                    connection.clear_pending_switch();
                    report_error("Draft changed elsewhere and was kept in Drafts.");
                    conflict();
                } else {
                    adopt(*remote, reply.saved_mode, reply.saved_text, reply.quote);
                    discard_quick_reply_draft(key);
                }
            }
            refresh_key();
            redraw();
            return {};
        }
    }
    return {};
}

void MailApp::quick_reply_request_failed(const QuickReplyIntent& intent, const std::string& error) {
    auto it = quick_replies.find(intent.key);
    if (it == quick_replies.end())
        return;
    auto& reply = it->second;
    switch (intent.kind) {
        case QuickReplyIntent::Kind::Create:
            if (reply.state == QuickReplyState::Creating && reply.draft_id == intent.draft_id &&
                reply.creating_revision == intent.revision) {
                reply.state = QuickReplyState::NoDraft;
                reply.draft_id.reset();
                reply.submit = QuickSubmit::None;
                reply.closing = false;
            }
            break;
        case QuickReplyIntent::Kind::Save:
            reply.saving = false;
            reply.submit = QuickSubmit::None;
            reply.closing = false;
            if (draft_sync::stale_or_missing(error))
                begin_quick_reply_reconcile(intent.key, intent.draft_id, false);
            break;
        case QuickReplyIntent::Kind::Check:
            if (reply.state == QuickReplyState::Checking && reply.draft_id == intent.draft_id) {
                reply.state = QuickReplyState::WaitingCheck;
                reply.submit = QuickSubmit::None;
                reply.closing = false;
            }
            break;
        case QuickReplyIntent::Kind::Discard:
            break;  // settled by the early failure handling
    }
    redraw();
}

bool MailApp::begin_quick_reply_reconcile(const QuickReplyKey& key, const std::string& draft_id,
                                          bool after_delete) {
    auto it = quick_replies.find(key);
    if (!connected || !account_id || *account_id != key.first || it == quick_replies.end() ||
        it->second.state != QuickReplyState::Saved || !it->second.engine_copy ||
        it->second.engine_copy->id != draft_id)
        return false;
    it->second.after_delete = after_delete;
    it->second.draft_id = draft_id;
    check_quick_reply(key);
    return true;
}

void MailApp::check_quick_reply(const QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (it == quick_replies.end() || !it->second.draft_id)
        return;
    it->second.state = QuickReplyState::Checking;
    QuickReplyIntent intent{QuickReplyIntent::Kind::Check, key, *it->second.draft_id};
    intent.after_delete = it->second.after_delete;
    request("draft.resume", draft_sync::resume_params(key.first, *it->second.draft_id),
            Intent::QuickReply{intent});
}

// ---- promotion into the composer ----

void MailApp::promote_quick_reply_conflict() {
    if (composer) {
        if (composer->quick_reply && composer->recovering())
            open_quick_reply_composer();
        return;
    }
    const bool draft_coming = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        const auto& i = e.second;
        return i.template is<Intent::ComposeDraft>() || i.template is<Intent::UndoSend>() ||
               i.template is<Intent::EditScheduled>() || i.template is<Intent::UnsubscribeDraft>();
    });
    if (draft_coming)
        return;
    const auto key = quick_reply_key();
    auto* reply = open_quick_reply();
    if (!reply || reply->state != QuickReplyState::Conflict)
        return;
    const bool mode = reply->mode.value_or(reply->saved_mode);
    const auto fields = reply->targets_for(mode);
    model::Draft local;
    local.id = reply->draft_id.value_or(std::string());
    local.to = fields ? fields->to : std::string();
    local.cc = fields ? fields->cc : std::nullopt;
    if (const auto* open = conversation.open_thread())
        local.subject = composer::reply_subject(open->subject);
    local.body = reply->text;
    local.html = composer::text_html(reply->text) + reply->quote;
    local.format = "html";
    local.thread_id = key->second;
    const std::optional<model::Draft> remote = reply->engine_copy;
    install_draft_in(account_id.value_or(std::string()), local, false);
    if (composer) {
        composer->reply_mode = mode ? composer::ReplyMode::ReplyAll : composer::ReplyMode::Reply;
        ++composer->edits;
        composer->status = remote ? "Saved draft changed elsewhere. Your text is preserved below."
                                  : "Saved draft is missing. Your text is preserved below.";
        composer->sync = remote ? composer::SyncState::Conflict : composer::SyncState::Failed;
        composer->engine_copy = remote;
        composer->baseline.reset();
    }
    reply->clear_state();
    reply->set_text({});
    hide_html();
    redraw();
}

bool MailApp::promote_waiting_quick_reply(const std::optional<std::string>& preferred) {
    std::optional<QuickReplyKey> chosen;
    if (!composer) {
        for (const auto& [key, reply] : quick_replies) {
            if (!reply.waiting || qr_blank(reply.text))
                continue;
            if (preferred && key.second == *preferred) {
                chosen = key;
                break;
            }
            if (!chosen || key > *chosen)
                chosen = key;
        }
    }
    if (!chosen) {
        after_delay(std::chrono::milliseconds(0),
                    [](MailApp& app) { app.promote_quick_reply_conflict(); });
        return false;
    }
    QuickReply reply = std::move(quick_replies.at(*chosen));
    quick_replies.erase(*chosen);
    const bool mode = reply.mode.value_or(reply.saved_mode);
    const auto fields = reply.targets_for(mode);
    model::Draft local;
    local.id = reply.draft_id.value_or(std::string());
    local.to = fields ? fields->to : std::string();
    local.cc = fields ? fields->cc : std::nullopt;
    if (reply.subject)
        local.subject = *reply.subject;
    else if (const auto* open = conversation.open_thread(); open && open->id == chosen->second)
        local.subject = composer::reply_subject(open->subject);
    local.body = reply.text;
    local.html = composer::text_html(reply.text) + (reply.state == QuickReplyState::NoDraft ||
                                                            reply.state == QuickReplyState::Creating
                                                        ? std::string()
                                                        : reply.quote);
    local.format = "html";
    local.thread_id = chosen->second;
    install_draft_in(account_id.value_or(std::string()), local, false);
    if (composer) {
        composer->reply_mode = mode ? composer::ReplyMode::ReplyAll : composer::ReplyMode::Reply;
        composer->baseline.reset();
        ++composer->edits;
        composer->sync = composer::SyncState::Failed;
        composer->engine_copy.reset();
        composer->status = "This draft's account isn't open. Your text is preserved below.";
    }
    quit_pending = false;
    return true;
}

// ---- Send and "Open in Composer" ----

void MailApp::submit_quick_reply(bool send) {
    if (modal_open() || dialog_open)
        return;
    if (!connected || connection.switch_transition || connection.pending_switch || quit_pending ||
        connection.sign_in_started())
        return;
    if (quick_reply_busy())
        return;
    const auto key = quick_reply_key();
    if (composer && composer->quick_reply && composer->quick_reply != key)
        return;
    auto* reply = open_quick_reply();
    if (!reply)
        return;
    pin_quick_reply(*key);
    const bool blank = qr_blank(reply->text);
    if (send && blank)
        return;
    if (!composer) {
        if (!command_available(commands::MailCommand(commands::CommandKind::Reply)))
            return;
        if (!blank || reply->state != QuickReplyState::NoDraft) {
            reply->closing = false;
            reply->submit = send ? QuickSubmit::Send : QuickSubmit::Expand;
            quick_reply_navigations.erase(*key);
            if (send || reply->state != QuickReplyState::Saved || reply->saving ||
                reply->discarding)
                flush_quick_reply_inner(*key, false, true);
            else
                expand_quick_reply_to_composer(*key);
        } else {
            const bool mode = quick_reply_mode();
            reset_quick_reply(*key, true);
            compose_message(mode ? "reply-all" : "reply");
        }
        redraw();
        return;
    }
    if (composer->quick_reply == key) {
        update_quick_reply_body(*key);
        finish_quick_reply(send);
        redraw();
    }
}

void MailApp::complete_quick_reply_submit(const QuickReplyKey& key, bool send) {
    if (send)
        send_quick_reply_via_composer(key);
    else
        expand_quick_reply_to_composer(key);
}

bool MailApp::send_quick_reply_via_composer(const QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (composer || it == quick_replies.end() || it->second.state != QuickReplyState::Saved ||
        !it->second.engine_copy)
        return false;
    auto& reply = it->second;
    const model::Draft saved = *reply.engine_copy;
    const std::string quote = reply.quote;
    const bool mode = reply.mode.value_or(reply.saved_mode);
    reply.state = QuickReplyState::NoDraft;
    reply.engine_copy.reset();
    reply.draft_id.reset();
    reply.submit = QuickSubmit::None;
    reply.closing = false;
    reply.saving = false;
    reply.handing_over = true;
    install_draft_in(account_id.value_or(std::string()), saved, false);
    if (!composer)
        return false;
    composer->reply_mode = mode ? composer::ReplyMode::ReplyAll : composer::ReplyMode::Reply;
    composer->quick_reply = key;
    composer->quick_reply_quote = quote;
    window_focus = focus.main;
    ports_.window.focus(focus.main);
    send_composer_message();
    return composer && composer->pending_action.has_value();
}

void MailApp::expand_quick_reply_to_composer(const QuickReplyKey& key) {
    auto it = quick_replies.find(key);
    if (composer || it == quick_replies.end() || it->second.state != QuickReplyState::Saved ||
        !it->second.engine_copy)
        return;
    auto& reply = it->second;
    const std::string text = reply.text;
    const model::Draft saved = *reply.engine_copy;
    const std::string quote = reply.quote;
    const bool effective = reply.mode.value_or(reply.saved_mode);
    const bool dirty = text != reply.saved_text || effective != reply.saved_mode;
    const std::optional<HeaderFields> apply =
        effective != reply.saved_mode ? reply.targets_for(effective) : std::nullopt;
    std::string html;
    std::optional<model::Draft> pristine;
    if (!qr_blank(text)) {
        html = composer::text_html(text) + quote;
    } else {
        html = quote;
        model::Draft p = saved;
        p.html = quote;
        p.format = "html";
        if (apply) {
            p.to = apply->to;
            p.cc = apply->cc;
        }
        pristine = std::move(p);
    }
    install_draft_in(account_id.value_or(std::string()), saved, false);
    if (!composer)
        return;
    if (dirty) {
        bool changed = false;
        if (apply) {
            if (composer->recipient_value(composer::RecipientField::To) != apply->to) {
                composer->set_recipient_value(composer::RecipientField::To, apply->to);
                changed = true;
            }
            const std::string cc = apply->cc.value_or(std::string());
            if (composer->recipient_value(composer::RecipientField::Cc) != cc) {
                composer->set_recipient_value(composer::RecipientField::Cc, cc);
                changed = true;
            }
            if (apply->cc)
                composer->show_cc = true;
        }
        if (composer->body.html != html) {
            composer->body.load(html);
            changed = true;
        }
        if (changed) {
            draft_changed();
            save_draft();
        }
    }
    composer->reply_mode = effective ? composer::ReplyMode::ReplyAll : composer::ReplyMode::Reply;
    composer->full_page = false;
    composer->baseline = std::move(pristine);
    focus_composer_body();
    reply.clear_state();
    reply.set_text({});
    hide_html();
    redraw();
}

void MailApp::open_quick_reply_composer() {
    if (!composer || !composer->quick_reply)
        return;
    const QuickReplyKey key = *std::exchange(composer->quick_reply, std::nullopt);
    composer->quick_reply_quote.clear();
    composer->full_page = false;
    focus_composer_body();
    if (auto it = quick_replies.find(key); it != quick_replies.end()) {
        it->second.clear_state();
        it->second.set_text({});
    }
    hide_html();
    redraw();
}

void MailApp::clear_composer_quick_reply() {
    if (!composer || !composer->quick_reply)
        return;
    const QuickReplyKey key = *std::exchange(composer->quick_reply, std::nullopt);
    composer->quick_reply_quote.clear();
    if (auto it = quick_replies.find(key); it != quick_replies.end()) {
        it->second.clear_state();
        it->second.set_text({});
    }
}

}  // namespace parvex_client::app
