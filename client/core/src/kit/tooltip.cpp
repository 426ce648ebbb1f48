#include "parvex_client/kit/tooltip.hpp"

#include <algorithm>

namespace parvex_client::kit {

void TooltipHostState::hover(const TooltipTrigger& trigger, bool hovered, bool window_active,
                             Clock::time_point now) {
    if (!trigger.id)
        return;  // never drawn yet
    const auto& id = *trigger.id;
    if (hovered && pressed_ && *pressed_ == trigger.bounds)
        return;
    if (hovered && !window_active)
        return;
    if (hovered) {
        grace_.reset();
        hovered_ = id;
        active_ = Active{id, trigger.lifetime, trigger.bounds};
        request_show(id, trigger.bounds, now);
        return;
    }
    if (hovered_ != id)
        return;  // leaving a trigger that is not the hovered one changes nothing
    hovered_.reset();
    request_hide(now);
    grace_ = Grace{id, now + kHideDelay};
}

void TooltipHostState::press_trigger(const Rect& bounds) {
    pressed_ = bounds;
    dismiss();
}

void TooltipHostState::dismiss() {
    hovered_.reset();
    active_.reset();
    grace_.reset();
    hide_now();
}

void TooltipHostState::pointer_moved(double x, double y) {
    if (pressed_ && !pressed_->contains(x, y))
        pressed_.reset();
}

void TooltipHostState::pointer_left_window() {
    pressed_.reset();
    dismiss();
}

void TooltipHostState::mouse_down() {
    dismiss();
}

void TooltipHostState::scrolled() {
    pressed_.reset();
    dismiss();
}

void TooltipHostState::key_pressed() {
    dismiss();
}

void TooltipHostState::window_deactivated() {
    pressed_.reset();
    dismiss();
}

TooltipHostState::FrameCheck TooltipHostState::frame_started(bool keyboard_mode) const {
    FrameCheck check;
    if (active_)
        check.id = active_->id;
    check.needed = check.id.has_value() || keyboard_mode;
    return check;
}

void TooltipHostState::frame_drawn(const FrameCheck& check, bool keyboard_mode) {
    if (!check.needed)
        return;
    if (keyboard_mode) {
        dismiss();
        return;
    }
    if (check.id && active_ && active_->id == *check.id && active_->lifetime.expired())
        dismiss();
}

void TooltipHostState::trigger_moved(const std::string& id, const Rect& bounds,
                                     bool window_active) {
    if (!active_ || active_->id != id || active_->bounds == bounds)
        return;
    if (hovered_ == id && window_active) {
        active_->bounds = bounds;
        // A visible tooltip follows at once; a pending one starts its delay again.
        if (visible_ && visible_->id == id) {
            visible_->anchor = bounds;
            visible_->replacement = true;
        } else if (pending_show_ && pending_show_->id == id) {
            pending_show_->anchor = bounds;
        }
        return;
    }
    dismiss();
}

void TooltipHostState::request_show(const std::string& id, const Rect& anchor,
                                    Clock::time_point now) {
    pending_hide_.reset();
    if (visible_) {
        visible_ = Shown{id, anchor, visible_->counter, true};
        pending_show_.reset();
        return;
    }
    pending_show_ = PendingShow{id, anchor, now + kShowDelay};
}

void TooltipHostState::request_hide(Clock::time_point now) {
    pending_show_.reset();
    if (visible_)
        pending_hide_ = now + kHideDelay;
}

void TooltipHostState::hide_now() {
    visible_.reset();
    pending_show_.reset();
    pending_hide_.reset();
}

bool TooltipHostState::tick(Clock::time_point now) {
    const auto before = visible_;
    if (pending_show_ && now >= pending_show_->at) {
        visible_ = Shown{pending_show_->id, pending_show_->anchor, ++counter_, false};
        pending_show_.reset();
    }
    if (pending_hide_ && now >= *pending_hide_) {
        visible_.reset();
        pending_hide_.reset();
    }
    if (grace_ && now >= grace_->at) {
        if (!hovered_ && active_ && active_->id == grace_->id)
            active_.reset();
        grace_.reset();
    }
    return before != visible_;
}

std::optional<TooltipHostState::Clock::time_point> TooltipHostState::next_deadline() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    if (pending_show_)
        consider(pending_show_->at);
    if (pending_hide_)
        consider(*pending_hide_);
    if (grace_)
        consider(grace_->at);
    return next;
}

std::optional<std::string> TooltipHostState::active_id() const {
    if (!active_)
        return std::nullopt;
    return active_->id;
}

}  // namespace parvex_client::kit
