#include "parvex_client/platform/async.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parvex_client/platform/fake_desktop.hpp"
#include "parvex_client/platform/operations.hpp"

namespace async_test {
using namespace parvex_client::platform;
using parvex_client::platform::testing::FakeDesktop;
using parvex_client::platform::testing::ManualQueue;

// What a handler saw, if anything.
template <typename T>
struct Seen {
    int calls = 0;
    std::optional<Outcome<T>> last;
    Handler<T> handler() {
        return [this](Outcome<T> o) {
            ++calls;
            last.emplace(std::move(o));
        };
    }
};

TEST(PlatformAsync, AnswerGivenInsideTheCallReachesTheHandlerOnlyOnALaterTurn) {
    ManualQueue queue;
    Seen<void> seen;
    Task task = operation<void>(
        queue, [](Answer answer) { answer.fail("refused at once"); }, {}, seen.handler());
    EXPECT_EQ(seen.calls, 0) << "the handler ran inside the call";
    EXPECT_TRUE(task.pending());
    queue.run();
    ASSERT_EQ(seen.calls, 1);
    ASSERT_FALSE(seen.last->ok());
    EXPECT_EQ(seen.last->error(), (Error{Error::Kind::failed, "refused at once"}));
    EXPECT_FALSE(task.pending());
}

TEST(PlatformAsync, CallbackTextIsCopiedAndCleaned) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const std::string raw_invalid = "bad \xFF byte";
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"No application could open this attachment.",
         "No application could open this attachment."},
        {raw_invalid.c_str(), "bad \xEF\xBF\xBD byte"},
        {"\xC3(", "\xEF\xBF\xBD("},
    };
    for (const auto& c : cases) {
        ManualQueue queue;
        Seen<void> seen;
        Answer kept;
        Task task = operation<void>(
            queue, [&](Answer answer) { kept = std::move(answer); }, {}, seen.handler());
        kept.complete(-1, c.text);
        queue.run();
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.last->error().message, c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(PlatformAsync, StatusesMapToTheirValues) {
    struct Case {
        const char* operation;
        std::int32_t status;
        const char* text;
        std::string expected;  // the value as text, or "failed: <text>"
    };
    const Case cases[] = {
        {"make_default_mail_app", 2, "", "this_app"},
        {"make_default_mail_app", 1, "", "other_app"},
        {"make_default_mail_app", 0, "", "unavailable"},
        {"make_default_mail_app", 3, "", "unavailable"},
        {"make_default_mail_app", -1, "Open the installed Parvex app to make it the default.",
         "failed: Open the installed Parvex app to make it the default."},
        {"print_text", 0, "", "true"},
        {"print_text", 1, "", "false"},
        {"print_text", -1, "The print dialog failed.", "failed: The print dialog failed."},
        {"badge_authorization", 1, "", "true"},
        {"badge_authorization", 0, "", "false"},
        {"notification_preference", 1, "", "true"},
        {"notification_preference", 0, "", "false"},
    };
    const auto name = [](DefaultMailApp v) {
        switch (v) {
            case DefaultMailApp::this_app:
                return "this_app";
            case DefaultMailApp::other_app:
                return "other_app";
            default:
                return "unavailable";
        }
    };
    for (const auto& c : cases) {
        FakeDesktop fake;
        auto desktop = fake.desktop();
        std::string got = "(nothing)";
        const auto failed_or = [&](const auto& outcome, auto value_text) {
            got = outcome.ok() ? value_text(outcome.value()) : "failed: " + outcome.error().message;
        };
        const auto bool_text = [](bool b) { return std::string(b ? "true" : "false"); };
        Task task;
        const std::string op = c.operation;
        if (op == "make_default_mail_app") {
            task = make_default_mail_app(desktop, [&](Outcome<DefaultMailApp> o) {
                failed_or(o, [&](DefaultMailApp v) { return std::string(name(v)); });
            });
        } else if (op == "print_text") {
            task = std::move(
                *print_text(desktop, "text", [&](Outcome<bool> o) { failed_or(o, bool_text); }));
        } else if (op == "badge_authorization") {
            task = badge_authorization(desktop, true,
                                       [&](Outcome<bool> o) { failed_or(o, bool_text); });
        } else {
            task = request_notification_preference(
                desktop, true, [&](Outcome<bool> o) { failed_or(o, bool_text); });
        }
        ASSERT_TRUE(fake.answer(c.operation, c.status, c.text)) << c.operation;
        fake.queue.run();
        EXPECT_EQ(got, c.expected) << c.operation << " " << c.status;
    }
}

TEST(PlatformAsync, DroppedTaskNeverRunsItsHandlerAndReleasesIt) {
    ManualQueue queue;
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    int calls = 0;
    Answer kept;
    {
        Task task = operation<void>(
            queue, [&](Answer answer) { kept = std::move(answer); }, {},
            [&calls, held = std::move(held)](Outcome<void>) { ++calls; });
    }
    EXPECT_TRUE(watch.expired()) << "the dropped task still holds its handler";
    kept.succeed();
    EXPECT_EQ(queue.run(), 0u);
    EXPECT_EQ(calls, 0);
}

TEST(PlatformAsync, AnswerAfterTheTaskIsDroppedButBeforeItsTurnIsDropped) {
    ManualQueue queue;
    int calls = 0;
    Answer kept;
    Task task = operation<void>(
        queue, [&](Answer answer) { kept = std::move(answer); }, {},
        [&](Outcome<void>) { ++calls; });
    kept.succeed();
    task.cancel();
    queue.run();
    EXPECT_EQ(calls, 0);
}

TEST(PlatformAsync, SenderDroppedUnansweredClosesTheChannel) {
    ManualQueue queue;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    int calls = 0;
    Task task = operation<void>(
        queue, [](Answer) { /* the service loses its answer */ }, {},
        [&calls, held = std::move(held)](Outcome<void>) { ++calls; });
    EXPECT_FALSE(task.pending());
    queue.run();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(watch.expired()) << "the closed channel still holds its handler";
}

TEST(PlatformAsync, OnlyTheFirstAnswerCounts) {
    ManualQueue queue;
    Seen<bool> seen;
    Task task = operation<bool>(
        queue,
        [](Answer answer) {
            answer.succeed(1);
            answer.fail("second");
            answer.succeed(0);
        },
        [](std::int32_t s) { return s == 1; }, seen.handler());
    queue.run();
    ASSERT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.last->value());
}

