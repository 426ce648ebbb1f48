// The road of one request inside the connection's handler: `serve` (network report, whole
// numbers, the request lock), the first dispatcher `answer` and the second `dispatch_actions`.
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include <parvex_core/documents/attachments.hpp>
#include <parvex_core/documents/services.hpp>
#include <parvex_protocol/settings.hpp>
#include <parvex_rpc/compose/drafts.hpp>

#include "compose/compose_files.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/method_table.hpp"
#include "parvex_rpc/queries.hpp"
#include "result_value.hpp"
#include "utility_handlers.hpp"

namespace parvex_rpc::rpc {

namespace {

namespace json = parvex_base::json;

// The network kind of a `mail.setNetwork` request (an object with `network`, or a list holding
// the network alone) or of `fetchAttachments` of `thread.read`; none when it does not read.
std::optional<parvex_protocol::snapshot::Network> dispatch_network_report(
    const std::string& method, const nlohmann::json& params) {
    const nlohmann::json* value = nullptr;
    if (method == "mail.setNetwork") {
        if (params.is_object() && params.size() == 1 && params.contains("network"))
            value = &params.at("network");
        else if (params.is_array() && params.size() == 1)
            value = &params.at(0);
    } else if (method == "thread.read" && params.is_object()) {
        auto it = params.find("fetchAttachments");
        if (it != params.end())
            value = &*it;
    }
    if (value == nullptr)
        return std::nullopt;
    parvex_protocol::snapshot::Network network{};
    if (!read_json(*value, network).ok())
        return std::nullopt;
    return network;
}

parvex_core::attachments::NetworkKind dispatch_network_kind(parvex_protocol::snapshot::Network n) {
    using parvex_core::attachments::NetworkKind;
    switch (n) {
        case parvex_protocol::snapshot::Network::Metered:
            return NetworkKind::Metered;
        case parvex_protocol::snapshot::Network::Constrained:
            return NetworkKind::Constrained;
        case parvex_protocol::snapshot::Network::Unmetered:
            break;
    }
    return NetworkKind::Unmetered;
}

enum class RequestLocking { None, Shared, Exclusive };

RequestLocking dispatch_locking(std::string_view method) {
    if (method == "account.select" || method == "account.switch")
        return RequestLocking::Exclusive;
    if (method == "draft.sync" || method == "mail.setNetwork" || method == "thread.document" ||
        method == "attachment.download" || method == "attachment.thumbnail")
        return RequestLocking::None;
    return RequestLocking::Shared;
}

const std::unordered_map<std::string_view, Method>& dispatch_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, Method> m;
        for (const auto& row : kMethods)
            m.emplace(row.name, row.id);
        return m;
    }();
    return index;
}

}  // namespace

std::optional<MethodRow> find_method(std::string_view name) {
    const auto& index = dispatch_index();
    auto it = index.find(name);
    if (it == index.end())
        return std::nullopt;
    return kMethods[static_cast<std::size_t>(it->second)];
}

bool is_undoable(std::string_view name) {
    auto row = find_method(name);
    return row && row->undoable;
}

bool MailRpc::answers_at_once(std::string_view method) const {
    // Handlers that only look at the engine's state in memory and never wait.
    static constexpr std::array<std::string_view, 3> kAtOnce = {
        "mail.systemSync", "mail.setFrontmost", "mail.setNetwork"};
    if (std::find(kAtOnce.begin(), kAtOnce.end(), method) == kAtOnce.end())
        return false;
    // A shared taker passes the request lock without waiting unless an exclusive one holds it
    // or waits for it.
    return dispatch_locking(method) == RequestLocking::None || !request_lock_.exclusive_queued();
}

Task<RpcResult<nlohmann::json>> MailRpc::serve(std::string method, nlohmann::json params) {
    auto serving = serve_written(std::move(method), std::move(params));
    auto served = co_await std::move(serving);
    if (served.ok() && params::is_prewritten(*served))
        *served = params::expanded(std::move(*served));
    co_return served;
}

