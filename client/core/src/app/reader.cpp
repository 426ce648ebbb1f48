// The reader's records: the body width off screen, what the reader reads of the window, tearing
// the bodies down and timed reader work.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/reader/native_menus.hpp"

namespace parvex_client::app {

float MailApp::reader_body_width() const {
    return reader::reader_body_width(reader.column_width);
}

parvex_base::Result<void, std::string> MailApp::show_native_menu(
    const reader::Rect& anchor, const std::vector<reader::MenuItem>& rows,
    std::function<void(MailApp&, std::optional<std::int32_t>)> handler) {
    // The answer comes later, and only while MailApp is still there.
    std::weak_ptr<int> life = reader_life_;
    return reader::show_menu(
        ports_.bodies, anchor, rows,
        [this, life, handler = std::move(handler)](std::optional<std::int32_t> answer) {
            if (!life.expired() && handler)
                handler(*this, answer);
        },
        [this] { note_native_menu_opened(); },
        [this, life] {
            if (!life.expired())
                redraw();
        });
}

void MailApp::note_reader_facts(const WindowFacts& facts) {
    reader.dialog_open = std::find(facts.open_layers.begin(), facts.open_layers.end(),
                                   kDialogLayer) != facts.open_layers.end();
    reader.focused = facts.focused;
}

void MailApp::sync_body_visibility(bool overlay_up) {
    const auto* open = conversation.open_thread();
    for (auto& [key, body] : reader.bodies) {
        bool in_open = false;
        if (open != nullptr) {
            for (const auto& m : open->messages)
                in_open = in_open || m.id == key;
        }
        const bool shown = !overlay_up && reader_shown && in_open && !body->load.failed_now() &&
                           reader.expanded.contains(key) && !reader.plain.contains(key) &&
                           !reader.html_failures.contains(key) && !reader.fallbacks.contains(key);
        body->set_visible(shown);
    }
}

void MailApp::adopt_rendered_documents(parvex_protocol::reader::MailThread& thread) const {
    if (!account_id)
        return;
    for (auto& m : thread.messages) {
        if (m.document || reader.image_choices.contains(m.id))
            continue;
        if (auto document = reader.warmup.rendered.document(*account_id, thread.id, m.id,
                                                            m.content_key, m.load_remote_images))
            m.document = std::move(*document);
    }
}

void MailApp::clear_reader_bodies() {
    for (auto& [key, body] : reader.bodies)
        body->set_visible(false);
    reader.expansion.reset();
    reader.body_subscriptions.clear();
    reader.bodies.clear();
    reader.swaps.clear();
    reader.expanded.clear();
    reader.message_focus.clear();
    reader.message_inner_focus.clear();
    reader.pending_documents.clear();
    reader.document_requests.clear();
    reader.thumbnails.clear();
    reader.thumbnail_reloads.clear();
    reader.text_selections.clear();
    reader.html_selection.reset();
    reader.selection_message.reset();
    reader.selected_text.clear();
    reader.quote_requests.clear();
}

void MailApp::hide_reader_bodies() {
    for (auto& [key, body] : reader.bodies)
        body->set_visible(false);
    for (const auto& entry : reader.warmup.rendered.entries())
        entry.body->set_visible(false);
}

void MailApp::reader_after(std::chrono::milliseconds delay, std::function<void(MailApp&)> work) {
    const std::uint64_t number = ++reader_task_numbers_;
    auto& tasks = ports_.bodies.tasks();
    // The task lives in MailApp: it is cancelled when MailApp goes, and removes itself when run.
    reader_tasks_.emplace(number, reader::Task(tasks, tasks.after(delay, [this, number, work] {
                              auto task = reader_tasks_.find(number);
                              if (task == reader_tasks_.end())
                                  return;
                              task->second.release();
                              reader_tasks_.erase(task);
                              work(*this);
                          })));
}

}  // namespace parvex_client::app