TEST(PlatformAsync, DetachedTaskStillDeliversItsAnswer) {
    ManualQueue queue;
    Seen<void> seen;
    Answer kept;
    operation<void>(
        queue, [&](Answer answer) { kept = std::move(answer); }, {}, seen.handler())
        .detach();
    kept.succeed();
    queue.run();
    EXPECT_EQ(seen.calls, 1);
}

TEST(PlatformAsync, AnswerFromAnotherThreadIsHandledOnTheQueuesThread) {
    ManualQueue queue;
    std::thread::id handled_on;
    int calls = 0;
    Task task = operation<void>(
        queue,
        [](Answer answer) {
            std::thread([a = std::move(answer)]() mutable { a.succeed(); }).join();
        },
        {},
        [&](Outcome<void>) {
            ++calls;
            handled_on = std::this_thread::get_id();
        });
    queue.run();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handled_on, std::this_thread::get_id());
}

TEST(PlatformAsync, HandlerOfAReleasedTargetDropsTheOutcome) {
    ManualQueue queue;
    struct View {
        int answers = 0;
    };
    auto view = std::make_shared<View>();
    auto handler =
        weak_handler<void>(std::weak_ptr<View>(view), [](View& v, Outcome<void>) { ++v.answers; });
    Answer first;
    Answer second;
    Task a = operation<void>(
        queue, [&](Answer x) { first = std::move(x); }, {}, handler);
    Task b = operation<void>(
        queue, [&](Answer x) { second = std::move(x); }, {}, handler);
    first.succeed();
    queue.run();
    EXPECT_EQ(view->answers, 1);
    std::weak_ptr<View> watch = view;
    view.reset();
    second.succeed();
    queue.run();
    EXPECT_TRUE(watch.expired());
}

TEST(PlatformAsync, HandlerMayDropItsOwnTask) {
    ManualQueue queue;
    std::optional<Task> slot;
    int calls = 0;
    Answer kept;
    slot.emplace(operation<void>(
        queue, [&](Answer a) { kept = std::move(a); }, {},
        [&](Outcome<void>) {
            ++calls;
            slot.reset();
        }));
    kept.succeed();
    queue.run();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(slot.has_value());
}

}  // namespace async_test