Task<RpcResult<nlohmann::json>> MailRpc::serve_written(std::string method, nlohmann::json params) {
    if (auto network = dispatch_network_report(method, params)) {
        engine_->note_network(dispatch_network_kind(*network), engine_->now());
    }
    params = params::whole_numbers(std::move(params));
    RequestLock::Guard guard;
    switch (dispatch_locking(method)) {
        case RequestLocking::Exclusive:
            guard = co_await request_lock_.exclusive();
            break;
        case RequestLocking::Shared:
            guard = co_await request_lock_.shared();
            break;
        case RequestLocking::None:
            break;
    }
    auto answering = answer(method, std::move(params));
    co_return co_await std::move(answering);
}

Task<RpcResult<nlohmann::json>> MailRpc::answer(const std::string& method, nlohmann::json params) {
    auto row = find_method(method);
    if (!row || row->dispatcher != Dispatcher::First) {
        auto dispatching = dispatch_actions(method, std::move(params));
        co_return co_await std::move(dispatching);
    }
    switch (row->id) {
        case Method::SettingsGet:
            co_return result_value(co_await settings_get(params));
        case Method::AccountSelect:
            co_return result_value(co_await account_select(params));
        case Method::AccountSwitch:
            co_return result_value(co_await account_switch(params));
        case Method::MailRefresh:
            co_return result_value(co_await refresh(params));
        case Method::MailNoticeClear:
            co_return result_value(co_await notice_clear(params));
        case Method::MailSetFrontmost:
            co_return result_value(set_frontmost(params));
        case Method::MailSystemSync:
            co_return result_value(system_sync(params));
        case Method::MailSetNetwork:
            co_return result_value(set_network(params));
        case Method::MessageBody:
            co_return result_value(co_await message_body(params));
        case Method::MessageAttachments:
            co_return result_value(co_await message_attachments(params));
        case Method::ThreadDocument:
            co_return result_value(co_await thread_document(params));
        case Method::StateSnapshot:
            co_return co_await queries::snapshot(*this, std::move(params));
        case Method::ListWindow:
            co_return co_await queries::list_window(*this, std::move(params));
        case Method::SelectionIds:
            co_return co_await queries::selection_ids(*this, std::move(params));
        case Method::ThreadRead:
            co_return co_await queries::thread_read(*this, std::move(params));
        case Method::SettingsSet:
            co_return co_await queries::settings_set(*this, std::move(params));
        default:
            // The read queries of the snapshot, list windows, selections, conversations and
            // settings changes come with their own handlers.
            co_return parvex_base::Err{RpcError::not_available(method)};
    }
}

