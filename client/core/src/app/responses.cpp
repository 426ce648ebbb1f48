// The answer dispatcher: one successful answer applied by the kind of its Intent.
#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/replies.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;

bool is_reader_kind(const Intent& i) {
    return i.is<Intent::Thread>() || i.is<Intent::Hydrate>() || i.is<Intent::Document>() ||
           i.is<Intent::Thumbnail>() || i.is<Intent::Unsubscribe>() || i.is<Intent::Download>() ||
           i.is<Intent::DownloadShare>() || i.is<Intent::DownloadBatch>();
}

bool is_draft_kind(const Intent& i) {
    return i.is<Intent::ComposeDraft>() || i.is<Intent::ComposerSettings>() ||
           i.is<Intent::ResumeDraft>() || i.is<Intent::RecoveredCopy>() ||
           i.is<Intent::SaveDraft>() || i.is<Intent::DiscardDrafts>() || i.is<Intent::UndoSend>() ||
           i.is<Intent::EditScheduled>() || i.is<Intent::UnsubscribeDraft>() ||
           i.is<Intent::DetachDraft>();
}

bool is_list_kind(const Intent& i) {
    return i.is<Intent::Snapshot>() || i.is<Intent::Search>() || i.is<Intent::Split>() ||
           i.is<Intent::ListTriage>() || i.is<Intent::ThreadTriage>() ||
           i.is<Intent::RemindOrSnooze>() || i.is<Intent::LabelSelection>() ||
           i.is<Intent::LabelNeighbors>() || i.is<Intent::LabelQuery>() ||
           i.is<Intent::LabelName>() || i.is<Intent::PickerLabelCreate>();
}

const std::string* string_member(const nlohmann::json& v, const char* key) {
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

Applied MailApp::apply_response(Intent intent, std::string_view method,
                                const nlohmann::json& result) {
    (void)method;
    bool follow_ups = true;
    Applied applied{};
    if (is_reader_kind(intent)) {
        applied = apply_reader_answer(intent, result, follow_ups);
    } else if (is_draft_kind(intent)) {
        applied = apply_draft_answer(intent, result, follow_ups);
    } else if (is_list_kind(intent)) {
        applied = apply_list_answer(intent, result, follow_ups);
    } else if (auto* warm = intent.get<Intent::Warm>()) {
        applied = apply_warm_response(*warm, result);
    } else if (auto* paging_intent = intent.get<Intent::Paging>()) {
        applied = apply_paging_response(paging_intent->request, result);
    } else if (auto* quick = intent.get<Intent::QuickReply>()) {
        applied = handle_quick_reply_response(quick->quick_reply, result);
    } else if (auto* comp = intent.get<Intent::Composer>()) {
        applied = handle_composer_response(comp->composer, result);
    } else if (auto* set = intent.get<Intent::Settings>()) {
        applied = handle_settings_response(set->settings, result);
    } else if (intent.is<Intent::Mutation>()) {
        if (result.is_object()) {
            auto failed = result.find("failed");
            if (failed != result.end() && failed->is_array() && !failed->empty())
                report_error("Some messages could not be updated");
        }
        refresh_after_mutation(result);
    } else if (intent.is<Intent::SystemSync>()) {
        // Nothing to apply; the follow-up steps may let a waiting quit finish.
    } else if (auto* front = intent.get<Intent::Frontmost>()) {
        frontmost_sent = front->frontmost;
        tell_frontmost();  // reports again when the window changed meanwhile
    } else if (intent.is<Intent::Network>()) {
        network_failures = 0;
    } else if (intent.is<Intent::InviteReply>()) {
        refresh_after_mutation(result);
        refresh_reader();
    } else if (auto* removal = intent.get<Intent::LabelRemoval>()) {
        applied = label_removal_result(removal->removal, result);
    } else if (auto* callback = intent.get<Intent::Callback>()) {
        if (callback->slot) {
            if (auto f = callback->slot->take())
                f(*this, CallbackOutcome{&result, {}});
        }
    } else if (auto* sw = intent.get<Intent::AccountSwitch>()) {
        auto switched = decode<parvex_protocol::accounts::Switched>(result);
        if (!switched.ok())
            return parvex_base::Err{std::move(switched).error()};
        if (switched->account_id != sw->account_id || !connection.switch_transition) {
            follow_ups = false;  // a switch no longer under way
        } else {
            account_id = switched->account_id;
            SnapshotScope scope = list_scope();
            applied = apply_snapshot(std::move(switched->snapshot), std::move(scope));
        }
    } else if (intent.is<Intent::SelectAccount>()) {
        const std::string* answered = string_member(result, "accountId");
        const auto& restore = connection.restore_account;
        if ((answered && restore && *answered == *restore) || (!answered && !restore))
            refresh();
    } else if (intent.is<Intent::Connect>()) {
        if (!result.is_object() || !result.contains("operation") ||
            !result["operation"].is_object())
            return parvex_base::Err{std::string("Connection returned no operation")};
        const std::string* id = string_member(result["operation"], "id");
        if (id == nullptr)
            return parvex_base::Err{std::string("Connection returned no operation ID")};
        if (!connection.sign_in) {
            follow_ups = false;  // the sign-in ended meanwhile
        } else {
            connection.sign_in->operation_id = *id;
            if (connection.sign_in->cancel_requested) {
                cancel_account_connection();
            } else {
                const std::string* message = string_member(result["operation"], "message");
                notices.status = message ? *message : std::string("Signing in…");
                settings_panel.sign_in_status = notices.status;
                settings_panel.status = notices.status;
                settings_panel.redraw();
                poll_account_connection();
            }
        }
    } else if (intent.is<Intent::ConnectionPoll>()) {
        if (auto refusal = reconcile_account_connection(result))
            return parvex_base::Err{std::move(*refusal)};
    } else if (intent.is<Intent::CancelSignIn>()) {
        if (connection.sign_in)
            end_sign_in_unchanged();
    } else if (auto* vacation = intent.get<Intent::Vacation>()) {
        if (auto handled = handle_native_response(vacation->action, result); !handled.ok())
            return handled;
    }
    if (!applied.ok())
        return applied;
    if (follow_ups)
        answer_follow_ups();
    return {};
}

void MailApp::answer_follow_ups() {
    continue_account_connection();
    continue_account_switch();
    quit_check();
    (void)try_open_mailto();
}

}  // namespace parvex_client::app
