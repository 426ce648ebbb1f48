// Shared support of the sending tests: an engine with the sending hooks, connected to the Gmail
// API double, with helpers to store drafts, queue sends, run the background tick and read what
// the engine told the user.
#pragma once

#include "../support/gmail_fixture.hpp"

#include "parvex_core/sending/delivery.hpp"
#include "parvex_core/sending/draft_sync.hpp"
#include "parvex_core/sending/hooks.hpp"
#include "parvex_core/sending/reconcile.hpp"
#include "parvex_core/sending/schedule.hpp"

#include <parvex_mime/base64.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/draft_sync.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/operations.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/scheduled.hpp>

#include <nlohmann/json.hpp>

#include <span>
#include <thread>

namespace parvex_core::testing {

using parvex_model::draft::Draft;
using parvex_model::draft::DraftAttachment;
using parvex_model::operation::Operation;
using parvex_model::operation::ScheduledKind;
using parvex_model::operation::ScheduledSend;
using parvex_model::operation::ScheduledState;
using parvex_model::operation::SendState;

inline Draft plain_draft(std::string id, std::string to = "ann@example.org",
                         std::string subject = "Hello", std::string body = "Hi Ann.") {
    Draft d;
    d.id = std::move(id);
    d.to = std::move(to);
    d.subject = std::move(subject);
    d.body = std::move(body);
    d.updated_at = 1000;
    return d;
}

// The decoded "raw" of a logged send or draft request.
inline std::string logged_raw(const gd::LoggedRequest& r) {
    auto body = nlohmann::json::parse(r.body);
    const auto& message = body.contains("message") ? body["message"] : body;
    auto raw = parvex_mime::base64::decode_url(message["raw"].get<std::string>());
    return raw.value_or("");
}

// The value of the first header of that name in raw message text.
inline std::optional<std::string> raw_header(const std::string& raw, const std::string& name) {
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = head.substr(pos, end - pos);
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ':')
            return std::string(parvex_model::unicode_text::trim(line.substr(name.size() + 1)));
        pos = end + 2;
    }
    return std::nullopt;
}

struct SendingFixture : GmailFixture {
    parvex_base::async::Broadcast<engine::EngineEvent>::Receiver events;

