#include "parvex_client/platform/fake_desktop.hpp"

#include <algorithm>
#include <utility>

namespace parvex_client::platform::testing {

void ManualQueue::post(std::function<void()> work) {
    std::lock_guard lock(mu_);
    work_.push_back(std::move(work));
}

std::size_t ManualQueue::run() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mu_);
            if (work_.empty())
                return ran;
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
        ++ran;
    }
}

std::size_t ManualQueue::size() const {
    std::lock_guard lock(mu_);
    return work_.size();
}

FakeSystemEvents::FakeSystemEvents(std::shared_ptr<SystemEventsState> state)
    : state_(std::move(state)) {}

FakeSystemEvents::~FakeSystemEvents() {
    state_->stop();
}

namespace {
std::string fake_number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}
}  // namespace

bool FakeDesktop::answer(std::string_view call, std::int32_t status, const char* message) {
    auto it = std::find_if(waiting_.begin(), waiting_.end(),
                           [&](const Waiting& w) { return w.name == call; });
    if (it == waiting_.end())
        return false;
    Answer answer = std::move(it->answer);
    waiting_.erase(it);
    answer.complete(status, message);
    return true;
}

std::size_t FakeDesktop::unanswered(std::string_view call) const {
    return static_cast<std::size_t>(std::count_if(
        waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.name == call; }));
}

std::vector<Call> FakeDesktop::calls_of(std::string_view name) const {
    std::vector<Call> out;
    for (const auto& c : calls) {
        if (c.name == name)
            out.push_back(c);
    }
    return out;
}

void FakeDesktop::record(std::string name, std::vector<std::string> args) {
    calls.push_back(Call{std::move(name), std::move(args)});
}

void FakeDesktop::keep(std::string name, Answer answer) {
    waiting_.push_back(Waiting{std::move(name), std::move(answer)});
}

void FakeDesktop::notification_preference(bool request, Answer answer) {
    record("notification_preference", {request ? "1" : "0"});
    keep("notification_preference", std::move(answer));
}

void FakeDesktop::deliver_notification(std::string identifier, std::string title, std::string body,
                                       Answer answer) {
    record("deliver_notification", {std::move(identifier), std::move(title), std::move(body)});
    keep("deliver_notification", std::move(answer));
}

void FakeDesktop::badge_authorization(bool request, Answer answer) {
    record("badge_authorization", {request ? "1" : "0"});
    keep("badge_authorization", std::move(answer));
}

void FakeDesktop::set_unread_badge(std::uint32_t count) {
    record("set_unread_badge", {std::to_string(count)});
    badge = count;
}

void FakeDesktop::open_notification_settings() {
    record("open_notification_settings", {});
}

void FakeDesktop::make_default_mail_app(Answer answer) {
    record("make_default_mail_app", {});
    keep("make_default_mail_app", std::move(answer));
}

void FakeDesktop::print_text(std::string text, Answer answer) {
    record("print_text", {std::move(text)});
    keep("print_text", std::move(answer));
}

void FakeDesktop::attachment_action(std::string path, std::int32_t code, Answer answer) {
    record("attachment_action", {std::move(path), std::to_string(code)});
    keep("attachment_action", std::move(answer));
}

void FakeDesktop::share(std::optional<std::string> text, std::optional<std::string> path,
                        Rect anchor, Answer answer) {
    record("share", {text.value_or(""), path.value_or(""),
                     fake_number(anchor.x) + "," + fake_number(anchor.y) + "," +
                         fake_number(anchor.width) + "," + fake_number(anchor.height)});
    keep("share", std::move(answer));
}

void FakeDesktop::open_url(std::string url) {
    record("open_url", {std::move(url)});
}

std::unique_ptr<SystemEvents> FakeDesktop::start_system_events() {
    record("start_system_events", {});
    events = std::make_shared<SystemEventsState>();
    return std::make_unique<FakeSystemEvents>(events);
}

void FakeDesktop::check(std::string text, Sender<std::vector<ByteRange>> ranges) {
    record("spelling_check", {text});
    spell_checks.push_back(SpellCheck{std::move(text), std::move(ranges)});
}

std::vector<std::string> FakeDesktop::guesses(std::string_view word) {
    record("spelling_guesses", {std::string(word)});
    return suggestions;
}

void FakeDesktop::learn(std::string_view word) {
    record("spelling_learn", {std::string(word)});
}

void FakeDesktop::ignore(std::string_view word) {
    record("spelling_ignore", {std::string(word)});
}

void FakeDesktop::choose_files(std::string prompt, Sender<PickedFiles> chosen) {
    record("choose_files", {std::move(prompt)});
    pickers.push_back(std::move(chosen));
}

}  // namespace parvex_client::platform::testing
