// The catalogue of the engine's 89 JSON-RPC methods: which dispatcher routes each, whether its
// successful answer carries an undo id and a raised revision, and whether this engine carries its
// handler yet (the others answer "This action isn't available yet.").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parvex_rpc::rpc {

enum class Dispatcher : std::uint8_t { First, Second };

enum class Method : std::uint8_t {
    // first dispatcher
    StateSnapshot, ListWindow, SelectionIds, ThreadRead, SettingsSet, SettingsGet, AccountSelect,
    AccountSwitch, MailRefresh, MailNoticeClear, MailSetFrontmost, MailSystemSync, MailSetNetwork,
    MessageBody, MessageAttachments, ThreadDocument,
    // second dispatcher
    ThreadTriage, ThreadLabel, ThreadSetLabels, ThreadRemoveLabels, ThreadMarkRead, ThreadSnooze,
    ThreadRemind, ThreadCancelReminder, MailUndo, LabelQuery, LabelCreate, LabelRename,
    LabelDelete, LabelSetColor, LabelRefresh, SenderBlock, SenderUnblock, ImagesAddSender,
    ImagesRemoveSender, ThreadUnsubscribe, ThreadPrint, CalendarReply, SplitSave, SplitList,
    SplitShow, SplitSelect, SplitRemove, SplitReorder, SplitSetIcon, SplitDefaultIcon,
    SplitSuggestions, SplitDismissSuggestion, SearchSet, SearchRun, SearchMore, SearchCancel,
    SearchRemember, SearchClearRecent, SearchForgetRecent, SearchPeople, SearchConversations,
    ContextRecent, SettingsPreferences, ScheduleParse, CacheSet, CacheLimit, DraftCreate, DraftGet,
    DraftResume, DraftSave, DraftSync, DraftDelete, DraftAttach, DraftRemoveAttachment,
    ComposerSuggest, IdentityRefresh, DeliveryQueue, DeliverySchedule, DeliveryCancel,
    DeliveryUndo, DemoNextDelivery, AttachmentDownload, AttachmentThumbnail, OperationGet,
    SchedulePresets, CacheLoadOlder, NotificationsAck, AccountConnect, AccountReconnect,
    AccountConnectCancel, AccountConnectCallback, AccountDisconnect, AccountVacation,
};

struct MethodRow {
    std::string_view name;
    Method id;
    Dispatcher dispatcher;
    bool undoable;
    bool available;  // this engine carries the handler
};

