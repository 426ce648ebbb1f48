// The reader pane's state side: the column's items and what each one draws (the view-model the
// reader view syncs from), opening folds, switching a message to plain text, the address
// details, the theme handed to the bodies, answering a message and quoting from it.
#include <algorithm>
#include <unordered_map>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/kit/attachment.hpp"
#include "parvex_client/kit/dates.hpp"
#include "parvex_client/reader/pane.hpp"
#include "parvex_client/reader/pane_view.hpp"
#include "parvex_client/reader/reader_menu.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/schedule.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::reader::ContentState;
using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::MailThread;
using reader::BodyKind;

// The date of a header or history row: its time today, else its short date. The pane asks for
// every message's date each frame, so the labels are kept for a minute of the clock.
std::string message_day_text(std::int64_t date, double now) {
    static std::unordered_map<std::int64_t, std::string> labels;
    static double made_at = -1e18;
    if (now < made_at || now - made_at > 60'000 || labels.size() > 4096) {
        labels.clear();
        made_at = now;
    }
    auto [found, added] = labels.try_emplace(date);
    if (added) {
        const auto at = static_cast<double>(date);
        found->second = kit::dates::same_day(at, now) ? kit::dates::stamp(at)
                                                      : kit::dates::date_label(false, at);
    }
    return found->second;
}

bool blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

std::string invite_when(const parvex_protocol::reader::CalendarInvite& invite) {
    const auto start = static_cast<double>(invite.start);
    const auto end = static_cast<double>(invite.end);
    if (invite.all_day) {
        const double last = kit::dates::yesterday(end);
        if (kit::dates::same_day(start, last))
            return kit::dates::date_label(true, start) + " \u00b7 All day";
        return kit::dates::date_label(true, start) + " \u2013 " +
               kit::dates::date_label(true, last) + " \u00b7 All day";
    }
    if (kit::dates::same_day(start, end))
        return kit::dates::message_date_label(start) + " \u2013 " + kit::dates::stamp(end);
    return kit::dates::message_date_label(start) + " \u2013 " + kit::dates::message_date_label(end);
}

}  // namespace

std::vector<bool> MailApp::message_open(const MailThread& thread) const {
    std::vector<bool> open;
    open.reserve(thread.messages.size());
    for (std::size_t i = 0; i < thread.messages.size(); ++i)
        open.push_back(i + 1 == thread.messages.size() ||
                       reader.expanded.contains(thread.messages[i].id));
    return open;
}

std::vector<reader::ReaderItem> MailApp::reader_items(const MailThread& thread) const {
    const auto open = message_open(thread);
    if (reader.unfolded.empty())
        return reader::reader_items(open, {});
    return reader::reader_items(
        open, [&](std::size_t i) { return reader.unfolded.contains(thread.messages[i].id); });
}

void MailApp::unfold_history(const std::vector<std::string>& ids) {
    for (const auto& id : ids)
        reader.unfolded.insert(id);
    if (!ids.empty()) {
        if (auto handle = reader.message_focus.find(ids.front());
            handle != reader.message_focus.end())
            ports_.window.focus(handle->second);
    }
    redraw();
}

void MailApp::unfold_around(const MailThread& thread, std::size_t index) {
    auto open = message_open(thread);
    const auto unfolded = [&](std::size_t i) {
        return reader.unfolded.contains(thread.messages[i].id);
    };
    const auto items = reader::reader_items(open, unfolded);
    std::optional<reader::HistoryRow::Fold> covering;
    for (const auto& item : items) {
        const auto* group = std::get_if<reader::ReaderItem::History>(&item.item);
        if (group == nullptr)
            continue;
        for (const auto& row : group->rows) {
            const auto* fold = std::get_if<reader::HistoryRow::Fold>(&row.row);
            if (fold && fold->first <= index && index < fold->first + fold->count)
                covering = *fold;
        }
    }
    if (!covering)
        return;
    // Where the message began before the collapse.
    float before = 0;
    open[index] = true;
    const auto was = reader::reader_items(open, unfolded);
    for (std::size_t k = 0; k < was.size(); ++k) {
        const auto* m = std::get_if<reader::ReaderItem::Message>(&was[k].item);
        if (m == nullptr || m->index != index || k == 0)
            continue;
        if (const auto* group = std::get_if<reader::ReaderItem::History>(&was[k - 1].item))
            before = reader::history_height(*group) + reader::kHistoryGap;
    }
    open[index] = false;
    for (std::size_t i = covering->first; i < covering->first + covering->count; ++i)
        reader.unfolded.insert(thread.messages[i].id);
    float after = 0;
    for (const auto& item : reader::reader_items(open, unfolded)) {
        const auto* group = std::get_if<reader::ReaderItem::History>(&item.item);
        if (group == nullptr)
            continue;
        float above = 0;
        bool found = false;
        for (const auto& row : group->rows) {
            const auto* m = std::get_if<reader::HistoryRow::Message>(&row.row);
            if (m && m->index == index) {
                found = true;
                break;
            }
            above += m ? reader::kHistoryRowHeight : reader::kFoldRowHeight;
        }
        if (found)
            after = above;
    }
    reader.scroll->offset -= after - before;
}