    SendingFixture() { hooks_override = std::make_shared<sending::SendingHooks>(); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GmailFixture::SetUp());
        events = engine->subscribe();
    }

    std::string account() const { return std::string(kAccount); }

    void save_draft(const Draft& d, const std::string& account_id = std::string(kAccount)) {
        auto r = store->blocking_atomic([d, account_id](parvex_store::Connection& db) {
            return parvex_store::drafts::save_draft(db, account_id, d);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    void attach(Draft& d, std::string name, std::string bytes,
                std::string type = "application/pdf",
                const std::string& account_id = std::string(kAccount)) {
        DraftAttachment a;
        a.id = "att-" + std::to_string(d.attachments ? d.attachments->size() : 0) + "-" + d.id;
        a.name = std::move(name);
        a.size = bytes.size();
        a.content_type = std::move(type);
        auto r = store->blocking_atomic([a, bytes, account_id](parvex_store::Connection& db) {
            return parvex_store::attachments::save_attachment(
                db, account_id, a,
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()));
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
        if (!d.attachments)
            d.attachments.emplace();
        d.attachments->push_back(a);
    }
    std::optional<Draft> draft(const std::string& id,
                               const std::string& account_id = std::string(kAccount)) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::drafts::read_draft(db, account_id, id);
        });
        EXPECT_TRUE(r.ok()) << "cannot read draft " << id << ": " << r.error().message();
        return r.ok() ? *r : std::nullopt;
    }
    void set_prefs(std::uint32_t undo_seconds, bool sync_drafts = false,
                   const std::string& account_id = std::string(kAccount)) {
        auto r = store->blocking_atomic([=](parvex_store::Connection& db)
                                            -> parvex_store::StoreResult<void> {
            PARVEX_TRY(p, parvex_store::preferences::preferences(db, account_id));
            p.undo_send_seconds = undo_seconds;
            p.sync_drafts = sync_drafts;
            return parvex_store::preferences::save_preferences(db, account_id, p);
        });
        ASSERT_TRUE(r.ok()) << "cannot save the preferences: " << r.error().message();
    }
    std::vector<ScheduledSend> scheduled(const std::string& account_id = std::string(kAccount)) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::scheduled::read_scheduled(db, account_id);
        });
        EXPECT_TRUE(r.ok()) << "cannot read the schedule: " << r.error().message();
        return r.ok() ? *r : std::vector<ScheduledSend>{};
    }
    std::optional<ScheduledSend> entry(const std::string& draft_id,
                                       const std::string& account_id = std::string(kAccount)) {
        for (auto& e : scheduled(account_id)) {
            if (e.draft_id == draft_id)
                return e;
        }
        return std::nullopt;
    }
    std::optional<Operation> send_op(const std::string& draft_id,
                                     const std::string& account_id = std::string(kAccount)) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::operations::read_send_operation(db, account_id, draft_id);
        });
        EXPECT_TRUE(r.ok()) << "cannot read the send of " << draft_id << ": "
                            << r.error().message();
        return r.ok() ? *r : std::nullopt;
    }
    std::vector<Operation> operations(const std::string& account_id = std::string(kAccount)) {
        auto r = store->blocking_with([&](parvex_store::Connection& db) {
            return parvex_store::operations::query_operations(db, account_id, "", std::nullopt);
        });
        EXPECT_TRUE(r.ok()) << "cannot read the operations: " << r.error().message();
        return r.ok() ? *r : std::vector<Operation>{};
    }
    void put_entry(ScheduledSend e) {
        auto r = store->blocking_atomic([e](parvex_store::Connection& db) {
            return parvex_store::scheduled::save_scheduled(db, e);
        });
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    EngineResult<ScheduledSend> queue(const std::string& draft_id,
                                      const std::string& account_id = std::string(kAccount)) {
        auto d = draft(draft_id, account_id);
        return run(delivery::queue_send(engine, account_id, draft_id, d ? d->updated_at : 0));
    }
    EngineResult<ScheduledSend> schedule_at(const std::string& draft_id, std::int64_t at,
                                            const std::string& account_id = std::string(kAccount)) {
        auto d = draft(draft_id, account_id);
        return run(delivery::save_schedule(engine, account_id, draft_id, d ? d->updated_at : 0, at,
                                           true));
    }
    engine::Engine::Problems tick() { return run(engine->background_tick(clock->wall())); }

    // Runs a task while the manual clock moves on, so that the request scheduler's quota pacing
    // (which follows the engine's clock) lets a long run through.
    template <typename T>
    T run_paced(async::Task<T> task) {
        auto handle = rt.spawn(std::move(task));
        while (!handle.is_finished()) {
            manual->advance(std::chrono::milliseconds(500));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return handle.wait_blocking().value();
    }

    std::vector<gd::LoggedRequest> sends() {
        auto a = server.requests_to("users/me/messages/send");
        auto b = server.requests_to("users/me/drafts/send");
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // The notices told since the last call: (text, shown as a problem).
    std::vector<std::pair<std::string, bool>> notices() {
        std::vector<std::pair<std::string, bool>> out;
        while (auto e = events.try_recv()) {
            if (!e->ok())
                continue;
            if (const auto* n = std::get_if<engine::Notice>(&**e))
                out.emplace_back(n->message, n->is_error);
        }
        return out;
    }
    bool told(const std::string& text) {
        for (const auto& [message, problem] : notices()) {
            if (message == text)
                return true;
        }
        return false;
    }

    // Sent messages in the double (label SENT), newest first.
    std::vector<std::string> sent_in_gmail() {
        std::vector<std::string> out;
        for (const auto& id : server.message_ids()) {
            auto labels = server.labels_of(id);
            if (std::find(labels.begin(), labels.end(), "SENT") != labels.end())
                out.push_back(id);
        }
        return out;
    }
};

// A demo account on the same engine.
inline constexpr std::string_view kDemoAccount = "demo";

}  // namespace parvex_core::testing
