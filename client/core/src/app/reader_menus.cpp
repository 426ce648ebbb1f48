// The reader's popup menus: the conversation's More menu and a message's menu, which rows are
// enabled, moving the highlight, choosing a row, closing; and the tracker menu shown natively.
#include <algorithm>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/reader/reader_menu.hpp"

namespace parvex_client::app {
namespace {

using commands::CommandKind;
using commands::MailCommand;
using parvex_protocol::reader::MailMessage;
using reader::ReaderMenuAction;
using reader::ReaderMenuRow;

ReaderMenuRow command_row(std::string title, CommandKind kind) {
    return {std::move(title), {ReaderMenuAction::Command{MailCommand(kind)}}};
}

bool has_unsubscribe(const MailMessage& m) {
    return m.list_unsubscribe && !m.list_unsubscribe->empty();
}

}  // namespace

bool MailApp::remote_images_loaded(const MailMessage& message) const {
    const auto choice = reader.image_choices.find(message.id);
    return choice != reader.image_choices.end() ? choice->second : message.load_remote_images;
}

std::vector<ReaderMenuRow> MailApp::conversation_menu_rows() const {
    const auto projected = projected_open_thread();
    std::vector<ReaderMenuRow> rows;
    rows.push_back(
        command_row(open_thread_unread() ? "Mark as Read" : "Mark as Unread", CommandKind::Read));
    rows.push_back(command_row("Apply Label", CommandKind::Labels));
    rows.push_back(command_row("Move to Label", CommandKind::Move));
    rows.push_back(command_row("Print or Save as PDF", CommandKind::Print));
    const bool muted = projected && projected->muted.value_or(false);
    rows.push_back(
        command_row(muted ? "Unmute Conversation" : "Mute Conversation", CommandKind::Mute));
    const bool spam = projected && std::find(projected->labels.begin(), projected->labels.end(),
                                             "SPAM") != projected->labels.end();
    rows.push_back(command_row(spam ? "Not Spam" : "Mark as Spam", CommandKind::Spam));
    rows.push_back(command_row("Trash Conversation", CommandKind::Trash));
    if (!projected)
        return rows;
    const auto& messages = projected->messages;
    const auto open_or_last = [&](std::size_t i) {
        return i + 1 == messages.size() || reader.expanded.contains(messages[i].id);
    };
    std::vector<const MailMessage*> unsubscribes;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (open_or_last(i) && has_unsubscribe(messages[i]))
            unsubscribes.push_back(&messages[i]);
    for (const auto* m : unsubscribes)
        rows.push_back({unsubscribes.size() == 1 ? "Unsubscribe" : "Unsubscribe \u2014 " + m->from,
                        {ReaderMenuAction::StartUnsubscribe{m->id}}});
    std::vector<const MailMessage*> formatted;
    for (const auto& m : messages)
        if (reader.expanded.contains(m.id) && (m.has_html || m.document))
            formatted.push_back(&m);
    for (const auto* m : formatted) {
        const auto titled = [&](std::string title) {
            return formatted.size() > 1 ? title + " \u2014 " + m->from : title;
        };
        const bool plain = reader.plain.contains(m->id);
        rows.push_back({titled(plain ? "Show Original" : "Plain Text"),
                        {ReaderMenuAction::TogglePlain{m->id}}});
        if (!plain) {
            const bool loaded = remote_images_loaded(*m);
            rows.push_back({titled(loaded ? "Block Remote Images" : "Load Remote Images"),
                            {ReaderMenuAction::RemoteImages{m->id, !loaded}}});
        }
    }
    return rows;
}

std::vector<ReaderMenuRow> MailApp::message_menu_rows(const MailMessage& m) const {
    std::vector<ReaderMenuRow> rows;
    rows.push_back(
        {reader.header_details.contains(m.id) ? "Hide Address Details" : "Show Address Details",
         {ReaderMenuAction::HeaderDetails{m.id}}});
    if (m.has_html || m.document) {
        const bool plain = reader.plain.contains(m.id);
        rows.push_back(
            {plain ? "Show Original" : "Plain Text", {ReaderMenuAction::TogglePlain{m.id}}});
        if (!plain) {
            const bool loaded = remote_images_loaded(m);
            rows.push_back({loaded ? "Block Remote Images" : "Load Remote Images",
                            {ReaderMenuAction::RemoteImages{m.id, !loaded}}});
        }
    }
    rows.push_back({"Share\u2026", {ReaderMenuAction::Share{m.id}}});
    if (has_unsubscribe(m))
        rows.push_back({"Unsubscribe", {ReaderMenuAction::StartUnsubscribe{m.id}}});
    return rows;
}

void MailApp::open_reader_menu(std::optional<std::string> key, reader::Rect anchor,
                               std::vector<ReaderMenuRow> rows, bool pointer) {
    auto menu = std::make_shared<reader::ReaderMenu>();
    menu->rows = std::move(rows);
    menu->account_id = account_id;
    menu->thread_id = reader_shown ? selected : std::nullopt;
    menu->anchor = anchor;
    menu->pointer = pointer;
    menu->typed_at = now();
    menu->serial = ++reader.menu_serial;
    reader.menu = std::move(menu);
    reader.menu_target = std::move(key);
    redraw();
}

void MailApp::reader_menu(reader::Rect anchor, bool pointer) {
    open_reader_menu(std::nullopt, anchor, conversation_menu_rows(), pointer);
}

void MailApp::message_menu_with(const std::string& message_id, reader::Rect anchor, bool pointer) {
    const auto* open = conversation.open_thread();
    if (open == nullptr)
        return;
    for (const auto& m : open->messages) {
        if (m.id == message_id) {
            open_reader_menu(message_id, anchor, message_menu_rows(m), pointer);
            return;
        }
    }
}

bool MailApp::reader_menu_row_enabled(const ReaderMenuAction& action) const {
    const auto& menu = reader.menu;
    if (!menu || !connected || connection.switch_transition || connection.sign_in_started())
        return false;
    if (menu->account_id != account_id)
        return false;
    if (menu->row)
        return true;
    const std::optional<std::string> open = reader_shown ? selected : std::optional<std::string>();
    if (!reader_shown || open != menu->thread_id)
        return false;
    if (const auto* images = std::get_if<ReaderMenuAction::RemoteImages>(&action.action))
        return !document_pending(images->message_id);
    if (std::holds_alternative<ReaderMenuAction::Unsubscribe>(action.action))
        return !unsubscribe_pending();
    return true;
}

std::vector<bool> MailApp::reader_menu_enabled() const {
    std::vector<bool> out;
    if (!reader.menu)
        return out;
    for (const auto& row : reader.menu->rows)
        out.push_back(reader_menu_row_enabled(row.action));
    return out;
}

void MailApp::close_reader_menu() {
    if (!reader.menu)
        return;
    reader.menu.reset();
    ports_.window.focus(focus.main);
    redraw();
}

void MailApp::choose_reader_menu(std::size_t index, bool pointer) {
    const auto menu = reader.menu;
    if (!menu || index >= menu->rows.size() || !reader_menu_row_enabled(menu->rows[index].action))
        return;
    const ReaderMenuRow row = menu->rows[index];
    close_reader_menu();
    const auto* open = conversation.open_thread();
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ReaderMenuAction::Command>) {
                run_command(a.command);
            } else if constexpr (std::is_same_v<A, ReaderMenuAction::TogglePlain>) {
                toggle_plain_message(a.message_id);
            } else if constexpr (std::is_same_v<A, ReaderMenuAction::RemoteImages>) {
                if (open == nullptr)
                    return;
                for (const auto& m : open->messages)
                    if (m.id == a.message_id) {
                        request_message_document(
                            open->id, m,
                            a.load ? reader::ImageChoice::Allow : reader::ImageChoice::Block);
                        return;
                    }
            } else if constexpr (std::is_same_v<A, ReaderMenuAction::HeaderDetails>) {
                toggle_header_details(a.message_id);
            } else if constexpr (std::is_same_v<A, ReaderMenuAction::Share>) {
                MailCommand share(CommandKind::ShareMessage);
                share.text = a.message_id;
                run_command(share);
            } else if constexpr (std::is_same_v<A, ReaderMenuAction::StartUnsubscribe>) {
                start_unsubscribe_at(a.message_id, std::nullopt, pointer);
            } else {
                request_unsubscribe(a.message_id, a.choice);
            }
        },
        row.action.action);
}

