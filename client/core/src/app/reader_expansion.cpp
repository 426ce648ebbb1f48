// Opening collapsed messages from the keyboard: one message ("expand-message") or all of them
// step by step (Expand All), newest first, waiting for each body and stopping at fixed limits.
#include <algorithm>

#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::MailThread;

constexpr std::chrono::milliseconds kExpansionStep{20};
constexpr std::size_t kExpandedLimit = 500;
constexpr std::size_t kHtmlLimit = 24;
constexpr std::size_t kTextLimit = 8'388'608;

std::string expansion_notice(std::string_view limit) {
    return "Expand All stopped at its limit of " + std::string(limit) +
           ". Expand other messages individually.";
}

// What one Expand All task was started for.
struct ExpansionRun {
    std::string account_id;
    std::string thread_id;
    std::uint64_t generation = 0;
    bool expand_all = false;
};

void expansion_step(MailApp& app, const ExpansionRun& run);

void arm_expansion_step(MailApp& app, const ExpansionRun& run) {
    auto& tasks = app.ports().bodies.tasks();
    MailApp* target = &app;
    // The task is held by `reader.expansion`: replacing or dropping it stops Expand All.
    app.reader.expansion = reader::Task(tasks, tasks.after(kExpansionStep, [target, run] {
        target->reader.expansion.release();
        expansion_step(*target, run);
    }));
}

void expansion_step(MailApp& app, const ExpansionRun& run) {
    if (!app.reader_shown || !app.connected || app.connection.switch_transition || app.composer ||
        app.reader_generation != run.generation || app.account_id != run.account_id ||
        app.selected != run.thread_id)
        return;  // the slot is already empty
    if (app.reader.dialog_open || app.reader.menu || app.picker) {
        arm_expansion_step(app, run);  // paused meanwhile
        return;
    }
    if (app.advance_reader_expansion(run.expand_all))
        arm_expansion_step(app, run);
}

const MailMessage* newest_collapsed(const MailThread& thread, const std::set<std::string>& open) {
    for (auto m = thread.messages.rbegin(); m != thread.messages.rend(); ++m) {
        if (!open.contains(m->id))
            return &*m;
    }
    return nullptr;
}

}  // namespace

void MailApp::toggle_message_with(const std::string& message_id) {
    reader.expansion.reset();
    if (auto handle = reader.message_focus.find(message_id); handle != reader.message_focus.end())
        ports_.window.focus(handle->second);
    const MailThread* open = conversation.open_thread();
    const bool last =
        open != nullptr && !open->messages.empty() && open->messages.back().id == message_id;
    if (!last) {
        if (reader.expanded.erase(message_id) == 0) {
            reader.expanded.insert(message_id);
            if (open == nullptr) {
                redraw();
                return;
            }
            for (const auto& m : open->messages) {
                if (m.id != message_id)
                    continue;
                for (const auto& a : m.attachments) {
                    if (reader::has_image_preview(a))
                        request_thumbnail(open->id, m.id, a.id, reader::thumbnail_key(m.id, a.id));
                }
            }
        } else if (open == nullptr) {
            redraw();
            return;
        } else {
            for (std::size_t i = 0; i < open->messages.size(); ++i)
                if (open->messages[i].id == message_id)
                    unfold_around(*open, i);
        }
    }
    if (open != nullptr) {
        const MailThread copy = *open;
        install_thread_bodies(copy);
    }
    redraw();
}

void MailApp::expand_message() {
    for (const auto& [id, handle] : reader.message_focus) {
        if (reader.focused && handle == reader.focused) {
            toggle_message_with(id);
            return;
        }
    }
    const MailThread* open = conversation.open_thread();
    if (open == nullptr)
        return;
    if (const MailMessage* next = newest_collapsed(*open, reader.expanded)) {
        const std::string id = next->id;
        toggle_message_with(id);
        reveal_message_header(id);
        return;
    }
    if (paging.has_earlier)
        start_reader_expansion(false);
}