void MailApp::toggle_plain_message(const std::string& message_id) {
    if (reader.plain.erase(message_id) > 0) {
        redraw();
        return;
    }
    reader.plain.insert(message_id);
    clear_html_selection_for(message_id);
    if (auto body = reader.bodies.find(message_id); body != reader.bodies.end())
        body->second->release_height();
    redraw();
}

void MailApp::toggle_header_details(const std::string& message_id) {
    if (reader.header_details.erase(message_id) == 0)
        reader.header_details.insert(message_id);
    redraw();
}

bool MailApp::draws_html_body(const MailMessage& message) const {
    return !reader.plain.contains(message.id) && !message.content_state;
}

bool MailApp::reader_covered() const {
    return reader.dialog_open || spelling_menu_open || reader.invite_confirm.has_value();
}

void MailApp::confirm_invite_reply(const std::string& message_id, std::size_t choice) {
    const auto& choices = reader::invite_choices();
    if (reader.dialog_open || reader.invite_confirm || choice >= choices.size() ||
        connection.switch_transition || !connected)
        return;
    const auto* open = conversation.open_thread();
    if (open == nullptr)
        return;
    for (const auto& m : open->messages) {
        if (m.id != message_id || !m.invite)
            continue;
        reader::InviteConfirm ask;
        ask.message_id = message_id;
        ask.invite = *m.invite;
        ask.thread_id = open->id;
        ask.account_id = account_id;
        ask.reply = choices[choice].reply;
        ask.question = reader::invite_question(choices[choice].verb, m.invite->summary,
                                               m.invite->organizer.email);
        reader.invite_confirm = std::move(ask);
        hide_reader_bodies();
        redraw();
        return;
    }
}

void MailApp::send_invite_reply() {
    auto ask = std::exchange(reader.invite_confirm, std::nullopt);
    redraw();
    if (!ask || ask->account_id != account_id || !account_id || connection.switch_transition ||
        !connected || !ask->thread_id)
        return;
    account_request(
        "calendar.reply", Intent::InviteReply{ask->message_id},
        account_parts::InviteReply{*ask->thread_id, ask->message_id, ask->reply, ask->invite.uid,
                                   ask->invite.sequence, ask->invite.organizer.email});
}

void MailApp::cancel_invite_reply() {
    reader.invite_confirm.reset();
    redraw();
}

void MailApp::push_reader_theme() {
    std::string css = reader::adaptive_page_css(appearance.colors);
    if (css.find('\0') != std::string::npos)
        return;
    ports_.bodies.set_theme(css, appearance.dark);
}

void MailApp::message_reply(const std::string& message_id, std::string_view kind,
                            std::optional<std::string> quote) {
    const MailThread* open = conversation.open_thread();
    if (!open || !account_id || (composer && !composer->saved()))
        return;
    if (quote) {
        // A quoted reply is always a plain reply; the quoted selection is done with.
        kind = "reply";
    }
    const std::uint64_t number = ++draft_generation;
    composer::Composer c;
    c.account_id = *account_id;
    c.session = ++composer_sessions;
    c.sync = composer::SyncState::Creating;
    composer = std::move(c);
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = *account_id;
    params.thread_id = open->id;
    params.message_id = message_id;
    params.mode = std::string(kind);
    params.quote = quote;
    params.format = "html";
    request("draft.create", params,
            Intent::ComposeDraft{*account_id, std::nullopt, std::nullopt, number, {}, true});
    if (quote)
        clear_html_selection_for(message_id);
    redraw();
}

