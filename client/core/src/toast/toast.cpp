#include "parvex_client/toast/toast.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "parvex_client/layout/motion.hpp"

namespace parvex_client::toast {

ToastAction undo_action() {
    return {"UNDO", "UNDO", "Undo", ToastActionKind::Undo, false};
}
ToastAction undo_send_action() {
    return {"UNDO SEND", "UNDO SEND", "Undo Send", ToastActionKind::Undo, false};
}
ToastAction copy_details_action() {
    return {"Copy Details", "Copy Details", std::nullopt, ToastActionKind::CopyDetails, false};
}
ToastAction restart_engine_action() {
    return {"Restart Engine", "Restart Engine", std::nullopt, ToastActionKind::RestartEngine,
            false};
}
ToastAction dismiss_action() {
    return {"×", "Dismiss Notice", std::nullopt, ToastActionKind::Dismiss, true};
}

icons::IconName tone_icon(ToastTone tone) {
    switch (tone) {
        case ToastTone::Neutral:
            return icons::IconName::kDone;
        case ToastTone::Progress:
            return icons::IconName::kSend;
        default:
            return icons::IconName::kSpam;
    }
}

std::string toast_button_id(const std::optional<std::string>& key, ToastActionKind kind) {
    const std::string k = key.value_or("");
    if (kind == ToastActionKind::Dismiss)
        return "toast-dismiss:" + k;
    return "toast-action:" + std::to_string(static_cast<std::uint32_t>(kind)) + ":" + k;
}

ToastFrame toast_frame(ToastLayer& layer, std::optional<ToastModel> shown, bool reduce_motion,
                       Instant now) {
    ToastFrame frame;
    if (shown) {
        layer.exit_start.reset();
        layer.kept = std::move(shown);
        frame.model = layer.kept;
        frame.opacity = 1;
        frame.interactive = true;
        return frame;
    }
    if (!layer.kept)
        return frame;
    if (reduce_motion) {
        layer.kept.reset();
        layer.exit_start.reset();
        return frame;
    }
    if (!layer.exit_start)
        layer.exit_start = now;
    const auto elapsed = now - *layer.exit_start;
    if (elapsed >= kFade) {
        layer.kept.reset();
        layer.exit_start.reset();
        return frame;
    }
    const double t = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(kFade);
    frame.model = layer.kept;
    frame.opacity = std::clamp(1 - layout::ease_out_quint(t), 0.0, 1.0);
    frame.fading = true;
    return frame;
}

Placement toast_placement(const PlacementInputs& in) {
    Placement p;
    p.left = in.sidebar_width * in.docked_openness + 24;
    const double reserve = in.context_openness < 1 ? 192 : 24;
    p.max_width = std::clamp(in.window_width - p.left - reserve, 1.0, kMaxWidth);

    if (in.full_composer || in.inline_composer_without_quick_reply)
        p.bottom = 14;
    else if (!in.conversation_open && in.bottom_chrome > 0)
        p.bottom = in.bottom_chrome + 16;
    else
        p.bottom = 24;

    if (in.avoid) {
        const double height = std::max(in.last_height, kMinHeight);
        const double toast_top = p.bottom + height + 6;
        if (in.avoid->top > p.bottom && in.avoid->bottom < toast_top)
            p.bottom = std::min(in.avoid->top + 12, std::max(in.window_height - height, 0.0));
    }
    return p;
}

std::optional<std::string> announcement_text(std::string_view label, bool show_count,
                                             std::uint64_t count) {
    if (label.empty())
        return std::nullopt;
    std::string text(label);
    if (show_count && count > 1)
        text += " (" + std::to_string(count) + ")";
    return text;
}

LiveRegion live_region(const std::optional<std::string>& key,
                       const std::optional<std::string>& text) {
    LiveRegion region;
    if (!text)
        return region;
    region.id = "mail-status-live-region:" + key.value_or("");
    region.text = *text;
    return region;
}

}  // namespace parvex_client::toast