Task<RpcResult<nlohmann::json>> MailRpc::dispatch_actions(const std::string& method,
                                                          nlohmann::json params) {
    auto row = find_method(method);
    if (!row || row->dispatcher != Dispatcher::Second) {
        if (!row) {
            if (const auto& extra = shared_->extra_methods()) {
                if (auto task = extra(method, params))
                    co_return co_await std::move(*task);
            }
        }
        co_return parvex_base::Err{RpcError::method_not_found(method)};
    }
    switch (row->id) {
        case Method::DraftCreate:
            co_return co_await compose::draft_create(*this, std::move(params));
        case Method::DraftGet:
            co_return co_await compose::draft_get(*this, std::move(params), true);
        case Method::DraftResume:
            co_return co_await compose::draft_get(*this, std::move(params), false);
        case Method::DraftSave:
            co_return co_await compose::draft_save(*this, std::move(params));
        case Method::DraftSync:
            co_return co_await compose::draft_sync(*this, std::move(params));
        case Method::DraftDelete:
            co_return co_await compose::draft_delete(*this, std::move(params));
        case Method::ComposerSuggest:
            co_return co_await compose::composer_suggest(*this, std::move(params));
        case Method::IdentityRefresh:
            co_return co_await compose::identity_refresh(*this, std::move(params));
        case Method::DemoNextDelivery:
            co_return co_await compose::demo_next_delivery(*this, std::move(params));
        case Method::OperationGet:
            co_return result_value(co_await operation_get(params));
        case Method::NotificationsAck:
            co_return result_value(co_await notifications_ack(params));
        case Method::SchedulePresets:
            co_return result_value(co_await schedule_presets(params));
        case Method::CacheLoadOlder:
            co_return result_value(co_await cache_load_older(params));
        case Method::AccountConnect:
        case Method::AccountReconnect: {
            auto connecting = account_connect(params, method);
            co_return result_value(co_await std::move(connecting));
        }
        case Method::AccountConnectCancel:
            co_return result_value(co_await account_connect_cancel(params));
        case Method::AccountConnectCallback:
            co_return result_value(co_await account_connect_callback(params));
        case Method::AccountDisconnect:
            co_return result_value(co_await account_disconnect(params));
        case Method::AccountVacation:
            co_return result_value(co_await account_vacation(params));
        case Method::ThreadTriage:
            co_return co_await queries::triage(*this, std::move(params));
        case Method::MailUndo:
            co_return co_await queries::undo(*this, std::move(params));
        case Method::ThreadSetLabels:
            co_return co_await queries::set_labels(*this, std::move(params));
        case Method::ThreadLabel:
            co_return co_await queries::label(*this, std::move(params));
        case Method::ThreadRemoveLabels:
            co_return co_await queries::remove_labels(*this, std::move(params));
        case Method::ThreadSnooze:
            co_return co_await queries::snooze(*this, std::move(params));
        case Method::ThreadMarkRead:
            co_return co_await queries::mark_read(*this, std::move(params));
        case Method::ThreadRemind:
            co_return co_await queries::remind(*this, std::move(params));
        case Method::ThreadCancelReminder:
            co_return co_await queries::cancel_reminder(*this, std::move(params));
        case Method::SenderBlock:
            co_return co_await queries::block_sender(*this, std::move(params));
        case Method::SenderUnblock:
            co_return co_await queries::unblock_sender(*this, std::move(params));
        case Method::ImagesAddSender:
            co_return co_await queries::add_image_sender(*this, std::move(params));
        case Method::ImagesRemoveSender:
            co_return co_await queries::remove_image_sender(*this, std::move(params));
        case Method::CalendarReply:
            co_return co_await utility::calendar_reply(*this, std::move(params));
        case Method::ScheduleParse:
            co_return co_await utility::schedule_parse(*this, std::move(params));
        case Method::LabelQuery:
            co_return co_await utility::label_query(*this, std::move(params));
        case Method::LabelRefresh:
            co_return co_await utility::label_refresh(*this, std::move(params));
        case Method::LabelCreate:
            co_return co_await utility::label_create(*this, std::move(params));
        case Method::LabelSetColor:
            co_return co_await utility::label_set_color(*this, std::move(params));
        case Method::LabelRename:
            co_return co_await utility::label_rename(*this, std::move(params));
        case Method::LabelDelete:
            co_return co_await utility::label_delete(*this, std::move(params));
        case Method::AttachmentDownload:
            co_return co_await compose::attachment_download(*this, std::move(params));
        case Method::AttachmentThumbnail:
            co_return co_await compose::attachment_thumbnail(*this, std::move(params));
        case Method::DraftAttach:
            co_return co_await compose::draft_attach(*this, std::move(params));
        case Method::DraftRemoveAttachment:
            co_return co_await compose::draft_remove_attachment(*this, std::move(params));
        case Method::DeliveryQueue:
            co_return co_await compose::delivery_queue(*this, std::move(params));
        case Method::DeliverySchedule:
            co_return co_await compose::delivery_schedule(*this, std::move(params));
        case Method::DeliveryCancel:
            co_return co_await compose::delivery_cancel(*this, std::move(params));
        case Method::DeliveryUndo:
            co_return co_await compose::delivery_undo(*this, std::move(params));
        default:
            if (auto routed = route_splits_and_search(row->id, params))
                co_return co_await std::move(*routed);
            // Triage, compose and utility handlers come with their own work.
            co_return parvex_base::Err{RpcError::not_available(method)};
    }
}

}  // namespace parvex_rpc::rpc