inline constexpr std::array<MethodRow, 89> kMethods = {{
    {"state.snapshot", Method::StateSnapshot, Dispatcher::First, false, true},
    {"list.window", Method::ListWindow, Dispatcher::First, false, true},
    {"selection.ids", Method::SelectionIds, Dispatcher::First, false, true},
    {"thread.read", Method::ThreadRead, Dispatcher::First, false, true},
    {"settings.set", Method::SettingsSet, Dispatcher::First, false, true},
    {"settings.get", Method::SettingsGet, Dispatcher::First, false, true},
    {"account.select", Method::AccountSelect, Dispatcher::First, false, true},
    {"account.switch", Method::AccountSwitch, Dispatcher::First, false, false},
    {"mail.refresh", Method::MailRefresh, Dispatcher::First, false, true},
    {"mail.notice.clear", Method::MailNoticeClear, Dispatcher::First, false, true},
    {"mail.setFrontmost", Method::MailSetFrontmost, Dispatcher::First, false, true},
    {"mail.systemSync", Method::MailSystemSync, Dispatcher::First, false, true},
    {"mail.setNetwork", Method::MailSetNetwork, Dispatcher::First, false, true},
    {"message.body", Method::MessageBody, Dispatcher::First, false, true},
    {"message.attachments", Method::MessageAttachments, Dispatcher::First, false, true},
    {"thread.document", Method::ThreadDocument, Dispatcher::First, false, true},
    {"thread.triage", Method::ThreadTriage, Dispatcher::Second, true, true},
    {"thread.label", Method::ThreadLabel, Dispatcher::Second, true, true},
    {"thread.setLabels", Method::ThreadSetLabels, Dispatcher::Second, true, true},
    {"thread.removeLabels", Method::ThreadRemoveLabels, Dispatcher::Second, true, true},
    {"thread.markRead", Method::ThreadMarkRead, Dispatcher::Second, true, true},
    {"thread.snooze", Method::ThreadSnooze, Dispatcher::Second, true, true},
    {"thread.remind", Method::ThreadRemind, Dispatcher::Second, true, false},
    {"thread.cancelReminder", Method::ThreadCancelReminder, Dispatcher::Second, true, false},
    {"mail.undo", Method::MailUndo, Dispatcher::Second, false, true},
    {"label.query", Method::LabelQuery, Dispatcher::Second, false, true},
    {"label.create", Method::LabelCreate, Dispatcher::Second, false, true},
    {"label.rename", Method::LabelRename, Dispatcher::Second, false, true},
    {"label.delete", Method::LabelDelete, Dispatcher::Second, false, true},
    {"label.setColor", Method::LabelSetColor, Dispatcher::Second, false, true},
    {"label.refresh", Method::LabelRefresh, Dispatcher::Second, false, true},
    {"sender.block", Method::SenderBlock, Dispatcher::Second, true, true},
    {"sender.unblock", Method::SenderUnblock, Dispatcher::Second, false, true},
    {"images.addSender", Method::ImagesAddSender, Dispatcher::Second, false, true},
    {"images.removeSender", Method::ImagesRemoveSender, Dispatcher::Second, false, true},
    {"thread.unsubscribe", Method::ThreadUnsubscribe, Dispatcher::Second, true, true},
    {"thread.print", Method::ThreadPrint, Dispatcher::Second, false, true},
    {"calendar.reply", Method::CalendarReply, Dispatcher::Second, false, true},
    {"split.save", Method::SplitSave, Dispatcher::Second, false, true},
    {"split.list", Method::SplitList, Dispatcher::Second, false, true},
    {"split.show", Method::SplitShow, Dispatcher::Second, false, true},
    {"split.select", Method::SplitSelect, Dispatcher::Second, false, true},
    {"split.remove", Method::SplitRemove, Dispatcher::Second, false, true},
    {"split.reorder", Method::SplitReorder, Dispatcher::Second, false, true},
    {"split.setIcon", Method::SplitSetIcon, Dispatcher::Second, false, true},
    {"split.defaultIcon", Method::SplitDefaultIcon, Dispatcher::Second, false, true},
    {"split.suggestions", Method::SplitSuggestions, Dispatcher::Second, false, true},
    {"split.dismissSuggestion", Method::SplitDismissSuggestion, Dispatcher::Second, false, true},
    {"search.set", Method::SearchSet, Dispatcher::Second, false, true},
    {"search.run", Method::SearchRun, Dispatcher::Second, false, true},
    {"search.more", Method::SearchMore, Dispatcher::Second, false, true},
    {"search.cancel", Method::SearchCancel, Dispatcher::Second, false, true},
    {"search.remember", Method::SearchRemember, Dispatcher::Second, false, true},
    {"search.clearRecent", Method::SearchClearRecent, Dispatcher::Second, false, true},
    {"search.forgetRecent", Method::SearchForgetRecent, Dispatcher::Second, false, true},
    {"search.people", Method::SearchPeople, Dispatcher::Second, false, true},
    {"search.conversations", Method::SearchConversations, Dispatcher::Second, false, false},
    {"context.recent", Method::ContextRecent, Dispatcher::Second, false, false},
    {"settings.preferences", Method::SettingsPreferences, Dispatcher::Second, false, true},
    {"schedule.parse", Method::ScheduleParse, Dispatcher::Second, false, true},
    {"cache.set", Method::CacheSet, Dispatcher::Second, false, true},
    {"cache.limit", Method::CacheLimit, Dispatcher::Second, false, true},
    {"draft.create", Method::DraftCreate, Dispatcher::Second, false, true},
    {"draft.get", Method::DraftGet, Dispatcher::Second, false, true},
    {"draft.resume", Method::DraftResume, Dispatcher::Second, false, true},
    {"draft.save", Method::DraftSave, Dispatcher::Second, false, true},
    {"draft.sync", Method::DraftSync, Dispatcher::Second, false, true},
    {"draft.delete", Method::DraftDelete, Dispatcher::Second, false, true},
    {"draft.attach", Method::DraftAttach, Dispatcher::Second, false, false},
    {"draft.removeAttachment", Method::DraftRemoveAttachment, Dispatcher::Second, false, false},
    {"composer.suggest", Method::ComposerSuggest, Dispatcher::Second, false, true},
    {"identity.refresh", Method::IdentityRefresh, Dispatcher::Second, false, true},
    {"delivery.queue", Method::DeliveryQueue, Dispatcher::Second, false, false},
    {"delivery.schedule", Method::DeliverySchedule, Dispatcher::Second, false, false},
    {"delivery.cancel", Method::DeliveryCancel, Dispatcher::Second, false, false},
    {"delivery.undo", Method::DeliveryUndo, Dispatcher::Second, false, false},
    {"demo.nextDelivery", Method::DemoNextDelivery, Dispatcher::Second, false, true},
    {"attachment.download", Method::AttachmentDownload, Dispatcher::Second, false, false},
    {"attachment.thumbnail", Method::AttachmentThumbnail, Dispatcher::Second, false, false},
    {"operation.get", Method::OperationGet, Dispatcher::Second, false, true},
    {"schedule.presets", Method::SchedulePresets, Dispatcher::Second, false, true},
    {"cache.loadOlder", Method::CacheLoadOlder, Dispatcher::Second, false, true},
    {"notifications.ack", Method::NotificationsAck, Dispatcher::Second, false, true},
    {"account.connect", Method::AccountConnect, Dispatcher::Second, false, true},
    {"account.reconnect", Method::AccountReconnect, Dispatcher::Second, false, true},
    {"account.connectCancel", Method::AccountConnectCancel, Dispatcher::Second, false, true},
    {"account.connectCallback", Method::AccountConnectCallback, Dispatcher::Second, false, true},
    {"account.disconnect", Method::AccountDisconnect, Dispatcher::Second, false, true},
    {"account.vacation", Method::AccountVacation, Dispatcher::Second, false, true},
}};

// The catalogue's row of a method name (byte for byte, whole length); none for any other name.
std::optional<MethodRow> find_method(std::string_view name);
bool is_undoable(std::string_view name);

}  // namespace parvex_rpc::rpc
