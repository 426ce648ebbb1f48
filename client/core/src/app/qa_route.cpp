// The start route of a scripted background launch and the ready marker it ends with.
#include <optional>
#include <string>

#include "app_log.hpp"
#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {

Automation automation_from(bool background, const qa::Variable& variable, std::int64_t now_ms) {
    Automation a;
    if (!background)
        return a;
    a.background = true;
    a.theme_mode = qa::theme_mode(background, variable);
    if (auto choice = qa::theme_choice(background, variable))
        a.palettes = model::ThemeChoices{*choice, *choice};
    a.fake_sync = qa::sync_problem(background, variable, now_ms);
    a.stop_engine_after_first_snapshot =
        a.fake_sync && a.fake_sync->kind == qa::SyncKind::EngineStopped;
    a.route_pending = true;
    const auto text = qa::value(variable, "PARVEX_QA_ROUTE");
    a.route_given = text.has_value();
    a.route_text = qa::route_text(variable);
    if (text)
        a.route = qa::parse_route(*text);
    return a;
}

void MailApp::finish_qa(std::optional<std::string> error) {
    qa_wait.reset();
    automation.ready_pending = false;
    qa::write_ready_marker(automation.background, ports_.bridge.data_dir(), automation.route_text,
                           error);
    ports_.platform.automation_ready(std::move(error));
}

void MailApp::complete_qa_snapshot() {
    if (!automation.route_pending || !automation.background || !snapshot)
        return;
    const bool demo = snapshot->mode == "demo" && !snapshot->error;
    if (!demo && !automation.fake_sync)
        return;
    automation.route_pending = false;
    if (!automation.route) {
        if (automation.route_given)
            finish_qa("invalid PARVEX_QA_ROUTE: " + automation.route_text);
        else
            finish_qa(std::nullopt);
        return;
    }
    const qa::Route route = *std::exchange(automation.route, std::nullopt);
    using Kind = qa::Route::Kind;
    switch (route.kind) {
        case Kind::Inbox:
            finish_qa(std::nullopt);
            return;
        case Kind::Folder: {
            const auto folder = qa::resolve_folder(route.argument, snapshot->labels);
            if (!folder) {
                kAppLog.info("qa_route_folder_unknown", {});
                finish_qa("unknown folder: " + route.argument);
                return;
            }
            if (list.folder == *folder) {
                finish_qa(std::nullopt);
                return;
            }
            qa_wait = QaWait{QaWait::Kind::Folder, *folder, 0};
            set_folder(*folder);
            return;
        }
        case Kind::ThreadIndex:
        case Kind::ThreadId: {
            const auto& rows = rows_shown();
            std::string id = route.argument;
            if (route.kind == Kind::ThreadIndex) {
                if (route.index >= rows.size()) {
                    kAppLog.info("qa_route_thread_out_of_range", {});
                    finish_qa(std::string("thread index out of range"));
                    return;
                }
                id = rows[route.index].id;
            } else if (id.starts_with("draft:") &&
                       std::none_of(rows.begin(), rows.end(),
                                    [&](const auto& r) { return r.id == id; })) {
                finish_qa("draft id cannot be opened as a thread: " + id);
                return;
            }
            const auto reads = reader_generation;
            const auto drafts = draft_generation;
            open_list_row_with(id, false);
            if (draft_generation != drafts) {
                qa_wait = QaWait{QaWait::Kind::Draft, id, draft_generation};
            } else if (reader_generation != reads) {
                qa_wait = QaWait{QaWait::Kind::Read, id, reader_generation};
            } else {
                finish_qa("thread route did not start loading: " + id);
            }
            return;
        }
        case Kind::Compose: {
            const auto drafts = draft_generation;
            open_draft(std::nullopt);
            if (draft_generation == drafts) {
                finish_qa(std::string("composer did not start creating draft"));
                return;
            }
            qa_wait = QaWait{QaWait::Kind::Draft, {}, draft_generation};
            return;
        }
        case Kind::Search:
            finish_qa(std::string("search is not available"));
            return;
        case Kind::Commands:
            finish_qa(std::string("commands are not available"));
            return;
        case Kind::Settings:
            finish_qa(std::string("settings are not available"));
            return;
    }
}

void MailApp::complete_qa_folder() {
    if (!qa_wait || qa_wait->kind != QaWait::Kind::Folder || !current_list_snapshot())
        return;
    if (list.folder == qa_wait->value)
        finish_qa(std::nullopt);
}

void MailApp::complete_qa_read(std::uint64_t serial, const std::string& thread_id) {
    if (qa_wait && qa_wait->kind == QaWait::Kind::Read && qa_wait->serial == serial &&
        qa_wait->value == thread_id)
        finish_qa(std::nullopt);
}

void MailApp::complete_qa_draft(std::uint64_t serial) {
    if (qa_wait && qa_wait->kind == QaWait::Kind::Draft && qa_wait->serial == serial)
        finish_qa(std::nullopt);
}

}  // namespace parvex_client::app