void MailApp::insert_quote(const std::string& message_id, const std::string& text) {
    if (text.empty())
        return;
    // Into the reply being written for this conversation, else a new reply quoting it.
    if (composer && composer_inline() && insert_composer_quote(text)) {
        clear_html_selection_for(message_id);
        redraw();
        return;
    }
    message_reply(message_id, "reply", text);
}

void MailApp::take_quote_requests() {
    auto requests = std::exchange(reader.quote_requests, {});
    for (auto& [message_id, text] : requests)
        insert_quote(message_id, text);
}

std::optional<std::string> MailApp::active_html_selection() const {
    const auto* open = conversation.open_thread();
    if (!reader.html_selection || open == nullptr || open->messages.empty())
        return std::nullopt;
    const std::string& id = *reader.html_selection;
    if (open->messages.back().id != id && !reader.expanded.contains(id))
        return std::nullopt;
    const MailMessage* message = nullptr;
    for (const auto& m : open->messages)
        message = m.id == id ? &m : message;
    if (message == nullptr || reader.plain.contains(id) || message->content_state)
        return std::nullopt;
    const auto body = reader.bodies.find(id);
    if (body == reader.bodies.end() || body->second->dragging ||
        blank_text(body->second->selection))
        return std::nullopt;
    return id;
}

std::optional<std::pair<std::string, Point>> MailApp::quote_pill() const {
    if (reader.dialog_open || reader.menu || reader.invite_confirm || reader_covered() ||
        connection.switch_transition || !reader_shown)
        return std::nullopt;
    const auto id = active_html_selection();
    if (!id)
        return std::nullopt;
    const auto& body = *reader.bodies.at(*id);
    if (body.load.loading_now() || body.reserved_height || !body.selection_rect ||
        !body.placement)
        return std::nullopt;
    reader::Rect frame = body.placement->bounds;
    frame.y += body.placement->scroll_offset - reader.scroll->offset;
    const float width = composer && composer_inline() ? 124 : 154;
    auto at = reader::floating_quote_position(frame, body.placement->clip, *body.selection_rect,
                                              width);
    if (!at)
        return std::nullopt;
    return std::make_pair(*id, *at);
}

void MailApp::quote_selection(const std::string& message_id) {
    const auto body = reader.bodies.find(message_id);
    if (body == reader.bodies.end() || blank_text(body->second->selection))
        return;
    insert_quote(message_id, body->second->selection);
}

reader::PaneView MailApp::reader_pane_view() const {
    reader::PaneView view;
    view.shown = reader_shown;
    if (!reader_shown)
        return view;
    view.serial = reader_generation;
    view.column_width = reader::body_column_width(reader.column_width);
    const auto projected = projected_open_thread();
    if (!projected)
        return view;
    const MailThread& thread = *projected;
    view.has_thread = true;
    view.thread_id = thread.id;
    view.subject = thread.subject.empty() ? "(No subject)" : thread.subject;
    view.count = reader::message_count_text(thread.messages.size(), paging.has_earlier,
                                            paging.total_messages);
    view.notice = reader::metadata_notice(thread);
    if (paging.has_earlier) {
        view.load_earlier =
            reader::load_earlier_label(thread.messages.size(), paging.total_messages);
        view.load_earlier_disabled = page_pending("earlier", "");
    }
    if (thread.reminder) {
        view.reminder = "Remind " +
                        kit::dates::schedule_label(static_cast<double>(thread.reminder->at)) +
                        (thread.reminder->rule == parvex_protocol::snapshot::ReminderRule::IfNoReply
                             ? " if no reply"
                             : "");
    }
    view.toolbar.unread = open_thread_unread(thread);
    view.toolbar.starred =
        std::find(thread.labels.begin(), thread.labels.end(), "STARRED") != thread.labels.end();
    const auto done = done_action(target_ids());
    view.toolbar.done_label = done == "not-done"  ? "Mark Not Done"
                              : done == "restore" ? "Move to Inbox"
                                                  : "Mark Done";

    const double now = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               ports_.clock.wall_now().time_since_epoch())
                                               .count());
    const std::string own = snapshot ? snapshot->address : std::string();
    for (const auto& item : reader_items(thread)) {
        reader::ItemView entry;
        if (const auto* m = std::get_if<reader::ReaderItem::Message>(&item.item)) {
            entry.message = message_view(thread, m->index, own, now);
        } else {
            const auto& group = std::get<reader::ReaderItem::History>(item.item);
            for (const auto& row : group.rows) {
                reader::HistoryRowView r;
                if (const auto* one = std::get_if<reader::HistoryRow::Message>(&row.row)) {
                    const MailMessage& msg = thread.messages[one->index];
                    r.id = msg.id;
                    r.label = reader::sender_name(msg, own);
                    r.from = msg.from;
                    r.email = msg.email;
                    r.avatar_png = msg.avatar_png;
                    r.excerpt = msg.body;
                    std::replace(r.excerpt.begin(), r.excerpt.end(), '\n', ' ');
                    r.date = message_day_text(msg.date, now);
                } else {
                    const auto& fold = std::get<reader::HistoryRow::Fold>(row.row);
                    r.fold = true;
                    r.id = thread.messages[fold.first].id;
                    r.label = std::to_string(fold.count) + " earlier messages";
                    for (std::size_t i = fold.first; i < fold.first + fold.count; ++i)
                        r.fold_ids.push_back(thread.messages[i].id);
                }
                entry.rows.push_back(std::move(r));
            }
        }
        view.items.push_back(std::move(entry));
    }
    return view;
}

