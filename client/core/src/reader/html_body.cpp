#include "parvex_client/reader/html_body.hpp"

#include <algorithm>
#include <cmath>

#include "parvex_diagnostics/log.hpp"

namespace parvex_client::reader {
namespace {

constexpr parvex_diagnostics::Logger kHtmlLog{"parvex_client::html"};

bool blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

bool moved_more_than_half(float a, float b) {
    return std::fabs(a - b) > 0.5F;
}

}  // namespace

std::string document_string(std::string_view document) {
    std::string out;
    out.reserve(document.size());
    for (char c : document) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

NativeBody::~NativeBody() {
    host_.set_callback(id_, {});
    host_.close(id_);
}

HtmlBody::HtmlBody(BodyHost& host, std::shared_ptr<NativeBody> native)
    : host_(host), native_(std::move(native)) {}

HtmlBody::~HtmlBody() = default;

parvex_base::Result<std::shared_ptr<HtmlBody>, std::string> HtmlBody::create(
    BodyHost& host, std::string_view document) {
    const std::string text = document_string(document);
    auto made = host.create(text);
    if (!made.ok())
        return parvex_base::Err{std::string(kCreateFailure)};
    auto native = std::make_shared<NativeBody>(host, *made);
    std::shared_ptr<HtmlBody> body(new HtmlBody(host, std::move(native)));
    return body;
}

parvex_base::Result<void, std::string> HtmlBody::set_document(std::string_view document,
                                                              bool keep_height) {
    const std::string text = document_string(document);
    if (!load.failed_now() && keep_height)
        reserved_height = reserved_height.value_or(height);
    else
        reserved_height = kPlaceholderHeight;
    ++generation;
    height = kPlaceholderHeight;
    selection.clear();
    load = HtmlLoadState::loading();
    selection_rect.reset();
    dragging = false;
    timeout_.reset();
    host_.hide(native_id());
    host_.load(native_id(), text);
    watch();
    start_timeout();
    notify();
    return {};
}

void HtmlBody::hide_now() {
    visible = false;
    placement.reset();
    host_.hide(native_id());
    hide_beneath();
}

void HtmlBody::prepare_hidden(float width) {
    const auto keep = weak_from_this().lock();  // observers may let go of this body meanwhile
    if (visible) {
        hide_now();
        notify();
    }
    reserved_height.reset();
    const Rect area{0, 0, width, kPlaceholderHeight};
    host_.frame(native_id(), FrameMode::Hidden, area, area);
    watch();
    start_timeout();
}

void HtmlBody::park() {
    const auto keep = weak_from_this().lock();
    const bool had_selection = !selection.empty();
    if (visible) {
        hide_now();
        notify();
    }
    reserved_height.reset();
    selection.clear();
    selection_rect.reset();
    dragging = false;
    placement.reset();
    host_.park(native_id());
    if (had_selection)
        notify();
}

void HtmlBody::set_visible(bool now) {
    if (now == visible)
        return;
    if (now) {
        visible = true;
    } else {
        hide_now();
    }
    notify();
}

void HtmlBody::clear_selection() {
    selection.clear();
    selection_rect.reset();
    dragging = false;
    host_.clear_selection(native_id());
    notify();
}

void HtmlBody::release_height() {
    reserved_height.reset();
}

void HtmlBody::watch() {
    if (watching_)
        return;
    watching_ = true;
    std::weak_ptr<HtmlBody> weak = weak_from_this();
    // Signals coalesce: at most one tick waits, and it reads the latest state when it runs.
    host_.set_callback(native_id(), [weak] {
        auto body = weak.lock();
        if (!body || body->pending_tick_)
            return;
        auto& tasks = body->host_.tasks();
        body->pending_tick_ = Task(tasks, tasks.after(std::chrono::milliseconds(0), [weak] {
            if (auto b = weak.lock()) {
                b->pending_tick_.release();
                b->tick();
            }
        }));
    });
    start_timeout();
}

void HtmlBody::start_timeout() {
    if (!load.loading_now() || timeout_)
        return;
    const std::uint64_t armed = generation;
    std::weak_ptr<HtmlBody> weak = weak_from_this();
    auto& tasks = host_.tasks();
    timeout_ = Task(tasks, tasks.after(kLoadTimeout, [weak, armed] {
        if (auto body = weak.lock())
            body->time_out(armed);
    }));
}

void HtmlBody::time_out(std::uint64_t armed) {
    timeout_.release();
    if (generation != armed || !load.loading_now())
        return;
    load = HtmlLoadState::failed(std::string(kTimeoutMessage));
    reserved_height.reset();
    kHtmlLog.warn("html_body_load_timed_out", {{"generation", std::to_string(armed)}});
    host_.hide(native_id());
    hide_beneath();
    notify();
}

void HtmlBody::tick() {
    if (load.failed_now())
        return;
    auto& host = host_;
    const auto id = native_id();
    HtmlLoadState next;
    const int status = host.status(id);
    if (status == -1)
        next = HtmlLoadState::failed(host.error(id));
    else if (status == 1)
        next = HtmlLoadState::ready();
    std::optional<Rect> rect = host.selection_rect(id);
    const double measured = host.height(id);
    std::string text = host.selection(id);
    const bool drag = host.dragging(id);
    const bool painted = host.painted(id);
    if (!std::isfinite(measured) || measured < kMinHeight || measured > kMaxHeight)
        return;  // the whole report is dropped
    const float h = static_cast<float>(measured);

    const bool release = reserved_height && (next.failed_now() || (next.ready_now() && painted));
    const bool changed = next.kind != load.kind || h != height || text != selection ||
                         rect != selection_rect || drag != dragging || release;
    load = std::move(next);
    height = h;
    selection = std::move(text);
    selection_rect = rect;
    dragging = drag;
    if (release)
        reserved_height.reset();
    if (!load.loading_now())
        timeout_.reset();
    if (load.failed_now()) {
        kHtmlLog.warn("html_body_load_failed", {{"error", load.message}});
        host.hide(id);
        hide_beneath();
    }
    if (std::string quoted = host.quote(id); !quoted.empty()) {
        host.clear_quote(id);
        quoted_.emit(quoted);
    }
    if (changed)
        notify();
}

void HtmlBody::keep_beneath(const std::shared_ptr<HtmlBody>& other) {
    if (!other || other.get() == this)
        return;
    // No cycles: this body must not already lie beneath `other`.
    for (auto below = other->beneath.lock(); below; below = below->beneath.lock()) {
        if (below.get() == this)
            return;
    }
    reserved_height = other->reserved_height.value_or(other->height);
    beneath = other;
    notify();
}

void HtmlBody::hide_beneath() {
    const auto keep = weak_from_this().lock();
    auto below = std::exchange(beneath, {}).lock();
    if (!below || !below->visible)
        return;
    below->hide_now();
    below->notify();
}

FrameMode HtmlBody::mode_now() const {
    if (!load.ready_now() || !visible)
        return FrameMode::Hidden;
    return reserved_height ? FrameMode::Transparent : FrameMode::Shown;
}

void HtmlBody::place_beneath(const Rect& bounds, const Rect& clip) {
    float h = bounds.height;
    if (std::isfinite(height) && std::isfinite(bounds.height))
        h = std::min(height, bounds.height);
    host_.frame(native_id(), mode_now(), Rect{bounds.x, bounds.y, bounds.width, h}, clip);
    if (auto below = beneath.lock())
        below->place_beneath(bounds, clip);
}

void HtmlBody::bind_scroll(std::shared_ptr<ScrollHandle> handle) {
    scroll = std::move(handle);
}

BodyRender HtmlBody::render() {
    watch();
    BodyRender out;
    if (load.failed_now()) {
        out.failed = true;
        out.layout_height = kFailedNoticeHeight;
        return out;
    }
    if (load.loading_now() && !reserved_height)
        reserved_height = kPlaceholderHeight;
    out.mode = mode_now();
    out.layout_height = reserved_height.value_or(height);
    out.native_height = reserved_height ? std::max(height, *reserved_height) : height;
    out.selection_pill = !dragging && selection_rect && !blank_text(selection);
    return out;
}

void HtmlBody::place(const BodyRender& frame, const std::optional<Rect>& bounds, const Rect& clip) {
    if (frame.failed || !bounds)
        return;
    if (frame.mode == FrameMode::Shown) {
        const float offset = scroll ? scroll->offset : 0.0F;
        bool moved = true;
        if (placement) {
            const auto& old = *placement;
            // A pure scroll moves the element by the change of the offset: no move.
            const float expected_y = old.bounds.y - (offset - old.scroll_offset);
            moved = moved_more_than_half(bounds->x, old.bounds.x) ||
                    moved_more_than_half(bounds->y, expected_y) ||
                    moved_more_than_half(bounds->width, old.bounds.width) ||
                    moved_more_than_half(bounds->height, old.bounds.height) ||
                    moved_more_than_half(clip.x, old.clip.x) ||
                    moved_more_than_half(clip.y, old.clip.y) ||
                    moved_more_than_half(clip.width, old.clip.width) ||
                    moved_more_than_half(clip.height, old.clip.height);
        }
        placement = HtmlPlacement{*bounds, clip, offset};
        if (moved && frame.selection_pill && !deferred_notify_) {
            std::weak_ptr<HtmlBody> weak = weak_from_this();
            auto& tasks = host_.tasks();
            deferred_notify_ = Task(tasks, tasks.after(std::chrono::milliseconds(0), [weak] {
                if (auto body = weak.lock()) {
                    body->deferred_notify_.release();
                    body->notify();
                }
            }));
        }
    } else {
        placement.reset();
    }
    host_.frame(native_id(), frame.mode,
                Rect{bounds->x, bounds->y, bounds->width, frame.native_height}, clip);
    if (auto below = beneath.lock())
        below->place_beneath(*bounds, clip);
}

Subscription HtmlBody::observe(std::function<void()> changed) {
    return changed_.connect(std::move(changed));
}

Subscription HtmlBody::on_quote(std::function<void(const std::string&)> quoted) {
    return quoted_.connect(std::move(quoted));
}

void HtmlBody::notify() {
    changed_.emit();
}

}  // namespace parvex_client::reader
