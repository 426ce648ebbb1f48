#include "parvex_client/ui/frame.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/widget.h>

#include <utility>
#include <vector>

namespace parvex_client::ui {

struct FrameScheduler::State {
    Gtk::Widget& root;
    Glib::RefPtr<Gdk::FrameClock> clock;
    sigc::connection realize;
    sigc::connection unrealize;
    sigc::connection update;
    gulong after_paint = 0;  // gdkmm does not wrap the after-paint signal

    CallbackList<const WindowFacts&> upkeep;
    CallbackList<const WindowFacts&> sync;
    CallbackList<const WindowFacts&> frame_end;
    std::vector<std::function<void()>> after_frame;
    std::function<WindowFacts()> facts_source;
    const Clock* injected_clock = nullptr;

    bool dirty = false;  // a frame was asked for and has not run
    bool in_frame = false;
    bool animation_requested = false;  // during this frame, for the next
    bool updating = false;             // begin_updating is in force
    std::uint64_t frames = 0;

    explicit State(Gtk::Widget& r) : root(r) {}

    void attach() {
        clock = root.get_frame_clock();
        if (!clock)
            return;
        update = clock->signal_update().connect([this] { on_update(); });
        after_paint = g_signal_connect_swapped(clock->gobj(), "after-paint",
                                               G_CALLBACK(&State::after_paint_signal), this);
        if (dirty)
            clock->request_phase(Gdk::FrameClock::Phase::UPDATE);
        if (!after_frame.empty())
            clock->request_phase(Gdk::FrameClock::Phase::AFTER_PAINT);
    }

    void detach() {
        stop_updating();
        update.disconnect();
        if (clock && after_paint)
            g_signal_handler_disconnect(clock->gobj(), after_paint);
        after_paint = 0;
        clock.reset();
    }

    void stop_updating() {
        if (updating && clock)
            clock->end_updating();
        updating = false;
    }

    void request() {
        dirty = true;
        if (!in_frame && clock)
            clock->request_phase(Gdk::FrameClock::Phase::UPDATE);
    }

    std::chrono::steady_clock::time_point now() const {
        if (injected_clock)
            return injected_clock->now();
        if (clock) {
            // GDK frame times are microseconds of the monotonic clock, as steady_clock reads it.
            return std::chrono::steady_clock::time_point(
                std::chrono::microseconds(clock->get_frame_time()));
        }
        return std::chrono::steady_clock::now();
    }

    void on_update() {
        // The clock also runs for GTK's own animations; a frame is ours only when asked for.
        if (!dirty && !updating)
            return;
        dirty = false;
        in_frame = true;
        animation_requested = false;
        ++frames;
        WindowFacts facts = facts_source ? facts_source() : WindowFacts{};
        facts.now = now();
        upkeep.run(facts);
        sync.run(facts);
        frame_end.run(facts);
        in_frame = false;

        if (animation_requested && !updating) {
            clock->begin_updating();
            updating = true;
        } else if (!animation_requested && updating) {
            stop_updating();
        }
        // Asked for again while the frame ran.
        if (dirty && !updating)
            clock->request_phase(Gdk::FrameClock::Phase::UPDATE);
    }

    static void after_paint_signal(State* self) { self->on_after_paint(); }

    void on_after_paint() {
        if (after_frame.empty())
            return;
        auto work = std::exchange(after_frame, {});
        for (auto& w : work)
            w();
    }
};

FrameScheduler::FrameScheduler(Gtk::Widget& root) : state_(std::make_unique<State>(root)) {
    auto* s = state_.get();
    s->realize = root.signal_realize().connect([s] { s->attach(); });
    s->unrealize = root.signal_unrealize().connect([s] { s->detach(); });
    if (root.get_realized())
        s->attach();
}

FrameScheduler::~FrameScheduler() {
    state_->detach();
    state_->realize.disconnect();
    state_->unrealize.disconnect();
}

void FrameScheduler::notify() {
    state_->request();
}

void FrameScheduler::request_animation_frame() {
    state_->animation_requested = true;
    if (!state_->in_frame)
        state_->request();
}

void FrameScheduler::after_frame(std::function<void()> work) {
    state_->after_frame.push_back(std::move(work));
    // Requested during the update phase, the after-paint phase of the same frame runs it.
    if (state_->clock)
        state_->clock->request_phase(Gdk::FrameClock::Phase::AFTER_PAINT);
}

Subscription FrameScheduler::on_upkeep(Step step) {
    return state_->upkeep.add(std::move(step));
}
Subscription FrameScheduler::on_sync(Step step) {
    return state_->sync.add(std::move(step));
}
Subscription FrameScheduler::on_frame_end(Step step) {
    return state_->frame_end.add(std::move(step));
}

void FrameScheduler::set_facts_source(std::function<WindowFacts()> source) {
    state_->facts_source = std::move(source);
}

void FrameScheduler::set_clock(const Clock* clock) {
    state_->injected_clock = clock;
}

std::chrono::steady_clock::time_point FrameScheduler::now() const {
    return state_->now();
}

std::uint64_t FrameScheduler::frames() const {
    return state_->frames;
}

bool FrameScheduler::animating() const {
    return state_->updating;
}

bool FrameScheduler::in_frame() const {
    return state_->in_frame;
}

}  // namespace parvex_client::ui
