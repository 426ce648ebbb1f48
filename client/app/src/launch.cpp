#include "parvex_client/shell/launch.hpp"

#include <utility>

#include "parvex_client/platform/text.hpp"

namespace parvex_client::shell {
namespace {

bool title_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string main_window_title(
    bool background, const std::function<std::optional<std::string>(std::string_view)>& variable) {
    const std::string fallback = "Parvex";
    if (!background)
        return fallback;
    auto value = variable("PARVEX_QA_WINDOW_TITLE");
    if (!value || !platform::valid_utf8(*value))
        return fallback;
    std::size_t begin = 0;
    std::size_t end = value->size();
    while (begin < end && title_space((*value)[begin]))
        ++begin;
    while (end > begin && title_space((*value)[end - 1]))
        --end;
    if (begin == end)
        return fallback;
    return value->substr(begin, end - begin);
}

bool hides_main_window(const HideKey& k) {
    return k.key == "w" && k.ctrl && !k.shift && !k.alt && !k.super;
}

void LinkChannel::send(std::vector<std::string> links) {
    if (closed_)
        return;
    if (receiver_) {
        receiver_(std::move(links));
        return;
    }
    waiting_.push_back(std::move(links));
}

void LinkChannel::listen(Receiver receiver) {
    receiver_ = std::move(receiver);
    while (receiver_ && !waiting_.empty()) {
        auto links = std::move(waiting_.front());
        waiting_.pop_front();
        receiver_(std::move(links));
    }
}

void LinkChannel::close() {
    closed_ = true;
    waiting_.clear();
    receiver_ = nullptr;
}

}  // namespace parvex_client::shell
