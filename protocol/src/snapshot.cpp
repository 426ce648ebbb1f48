#include "parvex_protocol/snapshot.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

FolderCounts empty_folder_counts() {
    FolderCounts counts;
    for (std::string_view name : kFolderNames)
        counts.emplace(std::string(name), 0);
    return counts;
}

json::Status read_json(const nlohmann::json& v, Snapshot& out) {
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("revision", out.revision);
    r.required("protocolVersion", out.protocol_version);
    r.optional("engineVersion", out.engine_version);
    r.required("profilePhotoReconnect", out.profile_photo_reconnect);
    r.optional("accountAvatarPng", out.account_avatar_png);
    r.required("capabilities", out.capabilities);
    r.required("notifications", out.notifications);
    r.required("mode", out.mode);
    r.required("address", out.address);
    r.required("connected", out.connected);
    r.required("busy", out.busy);
    r.required("bulkOperations", out.bulk_operations);
    r.required("unreadCount", out.unread_count);
    r.required("badgeCount", out.badge_count);
    r.required("badgeCountsAccount", out.badge_counts_account);
    r.required("syncStatus", out.sync_status);
    r.required("searchState", out.search_state);
    r.required("cacheSettings", out.cache_settings);
    r.required("cacheStatus", out.cache_status);
    r.required("preferences", out.preferences);
    r.required("labels", out.labels);
    r.required("identities", out.identities);
    r.required("ownAddresses", out.own_addresses);
    r.required("contacts", out.contacts);
    r.required("scheduled", out.scheduled);
    r.optional("pendingSend", out.pending_send);
    r.optional("undoSend", out.undo_send);
    r.optional("sendingInFlight", out.sending_in_flight);
    r.optional("nextUndoSendAt", out.next_undo_send_at);
    r.optional("deliveryProblem", out.delivery_problem);
    r.optional("draftSyncError", out.draft_sync_error);
    r.optional("undoLabel", out.undo_label);
    r.required("noticeCanUndo", out.notice_can_undo);
    r.optional("currentUndoId", out.current_undo_id);
    r.required("inboxSplit", out.inbox_split);
    r.optional("operation", out.operation);
    r.required("splitOptions", out.split_options);
    r.required("accounts", out.accounts);
    r.required("rows", out.rows);
    r.required("drafts", out.drafts);
    r.required("total", out.total);
    r.required("conversationTotal", out.conversation_total);
    r.required("hasMore", out.has_more);
    r.custom("counts", map_field(out.counts));
    r.custom("unreadCounts", map_field(out.unread_counts));
    r.required("notice", out.notice);
    r.optional("noticeDetails", out.notice_details);
    r.optional("noticeCount", out.notice_count);
    r.required("noticeId", out.notice_id);
    r.required("error", out.error);
    r.required("settings", out.settings);
    return r.finish();
}

void write_json(json::Writer& w, const Snapshot& s) {
    w.begin_object();
    nullable_field(w, "accountAvatarPng", s.account_avatar_png);
    json::field(w, "accountId", s.account_id);
    json::field(w, "accounts", s.accounts);
    json::field(w, "address", s.address);
    json::field(w, "badgeCount", s.badge_count);
    json::field(w, "badgeCountsAccount", s.badge_counts_account);
    json::field(w, "bulkOperations", s.bulk_operations);
    json::field(w, "busy", s.busy);
    json::field(w, "cacheSettings", s.cache_settings);
    json::field(w, "cacheStatus", s.cache_status);
    json::field(w, "capabilities", s.capabilities);
    json::field(w, "connected", s.connected);
    json::field(w, "contacts", s.contacts);
    json::field(w, "conversationTotal", s.conversation_total);
    w.key("counts");
    parvex_protocol::write_json(w, s.counts);
    nullable_field(w, "currentUndoId", s.current_undo_id);
    json::optional_field(w, "deliveryProblem", s.delivery_problem);
    nullable_field(w, "draftSyncError", s.draft_sync_error);
    json::field(w, "drafts", s.drafts);
    nullable_field(w, "engineVersion", s.engine_version);
    json::field(w, "error", s.error);
    json::field(w, "hasMore", s.has_more);
    json::field(w, "identities", s.identities);
    json::field(w, "inboxSplit", s.inbox_split);
    json::field(w, "labels", s.labels);
    json::field(w, "mode", s.mode);
    json::optional_field(w, "nextUndoSendAt", s.next_undo_send_at);
    json::field(w, "notice", s.notice);
    json::field(w, "noticeCanUndo", s.notice_can_undo);
    nullable_field(w, "noticeCount", s.notice_count);
    nullable_field(w, "noticeDetails", s.notice_details);
    json::field(w, "noticeId", s.notice_id);
    json::field(w, "notifications", s.notifications);
    nullable_field(w, "operation", s.operation);
    json::field(w, "ownAddresses", s.own_addresses);
    nullable_field(w, "pendingSend", s.pending_send);
    json::field(w, "preferences", s.preferences);
    json::field(w, "profilePhotoReconnect", s.profile_photo_reconnect);
    json::field(w, "protocolVersion", s.protocol_version);
    json::field(w, "revision", s.revision);
    json::field(w, "rows", s.rows);
    json::field(w, "scheduled", s.scheduled);
    json::field(w, "searchState", s.search_state);
    json::optional_field(w, "sendingInFlight", s.sending_in_flight);
    json::field(w, "settings", s.settings);
    json::field(w, "splitOptions", s.split_options);
    json::field(w, "syncStatus", s.sync_status);
    json::field(w, "total", s.total);
    nullable_field(w, "undoLabel", s.undo_label);
    json::optional_field(w, "undoSend", s.undo_send);
    json::field(w, "unreadCount", s.unread_count);
    w.key("unreadCounts");
    parvex_protocol::write_json(w, s.unread_counts);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot
