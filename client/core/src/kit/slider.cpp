#include "parvex_client/kit/slider.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace parvex_client::kit {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_slider_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool usable_step(float step) {
    return step > 0 && std::isfinite(step);
}

}  // namespace

std::optional<float> slider_key_delta(const SliderKey& key, bool rtl, float step, float span) {
    if (key.control || key.alt || key.shift || key.command || key.function)
        return std::nullopt;
    const auto& n = key.name;
    if (n == "up")
        return step;
    if (n == "down")
        return -step;
    if (n == "right")
        return rtl ? -step : step;
    if (n == "left")
        return rtl ? step : -step;
    if (n == "pageup")
        return 10 * step;
    if (n == "pagedown")
        return -10 * step;
    if (n == "home")
        return -span;
    if (n == "end")
        return span;
    return std::nullopt;
}

float effective_step(float step, float min, float max) noexcept {
    return usable_step(step) ? step : (max - min) / 100;
}

std::optional<float> parse_slider_text(std::string_view text) {
    auto s = trim_slider_blanks(text);
    while (!s.empty() && s.back() == '%')
        s.remove_suffix(1);
    s = trim_slider_blanks(s);
    if (s.empty())
        return std::nullopt;
    if (s.front() == '+')
        s.remove_prefix(1);
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

SliderModel::SliderModel(float min, float max, float step, float value)
    : min_(min), max_(max), step_(step), value_(value) {}

float SliderModel::fraction() const noexcept {
    const float span = max_ - min_;
    if (!(span > 0) || std::isnan(value_))
        return 0;
    return std::clamp((value_ - min_) / span, 0.0f, 1.0f);
}

std::shared_ptr<void> SliderModel::subscribe(Listener listener) {
    auto owned = std::make_shared<Listener>(std::move(listener));
    listeners_.push_back(owned);
    return owned;
}

void SliderModel::emit(const SliderEvent& event) {
    std::erase_if(listeners_, [](const auto& w) { return w.expired(); });
    const auto snapshot = listeners_;
    for (const auto& weak : snapshot) {
        if (auto l = weak.lock())
            (*l)(event);
    }
}

void SliderModel::set_value(float value) noexcept {
    value_ = value;
}

float SliderModel::snapped(float v) const noexcept {
    if (usable_step(step_))
        v = min_ + step_ * std::round((v - min_) / step_);  // std::round: halves away from zero
    return std::clamp(v, min_, max_);
}

void SliderModel::store_and_announce(float v) {
    value_ = v;
    emit({v, false});
    emit({v, true});
}

bool SliderModel::step_by(float delta) {
    if (std::isnan(value_) || min_ > max_)
        return false;
    const float v = snapped(value_ + delta);
    if (v == value_)
        return false;
    store_and_announce(v);
    return true;
}

bool SliderModel::set_from_request(float requested) {
    if (!std::isfinite(requested) || min_ > max_)
        return false;
    const float v = snapped(requested);
    if (v == value_)
        return false;
    store_and_announce(v);
    return true;
}

void SliderModel::drag_to(float fraction) {
    if (min_ > max_)
        return;
    const float f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0f, 1.0f);
    value_ = snapped(min_ + f * (max_ - min_));
    dragging_ = true;
    emit({value_, false});
}

void SliderModel::release() {
    if (!dragging_)
        return;
    dragging_ = false;
    emit({value_, true});
}

}  // namespace parvex_client::kit
