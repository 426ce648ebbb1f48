#include "parvex_client/reader/fake_body_host.hpp"

#include <algorithm>

namespace parvex_client::reader::testing {

Tasks::Id ManualTasks::after(std::chrono::milliseconds delay, std::function<void()> work) {
    const Id id = ++next_;
    work_.push_back(Entry{now_ + delay, id, std::move(work)});
    return id;
}

void ManualTasks::cancel(Id id) {
    std::erase_if(work_, [&](const Entry& e) { return e.id == id; });
}

std::size_t ManualTasks::run_due() {
    return advance(std::chrono::milliseconds(0));
}

std::size_t ManualTasks::advance(std::chrono::milliseconds span) {
    const auto until = now_ + span;
    std::size_t ran = 0;
    for (;;) {
        // The earliest due entry (ties in scheduling order).
        auto next =
            std::min_element(work_.begin(), work_.end(), [](const Entry& a, const Entry& b) {
                return a.due < b.due || (a.due == b.due && a.id < b.id);
            });
        if (next == work_.end() || next->due > until)
            break;
        now_ = std::max(now_, next->due);
        auto work = std::move(next->work);
        work_.erase(next);
        work();
        ++ran;
    }
    now_ = until;
    return ran;
}

FakeBodyHost::Body* FakeBodyHost::live(Id body) {
    auto it = bodies.find(body);
    if (it == bodies.end() || it->second.closed)
        return nullptr;
    return &it->second;
}

parvex_base::Result<BodyHost::Id, std::string> FakeBodyHost::create(std::string_view document) {
    if (fail_create)
        return parvex_base::Err{std::string("no web view")};
    const Id id = ++next_;
    Body b;
    b.document = std::string(document);
    bodies.emplace(id, std::move(b));
    created.push_back(id);
    return id;
}

void FakeBodyHost::load(Id body, std::string_view document) {
    if (Body* b = live(body)) {
        b->document = std::string(document);
        b->loads.emplace_back(document);
        b->status = 0;
        b->height = 160;
        b->painted = false;
        b->selection.clear();
        b->selection_rect.reset();
        b->error.clear();
    }
}

void FakeBodyHost::close(Id body) {
    if (Body* b = live(body)) {
        b->closed = true;
        b->callback = nullptr;
    }
}

void FakeBodyHost::set_callback(Id body, Changed changed) {
    if (Body* b = live(body)) {
        b->callback = std::move(changed);
        if (b->callback)
            b->callback();
    }
}

void FakeBodyHost::hide(Id body) {
    if (Body* b = live(body))
        b->hidden = true;
}

void FakeBodyHost::park(Id body) {
    if (Body* b = live(body)) {
        b->hidden = true;
        ++b->parks;
        b->selection.clear();
        b->selection_rect.reset();
    }
}

void FakeBodyHost::clear_selection(Id body) {
    if (Body* b = live(body)) {
        ++b->selection_clears;
        b->selection.clear();
        b->selection_rect.reset();
        b->dragging = false;
    }
}

void FakeBodyHost::frame(Id body, FrameMode mode, const Rect& body_rect, const Rect& visible) {
    if (Body* b = live(body)) {
        b->mode = mode;
        b->body_rect = body_rect;
        b->visible = visible;
        ++b->frames;
        b->hidden = mode == FrameMode::Hidden;
    }
}

int FakeBodyHost::status(Id body) {
    Body* b = live(body);
    return b ? b->status : -1;
}
double FakeBodyHost::height(Id body) {
    Body* b = live(body);
    return b ? b->height : 160;
}
std::string FakeBodyHost::selection(Id body) {
    Body* b = live(body);
    return b ? b->selection : std::string();
}
std::optional<Rect> FakeBodyHost::selection_rect(Id body) {
    Body* b = live(body);
    return b ? b->selection_rect : std::nullopt;
}
bool FakeBodyHost::dragging(Id body) {
    Body* b = live(body);
    return b && b->dragging;
}
bool FakeBodyHost::painted(Id body) {
    Body* b = live(body);
    return b && b->painted;
}
bool FakeBodyHost::adaptive(Id body) {
    Body* b = live(body);
    return b && b->adaptive;
}
bool FakeBodyHost::opaque(Id body) {
    Body* b = live(body);
    return b && b->opaque;
}
std::string FakeBodyHost::quote(Id body) {
    Body* b = live(body);
    return b ? b->quote : std::string();
}
void FakeBodyHost::clear_quote(Id body) {
    if (Body* b = live(body))
        b->quote.clear();
}
std::string FakeBodyHost::error(Id body) {
    Body* b = live(body);
    return b ? b->error : std::string();
}

void FakeBodyHost::set_theme(std::string_view stylesheet, bool dark) {
    theme = std::string(stylesheet);
    theme_dark = dark;
}

bool FakeBodyHost::show_menu(const Rect& anchor, const std::vector<MenuItem>& rows,
                             std::function<void(std::int32_t)> finished) {
    if (refuse_menus)
        return false;
    menus.push_back(ShownMenu{anchor, rows, std::move(finished)});
    return true;
}

void FakeBodyHost::signal(Id body) {
    if (Body* b = live(body); b && b->callback)
        b->callback();
}

void FakeBodyHost::ready(Id body, double h) {
    if (Body* b = live(body)) {
        b->status = 1;
        b->height = h;
        b->painted = true;
        signal(body);
    }
}

void FakeBodyHost::fail(Id body, std::string error_text) {
    if (Body* b = live(body)) {
        b->status = -1;
        b->error = std::move(error_text);
        signal(body);
    }
}

std::size_t FakeBodyHost::open_count() const {
    return static_cast<std::size_t>(std::count_if(bodies.begin(), bodies.end(),
                                                  [](const auto& e) { return !e.second.closed; }));
}

BodyHost::Id FakeBodyHost::find(std::string_view document) const {
    Id found = 0;
    for (const auto& [id, b] : bodies) {
        if (b.document == document)
            found = id;
    }
    return found;
}

}  // namespace parvex_client::reader::testing
