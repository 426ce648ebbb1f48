// A desktop for tests of the client's state: every service of services.hpp, recording each call
// and keeping each answer's sending end for the test to answer when it chooses, with a main
// queue that runs only when the test says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/platform/services.hpp"
#include "parvex_client/platform/system_events.hpp"

namespace parvex_client::platform::testing {

// A main queue that keeps what is posted (from any thread) until `run`.
class ManualQueue final : public MainQueue {
  public:
    void post(std::function<void()> work) override;
    // Runs the posted work in order, including work posted meanwhile, until none is left;
    // returns how much ran.
    std::size_t run();
    std::size_t size() const;

  private:
    mutable std::mutex mu_;
    std::deque<std::function<void()>> work_;
};

// One call of a service, with its arguments as text ("" for an absent one).
struct Call {
    std::string name;
    std::vector<std::string> args;
    friend bool operator==(const Call&, const Call&) = default;
};

// A watcher whose events the test makes through `state`.
class FakeSystemEvents final : public SystemEvents {
  public:
    explicit FakeSystemEvents(std::shared_ptr<SystemEventsState> state);
    ~FakeSystemEvents() override;
    bool take() override { return state_->take(); }
    int network_cost() const override { return state_->cost(); }

  private:
    std::shared_ptr<SystemEventsState> state_;
};

class FakeDesktop final : public Notifications,
                          public FileActions,
                          public SystemServices,
                          public SpellChecker,
                          public FilePicker {
  public:
    FakeDesktop() = default;
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    Desktop desktop() { return Desktop{queue, *this, *this, *this, *this, *this}; }

    // Answers the oldest unanswered call of that name; false when there is none.
    bool answer(std::string_view call, std::int32_t status, const char* message = "");
    // How many calls of that name wait for an answer.
    std::size_t unanswered(std::string_view call) const;
    // The calls of that name, oldest first.
    std::vector<Call> calls_of(std::string_view name) const;

    // Notifications
    void notification_preference(bool request, Answer answer) override;
    void deliver_notification(std::string identifier, std::string title, std::string body,
                              Answer answer) override;
    void badge_authorization(bool request, Answer answer) override;
    void set_unread_badge(std::uint32_t count) override;
    void open_notification_settings() override;
    DefaultMailApp default_mail_app_status() override { return mail_app; }
    void make_default_mail_app(Answer answer) override;

    // FileActions
    std::optional<std::string> window_unavailable() const override { return window_problem; }
    void print_text(std::string text, Answer answer) override;
    void attachment_action(std::string path, std::int32_t code, Answer answer) override;
    void share(std::optional<std::string> text, std::optional<std::string> path, Rect anchor,
               Answer answer) override;
    void open_url(std::string url) override;

    // SystemServices
    std::unique_ptr<SystemEvents> start_system_events() override;
    DatePreferences date_preferences() override { return dates; }
    bool reduce_motion() override { return less_motion; }

    // SpellChecker: the checks wait in `spell_checks` for the test to send their ranges.
    void check(std::string text, Sender<std::vector<ByteRange>> ranges) override;
    std::vector<std::string> guesses(std::string_view word) override;
    void learn(std::string_view word) override;
    void ignore(std::string_view word) override;

    // FilePicker: the pickers wait in `pickers`.
    void choose_files(std::string prompt, Sender<PickedFiles> chosen) override;

    ManualQueue queue;
    std::vector<Call> calls;  // every call, in order

    // What the fake answers or reports.
    std::optional<std::string> window_problem;
    DefaultMailApp mail_app = DefaultMailApp::other_app;
    std::uint32_t badge = 0;
    DatePreferences dates{"en-US", "h a", "UTC"};
    bool less_motion = false;
    std::vector<std::string> suggestions;
    // The watcher's state, once one was started (the test makes its events).
    std::shared_ptr<SystemEventsState> events;

    struct SpellCheck {
        std::string text;
        Sender<std::vector<ByteRange>> ranges;
    };
    std::vector<SpellCheck> spell_checks;
    std::vector<Sender<PickedFiles>> pickers;

  private:
    void record(std::string name, std::vector<std::string> args);
    void keep(std::string name, Answer answer);

    struct Waiting {
        std::string name;
        Answer answer;
    };
    std::deque<Waiting> waiting_;
};

}  // namespace parvex_client::platform::testing