reader::MessageView MailApp::message_view(const MailThread& thread, std::size_t index,
                                          const std::string& own, double now) const {
    const MailMessage& m = thread.messages[index];
    reader::MessageView v;
    v.index = index;
    v.id = m.id;
    // Header
    auto& h = v.header;
    h.sender = reader::sender_name(m, own);
    h.from = m.from;
    h.email = m.email;
    h.avatar_png = m.avatar_png;
    h.recipients = reader::recipients_label(m.to, m.to_people, own);
    h.date = message_day_text(m.date, now);
    h.details_open = reader.header_details.contains(m.id);
    if (h.details_open) {
        h.details.emplace_back("From", m.from + " <" + m.email + ">");
        h.details.emplace_back("To", m.to);
        if (m.cc && !blank_text(*m.cc))
            h.details.emplace_back("Cc", *m.cc);
        h.details.emplace_back("Date", kit::dates::message_date_label(static_cast<double>(m.date)));
    }
    const auto choice = reader.image_choices.find(m.id);
    const bool images_loaded =
        choice != reader.image_choices.end() ? choice->second : m.load_remote_images;
    bool allowed_sender = false;
    if (m.image_sender && snapshot) {
        const auto& senders = snapshot->preferences.image_senders;
        allowed_sender =
            std::find(senders.begin(), senders.end(), *m.image_sender) != senders.end();
    }
    if (m.trackers > 0 && !images_loaded && !allowed_sender)
        h.trackers = reader::trackers_tooltip(m.trackers);
    h.last = index + 1 == thread.messages.size();
    h.reply_all_hint = !snapshot || snapshot->preferences.default_reply_all;
    h.menu_open = reader.menu != nullptr && reader.menu_target == m.id;

    // Invitation
    if (m.invite) {
        reader::InviteView inv;
        inv.summary = m.invite->summary;
        inv.when = invite_when(*m.invite);
        inv.location = m.invite->location;
        inv.organizer = reader::invite_organizer(*m.invite);
        if (m.invite->method == parvex_protocol::reader::InviteMethod::Cancel)
            inv.status = reader::InviteView::Status::Cancelled;
        else if (m.invite->is_attendee)
            inv.status = reader::InviteView::Status::Attendee;
        if (m.invite->my_status) {
            const auto& choices = reader::invite_choices();
            for (std::size_t i = 0; i < choices.size(); ++i)
                if (choices[i].reply == *m.invite->my_status)
                    inv.answered = i;
        }
        bool in_flight = false;
        for (const auto& [id, intent] : intents) {
            if (const auto* reply = intent.get<Intent::InviteReply>())
                in_flight = in_flight || reply->reply == m.id;
        }
        inv.disabled =
            !connected || connection.switch_transition || m.invite->reply_pending || in_flight;
        v.invite = std::move(inv);
    }

    // Content
    bool html_drawn = false;
    const bool plain = reader.plain.contains(m.id);
    const auto body = reader.bodies.find(m.id);
    const bool has_body = body != reader.bodies.end();
    const auto failure = reader.html_failures.find(m.id);
    const auto fill_paragraphs = [&] {
        for (auto p : reader::paragraphs(m.body))
            v.paragraphs.emplace_back(p);
    };
    if (!m.content_state) {
        if (plain) {
            v.kind = BodyKind::Plain;
        } else if (failure != reader.html_failures.end() ||
                   (has_body && body->second->load.failed_now())) {
            v.kind = BodyKind::Failed;
            v.notice = "Couldn't load the formatted message. Showing plain text.";
            v.retry = true;
            const bool needs_engine =
                (failure != reader.html_failures.end() &&
                 failure->second.kind == reader::HtmlFailure::Kind::Interrupted) ||
                !m.document;
            v.retry_disabled = connection.switch_transition ||
                               (needs_engine && (!connected || !account_id)) ||
                               document_pending(m.id);
        } else if (reader.fallbacks.contains(m.id)) {
            v.kind = BodyKind::Fallback;
            v.notice = "Formatted view isn't available for this message. Showing plain text.";
        } else if (has_body && reader_covered()) {
            v.kind = BodyKind::Cover;
            v.body = body->second.get();
            v.cover_height = body->second->reserved_height.value_or(body->second->height);
            html_drawn = true;
        } else if (has_body) {
            v.kind = BodyKind::Html;
            v.body = body->second.get();
            v.body_loading =
                body->second->load.loading_now() || body->second->reserved_height.has_value();
            html_drawn = true;
        } else if (document_pending(m.id)) {
            v.kind = BodyKind::HtmlPending;
            v.body_loading = true;
            html_drawn = true;
        } else {
            v.kind = BodyKind::Plain;
        }
    } else if (*m.content_state == ContentState::Oversized) {
        v.kind = BodyKind::Oversized;
        v.notice = "This message is too large to keep offline. Open Gmail to read it in full.";
    } else if (thread.metadata_unavailable.value_or(false)) {
        v.kind = BodyKind::Oversized;
        v.notice =
            "This conversation exceeds the offline download limit. Open Gmail to read this "
            "message.";
    } else if (hydration_failed || !connected) {
        v.kind = BodyKind::Hydration;
        v.notice = connected ? "Couldn't download this message from Gmail."
                             : "Connect to download this message.";
        v.retry = connected;
        v.retry_disabled = !account_id || connection.switch_transition || hydration_pending();
    } else {
        v.kind = BodyKind::Loading;
    }
    if (v.kind == BodyKind::Plain || v.kind == BodyKind::Failed || v.kind == BodyKind::Fallback ||
        v.kind == BodyKind::Cover)
        fill_paragraphs();

    v.load_body = m.body_has_more;
    v.load_body_disabled = m.body_has_more && page_pending("body", m.id);

    // Attachments
    for (const auto& a : m.attachments) {
        if (html_drawn && a.embedded)
            continue;
        reader::AttachmentView card;
        card.key = reader::thumbnail_key(m.id, a.id);
        card.message_id = m.id;
        card.attachment_id = a.id;
        card.name = a.name;
        card.size = reader::attachment_size_label(a.size);
        const bool preview = reader::has_image_preview(a);
        if (auto thumb = reader.thumbnails.find(card.key);
            preview && thumb != reader.thumbnails.end())
            card.thumbnail = thumb->second;
        card.icon = kit::attachment_icon(
            a.name,
            a.content_type ? std::optional<std::string_view>(*a.content_type) : std::nullopt,
            preview);
        card.downloading = attachment_downloading(card.key);
        v.attachments.push_back(std::move(card));
    }
    std::uint64_t total = m.attachment_total;
    if (html_drawn)
        total = m.attachment_total > m.attachment_embedded_total
                    ? m.attachment_total - m.attachment_embedded_total
                    : 0;
    if (v.attachments.size() < total && m.attachments_has_more) {
        v.load_attachments = "Load More Attachments (" + std::to_string(v.attachments.size()) +
                             " of " + std::to_string(total) + ")";
        v.load_attachments_disabled = page_pending("attachments", m.id);
    }
    return v;
}

}  // namespace parvex_client::app