void MailApp::reveal_message_header(const std::string& message_id) {
    const MailThread* open = conversation.open_thread();
    if (open == nullptr)
        return;
    auto it = std::find_if(open->messages.begin(), open->messages.end(),
                           [&](const MailMessage& m) { return m.id == message_id; });
    if (it == open->messages.end())
        return;
    // The column's item that shows the message: the message itself or its history group.
    const std::size_t index = static_cast<std::size_t>(it - open->messages.begin());
    std::size_t k = 0;
    const auto items = reader_items(*open);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const auto* m = std::get_if<reader::ReaderItem::Message>(&items[i].item)) {
            if (m->index == index)
                k = i;
            continue;
        }
        for (const auto& row : std::get<reader::ReaderItem::History>(items[i].item).rows) {
            const auto* one = std::get_if<reader::HistoryRow::Message>(&row.row);
            const auto* fold = std::get_if<reader::HistoryRow::Fold>(&row.row);
            if ((one && one->index == index) ||
                (fold && fold->first <= index && index < fold->first + fold->count))
                k = i;
        }
    }
    const std::size_t notice =
        open->metadata_unavailable.value_or(false) || open->metadata_incomplete.value_or(false) ? 1
                                                                                                : 0;
    const std::size_t earlier = paging.has_earlier ? 1 : 0;
    reader.scroll_to_entry = notice + earlier + k;
    redraw();
}

void MailApp::start_reader_expansion(bool expand_all) {
    if (!account_id || !selected)
        return;
    arm_expansion_step(*this, ExpansionRun{*account_id, *selected, reader_generation, expand_all});
}

bool MailApp::advance_reader_expansion(bool expand_all) {
    // 1: one message at a time, each after the last one's body and requests are done
    const bool requests_out = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* doc = e.second.template get<Intent::Document>();
        const auto* thumb = e.second.template get<Intent::Thumbnail>();
        return (doc != nullptr && doc->reader_generation == reader_generation) ||
               (thumb != nullptr && thumb->reader_generation == reader_generation);
    });
    const bool loading = std::any_of(reader.bodies.begin(), reader.bodies.end(),
                                     [](const auto& b) { return b.second->load.loading_now(); });
    if (page_pending("earlier", "") || requests_out || loading)
        return true;
    // 2-3
    const MailThread* open = conversation.open_thread();
    if (open == nullptr)
        return false;
    const MailMessage* next = newest_collapsed(*open, reader.expanded);
    // 4
    if (!expand_all) {
        if (next == nullptr) {
            if (!paging.has_earlier)
                return false;
            load_earlier_messages();
            return page_pending("earlier", "");
        }
        const std::string id = next->id;
        reader.expanded.insert(id);
        const MailThread copy = *open;
        install_thread_bodies(copy);
        if (auto handle = reader.message_focus.find(id); handle != reader.message_focus.end())
            ports_.window.focus(handle->second);
        reveal_message_header(id);
        redraw();
        return false;
    }
    // 5
    if (next == nullptr && !paging.has_earlier)
        return false;
    std::size_t count = 0;
    std::size_t html = 0;
    std::size_t text = 0;
    for (const auto& m : open->messages) {
        if (!reader.expanded.contains(m.id))
            continue;
        ++count;
        html += m.has_html ? 1 : 0;
        text += m.body.size();
    }
    std::optional<std::string_view> limit;
    if (count >= kExpandedLimit)
        limit = "500 messages";
    else if (next != nullptr && html >= kHtmlLimit && next->has_html)
        limit = "24 HTML messages";
    else if (text + (next != nullptr ? next->body.size() : 0) > kTextLimit)
        limit = "8 MiB of message text";
    if (limit) {
        report_error(expansion_notice(*limit));
        redraw();
        return false;
    }
    if (next == nullptr) {
        load_earlier_messages();
        return page_pending("earlier", "");
    }
    reader.expanded.insert(next->id);
    const MailThread copy = *open;
    install_thread_bodies(copy);
    redraw();
    return true;
}

}  // namespace parvex_client::app
