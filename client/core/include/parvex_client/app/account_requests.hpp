// The caller's part of an account-scoped request (`MailApp::account_request`).
//
// Most engine methods name the account they act on. A caller hands `account_request` the method,
// the Intent and one of these records; `account_request` builds the wire parameters around the
// selected account's id and sends them. With no account selected nothing is sent and nothing is
// reported. One record per kind of parameters; the comment names the methods that take it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_protocol/reader.hpp"

namespace parvex_client::app::account_parts {

// The account alone: "cache.loadOlder", "mail.refresh".
struct AccountOnly {};

// "list.window": the view's window starting at `offset` (50 rows, with drafts).
struct ListWindow {
    SnapshotScope scope;
    std::uint64_t offset = 0;
};

// "thread.read" filling in the bodies of the open conversation (documents not deferred).
struct Hydration {
    std::string thread_id;
    std::optional<std::string> before_message_id;
    std::optional<std::int64_t> limit;
};

// "calendar.reply".
struct InviteReply {
    std::string thread_id;
    std::string message_id;
    parvex_protocol::reader::InviteReply status = parvex_protocol::reader::InviteReply::Accepted;
    std::string uid;
    std::uint64_t sequence = 0;
    std::string organizer;
};

// "thread.document" warming a neighbouring conversation (a prefetch without remote images).
struct NeighbourDocument {
    std::string thread_id;
    std::string message_id;
};

// "delivery.cancel".
struct DraftId {
    std::string draft_id;
};

// "demo.nextDelivery".
struct DemoDelivery {
    bool unconfirmed = false;
};

// "search.run", "search.set". The bridge stamps the sequence.
struct SearchQuery {
    std::string query;
    bool unread_only = false;
    bool starred_only = false;
    bool attachments_only = false;
};

// "search.more". The bridge stamps the sequence.
struct SearchSequence {};

// "mail.undo" of the latest undoable change.
struct Undo {};

// "thread.cancelReminder".
struct Thread {
    std::string thread_id;
};

// "thread.triage" from a row's star button or the list's title bar.
struct Triage {
    std::vector<std::string> thread_ids;
    std::string action;
};

// "sender.block", "sender.unblock".
struct SenderRule {
    std::string kind;
    std::string value;
};

// "images.addSender".
struct ImageSender {
    std::string sender;
};

// "mail.notice.clear".
struct NoticeClear {
    std::string notice_id;
};

// "account.switch": the target's view opens at `folder` (50 rows, with drafts).
struct AccountSwitch {
    std::string target_account_id;
    std::string folder;
};

}  // namespace parvex_client::app::account_parts