void MailApp::tracker_menu(const std::string& message_id, reader::Rect anchor) {
    const auto* open = conversation.open_thread();
    if (open == nullptr)
        return;
    const MailMessage* found = nullptr;
    for (const auto& m : open->messages)
        found = m.id == message_id ? &m : found;
    if (found == nullptr)
        return;
    std::vector<reader::MenuItem> items;
    items.push_back({"Load Images Once", 0, connected, false});
    if (found->image_sender)
        items.push_back({"Always Load Images from " + *found->image_sender, 1, connected, false});
    const std::string kept_thread = open->id;
    const auto kept_account = account_id;
    const MailMessage kept = *found;
    auto shown = show_native_menu(
        anchor, items,
        [kept_thread, kept_account, kept](MailApp& app, std::optional<std::int32_t> answer) {
            const auto* now_open = app.conversation.open_thread();
            if (!answer || !app.connected || app.connection.switch_transition ||
                app.account_id != kept_account || now_open == nullptr ||
                now_open->id != kept_thread)
                return;
            if (*answer == 1 && kept.image_sender) {
                MailCommand always(CommandKind::AlwaysLoadImages);
                always.text = kept.id;
                always.second = *kept.image_sender;
                app.run_command(always);
                return;
            }
            app.request_message_document(kept_thread, kept, reader::ImageChoice::Allow);
        });
    if (!shown.ok()) {
        report_error(shown.error());
        redraw();
    }
}

}  // namespace parvex_client::app
