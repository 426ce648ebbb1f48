// The draft handlers over the demo engine, called as a request is: draft creation of each kind,
// saving under the version rule, reading, syncing and discarding, recipient suggestions, the
// identities refresh and the demo delivery control, and every parameter refusal.
#include "support.hpp"

#include <parvex_core/sending/reconcile.hpp>
#include <parvex_core/splits/frames.hpp>
#include <parvex_model/operation.hpp>
#include <parvex_model/send_state.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/operations.hpp>
#include <parvex_store/scheduled.hpp>

#include "parvex_rpc/compose/drafts.hpp"

namespace parvex_rpc::testing {
namespace drafts_handlers {

using nlohmann::json;

struct DraftsTest : DemoEngineFixture {
    std::string account;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DemoEngineFixture::SetUp());
        account = rpc->account_id();
    }

    json ok(const std::string& method, json params) {
        auto r = call(method, std::move(params));
        EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.error().message);
        return r.ok() ? *r : json::object();
    }

    json create(json params = json::object()) {
        params["accountId"] = account;
        return ok("draft.create", std::move(params))["draft"];
    }

    void set_signature(const std::string& signature, bool replies) {
        auto job = [&](parvex_model::preferences::MailPreferences& p) {
            p.signature = signature;
            p.signature_replies = replies;
            return parvex_store::StoreResult<int>{0};
        };
        auto r = run_on(rt, engine->update_preferences<int>(account, job));
        ASSERT_TRUE(r.ok());
    }

    std::optional<parvex_model::draft::Draft> stored(const std::string& id) {
        auto r = run_on(rt, parvex_store::co_with(engine->store(), [a = account, id](auto& db) {
                            return parvex_store::drafts::read_draft(db, a, id);
                        }));
        return r.ok() ? *r : std::nullopt;
    }

    bool unedited(const std::string& id) {
        auto s = engine->session(account);
        return s.ok() && (*s)->unedited_drafts.with(
                             [&](std::set<std::string>& ids) { return ids.contains(id); });
    }

    void refused(const std::string& method, const json& params, std::int64_t code,
                 const std::string& message) {
        auto r = call(method, params);
        ASSERT_FALSE(r.ok()) << method << " " << params.dump().substr(0, 120);
        EXPECT_EQ(r.error().code, code) << method << " " << params.dump().substr(0, 120);
        EXPECT_EQ(r.error().message, message) << method << " " << params.dump().substr(0, 120);
    }
};

TEST_F(DraftsTest, NewMessagesCarryTheSignatureAndStayUnedited) {
    set_signature("  Kim  ", false);
    auto d = create();
    EXPECT_EQ(d["body"], "\n\nKim");
    EXPECT_EQ(d["signature"], "Kim");
    EXPECT_EQ(d["signatureSpan"], (json{{"start", 2}, {"length", 3}}));
    EXPECT_EQ(d["to"], "");
    EXPECT_FALSE(d.contains("format") && !d["format"].is_null());
    EXPECT_TRUE(unedited(d["id"]));
    auto stored_draft = stored(d["id"]);
    ASSERT_TRUE(stored_draft);
    EXPECT_EQ(stored_draft->updated_at, d["updatedAt"].get<std::int64_t>());

    // A quote alone does not make a reply; an html request gives the composer form.
    auto quoted = create({{"quote", "ignored"}, {"format", "html"}});
    EXPECT_EQ(quoted["format"], "html");
    EXPECT_TRUE(quoted["html"].is_string());
    EXPECT_EQ(quoted["body"].get<std::string>().find("ignored"), std::string::npos);
}

TEST_F(DraftsTest, MailtoLinksFillTheirFieldsAndAreUploadedAtOnce) {
    auto d = create({{"mailto", "mailto:ann@example.org?cc=cy@example.org&bcc=bo@example.org&"
                                "subject=Plans&body=Hi"}});
    EXPECT_EQ(d["to"], "ann@example.org");
    EXPECT_EQ(d["cc"], "cy@example.org");
    EXPECT_EQ(d["bcc"], "bo@example.org");
    EXPECT_EQ(d["subject"], "Plans");
    EXPECT_EQ(d["body"], "Hi");
    EXPECT_FALSE(unedited(d["id"]));
    auto bare = create({{"mailto", "mailto:ann@example.org?cc="}});
    EXPECT_FALSE(bare.contains("cc") && !bare["cc"].is_null());
}

TEST_F(DraftsTest, RepliesAndForwardsOfTheDemoConversation) {
    set_signature("Kim", true);
    auto reply = create({{"threadId", "demo-0"}, {"mode", "reply"}, {"quote", "a\r\nb"}});
    EXPECT_EQ(reply["threadId"], "demo-0");
    EXPECT_EQ(reply["subject"].get<std::string>().rfind("Re: ", 0), 0u);
    const std::string body = reply["body"];
    EXPECT_EQ(body.substr(0, 5), "\n\nKim");
    EXPECT_EQ(body.substr(body.size() - 9), "\n\n> a\n> b");
    // Without a message id the newest message from someone else is answered: the designer's.
    EXPECT_NE(reply["to"].get<std::string>().find("@"), std::string::npos);
    EXPECT_EQ(reply["to"].get<std::string>().find("alex@parvex.example"), std::string::npos);
    EXPECT_TRUE(unedited(reply["id"]));

    auto all = create({{"threadId", "demo-0"}, {"mode", "reply-all"}, {"messageId", "msg-0"}});
    EXPECT_EQ(all["to"], reply["to"]);

    auto forward = create({{"threadId", "demo-0"}, {"mode", "forward"}, {"messageId", "msg-0"}});
    EXPECT_EQ(forward["sourceThreadId"], "demo-0");
    EXPECT_FALSE(forward.contains("threadId") && !forward["threadId"].is_null());
    EXPECT_EQ(forward["subject"].get<std::string>().rfind("Fwd: ", 0), 0u);
    EXPECT_NE(forward["body"].get<std::string>().find("---------- Forwarded message ----------\n"
                                                      "From: "),
              std::string::npos);
    ASSERT_TRUE(forward["attachments"].is_array());
    ASSERT_EQ(forward["attachments"].size(), 2u);
    EXPECT_EQ(forward["attachments"][0]["name"], "Reading view.png");
    EXPECT_EQ(forward["attachments"][1]["name"], "Review notes.pdf");
    auto kept = stored(forward["id"]);
    ASSERT_TRUE(kept && kept->attachments);
    EXPECT_EQ(kept->attachments->size(), 2u);
    EXPECT_EQ(kept->updated_at, forward["updatedAt"].get<std::int64_t>());
    // The temporary folder went with the step.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() /
                                         ("parvex-forward-" + forward["id"].get<std::string>())));
}

TEST_F(DraftsTest, ReplyAllLeavesOutAnAliasTheUserNeverSentFromAsTheReaderDoes) {
    auto current = run_on(rt, rpc->read_current());
    ASSERT_TRUE(current.ok());
    // Gmail lists a verified alias that no stored message was sent from.
    const std::string alias = "desk@parvex.example";
    const json identities = json::array(
        {json{{"email", current->email}, {"name", ""}, {"isPrimary", true}, {"isDefault", true}},
         json{{"email", alias}, {"name", "Desk"}, {"isPrimary", false}, {"isDefault", false}}});
    ASSERT_TRUE(
        engine->store().set_preference("send-identities:" + account, identities.dump()).get().ok());
    // Mail to that alias (written in capitals), one colleague in To and one in Cc.
    auto demo = run_on(rt, engine->thread(account, "demo-0"));
    ASSERT_TRUE(demo.ok() && demo->has_value());
    auto thread = **demo;
    thread.id = "to-alias";
    auto message = thread.messages.front();
    message.id = "to-alias-0";
    message.from = "Sam Lee";
    message.email = "sam@elsewhere.example";
    message.to = "Desk <DESK@parvex.example>, Pat <pat@elsewhere.example>";
    message.cc = "kim@elsewhere.example";
    message.reply_addresses.reset();
    thread.messages = {message};
    ASSERT_TRUE(engine->store()
                    .blocking_atomic([&](parvex_store::Connection& db) {
                        return parvex_store::mailbox::put_thread(db, account, thread);
                    })
                    .ok());

    auto all = create({{"threadId", "to-alias"}, {"mode", "reply-all"}});
    const std::string to = all["to"].get<std::string>();
    const std::string cc = all["cc"].is_string() ? all["cc"].get<std::string>() : "";
    for (const std::string& text : {to, cc})
        EXPECT_EQ(parvex_model::unicode_text::lowercase(text).find(alias), std::string::npos)
            << text;
    EXPECT_NE(to.find("sam@elsewhere.example"), std::string::npos) << to;
    EXPECT_NE((to + cc).find("pat@elsewhere.example"), std::string::npos);
    EXPECT_NE((to + cc).find("kim@elsewhere.example"), std::string::npos);
    // Exactly the reader's reply-all targets for that message.
    auto read = ok("thread.read",
                   {{"accountId", account}, {"threadId", "to-alias"}, {"deferDocuments", true}});
    const auto& shown = read["thread"]["messages"].at(0)["replyAll"];
    ASSERT_TRUE(shown.is_object()) << read["thread"]["messages"].at(0).dump().substr(0, 400);
    EXPECT_EQ(all["to"], shown["to"]);
    EXPECT_EQ(all["cc"].is_string() ? all["cc"] : json(), shown.value("cc", json()));
}

TEST_F(DraftsTest, ClientChosenIdsAreUsedOnce) {
    const std::string id = "0123456789abcdef0123456789ABCDEF";
    auto d = create({{"draftId", id}});
    EXPECT_EQ(d["id"], id);
    EXPECT_TRUE(unedited(id));
    refused("draft.create", {{"accountId", account}, {"draftId", id}}, -32009,
            "A draft with this ID already exists.");
    EXPECT_TRUE(unedited(id));
    ok("draft.delete", {{"accountId", account}, {"draftId", id}, {"expectedUpdatedAt", d["updatedAt"]}});
    refused("draft.create", {{"accountId", account}, {"draftId", id}}, -32011,
            "This draft was already sent or discarded.");
}

TEST_F(DraftsTest, SavingFollowsTheVersionRule) {
    auto d = create();
    const auto v0 = d["updatedAt"].get<std::int64_t>();
    d["body"] = "First words";
    d["updatedAt"] = 1;  // read, never kept
    auto first = ok("draft.save", {{"accountId", account}, {"draft", d}, {"expectedUpdatedAt", v0}});
    const auto v1 = first["draft"]["updatedAt"].get<std::int64_t>();
    EXPECT_GT(v1, v0);
    EXPECT_EQ(first["draft"]["body"], "First words");
    EXPECT_EQ(first["accountId"], account);
    EXPECT_FALSE(unedited(d["id"]));
    // Saving again with the old version is a conflict; nothing changes.
    refused("draft.save", {{"accountId", account}, {"draft", d}, {"expectedUpdatedAt", v0}}, -32009,
            "Draft changed. Reload it before saving.");
    auto second = ok("draft.save", {{"accountId", account}, {"draft", first["draft"]},
                                    {"expectedUpdatedAt", v1}});
    EXPECT_GT(second["draft"]["updatedAt"].get<std::int64_t>(), v1);

    // The engine's own check under the lock answers a save that passed the first check late.
    auto raced = run_on(rt, engine->save_draft(account, *stored(d["id"]), v1));
    ASSERT_FALSE(raced.ok());
    EXPECT_EQ(raced.error().message(), "This draft changed elsewhere. Reload it before saving.");
}

TEST_F(DraftsTest, HtmlDraftsMustBeEditableAndSizesAreBounded) {
    auto d = create({{"format", "html"}});
    const auto v = d["updatedAt"];
    auto html = d;
    html["html"] = "<p>Hello   there</p>";
    html["body"] = "Hello\nthere";
    ok("draft.save", {{"accountId", account}, {"draft", html}, {"expectedUpdatedAt", v}});
    auto current = stored(d["id"]);
    auto other = d;
    other["updatedAt"] = current->updated_at;
    other["html"] = "<p>Hello there</p>";
    other["body"] = "Hello world";
    refused("draft.save", {{"accountId", account}, {"draft", other}, {"expectedUpdatedAt", current->updated_at}},
            -32013, "This draft has formatting this version of Parvex can't edit. Update Parvex to edit it.");
    other.erase("html");
    refused("draft.save", {{"accountId", account}, {"draft", other}, {"expectedUpdatedAt", current->updated_at}},
            -32013, "This draft has formatting this version of Parvex can't edit. Update Parvex to edit it.");
    // A markdown draft skips the check.
    auto md = d;
    md["format"] = "markdown";
    md["html"] = "<p>anything</p>";
    md["body"] = "different";
    ok("draft.save", {{"accountId", account}, {"draft", md}, {"expectedUpdatedAt", current->updated_at}});

    // Exactly 262,144 bytes of compact JSON pass the handler's check; one more does not.
    auto plain = create();
    plain["body"] = "";
    const auto base = parvex_rpc::rpc::params::value_bytes(plain);
    plain["body"] = std::string(262'144 - base, 'x');
    ASSERT_EQ(parvex_rpc::rpc::params::value_bytes(plain), 262'144u);
    ok("draft.save", {{"accountId", account}, {"draft", plain}, {"expectedUpdatedAt", plain["updatedAt"]}});
    auto now_stored = stored(plain["id"]);
    plain["updatedAt"] = now_stored->updated_at;
    plain["body"] = std::string(262'144 - base + 1, 'x');
    refused("draft.save", {{"accountId", account}, {"draft", plain}, {"expectedUpdatedAt", now_stored->updated_at}},
            -32602, "Draft exceeds the 256 KiB limit or has invalid fields.");
}

TEST_F(DraftsTest, ScheduledDraftsCannotBeSavedOrDiscarded) {
    auto d = create();
    parvex_model::operation::ScheduledSend entry;
    entry.account_id = account;
    entry.draft_id = d["id"];
    entry.at = engine->now() + 60'000;
    auto saved = run_on(rt, parvex_store::co_atomic(engine->store(), [entry](auto& db) {
                            return parvex_store::scheduled::save_scheduled(db, entry);
                        }));
    ASSERT_TRUE(saved.ok());
    refused("draft.save", {{"accountId", account}, {"draft", d}, {"expectedUpdatedAt", d["updatedAt"]}},
            -32000, "Cancel the scheduled delivery before editing this draft.");
    refused("draft.delete", {{"accountId", account}, {"draftId", d["id"]}, {"expectedUpdatedAt", d["updatedAt"]}},
            -32009, "Cancel scheduled delivery before discarding.");
    EXPECT_TRUE(stored(d["id"]));
}

TEST_F(DraftsTest, ReadingResumingAndTheHtmlForm) {
    auto d = create();
    d["format"] = "markdown";
    d["body"] = "**bold** words";
    auto saved = ok("draft.save", {{"accountId", account}, {"draft", d}, {"expectedUpdatedAt", d["updatedAt"]}})["draft"];
    auto got = ok("draft.get", {{"accountId", account}, {"draftId", d["id"]}, {"format", nullptr}});
    EXPECT_EQ(got["draft"], saved);
    auto html = ok("draft.get", {{"accountId", account}, {"draftId", d["id"]}, {"format", "html"}})["draft"];
    EXPECT_EQ(html["format"], "html");
    EXPECT_NE(html["html"].get<std::string>().find("<strong>bold</strong>"), std::string::npos);
    EXPECT_EQ(html["updatedAt"], saved["updatedAt"]);
    // The converted draft saves against the version it came with.
    ok("draft.save", {{"accountId", account}, {"draft", html}, {"expectedUpdatedAt", html["updatedAt"]}});

    refused("draft.get", {{"accountId", account}, {"draftId", "missing"}}, -32004, "Draft not found.");
    auto resumed = ok("draft.resume", {{"accountId", account}, {"draftId", "missing"}});
    EXPECT_TRUE(resumed["draft"].is_null());
    EXPECT_EQ(resumed["accountId"], account);
    EXPECT_TRUE(resumed["revision"].is_number_unsigned());
}

TEST_F(DraftsTest, AnUnreadableStoredDraftDoesNotHideTheOthers) {
    auto d = create();
    auto corrupt = [a = account](parvex_store::Connection& db) {
        return db.execute("INSERT INTO drafts (account_id, id, data) VALUES (?1, 'broken', '{')", a);
    };
    ASSERT_TRUE(run_on(rt, parvex_store::co_with(engine->store(), corrupt)).ok());
    auto got = ok("draft.get", {{"accountId", account}, {"draftId", d["id"]}});
    EXPECT_EQ(got["draft"]["id"], d["id"]);
    ok("draft.delete", {{"accountId", account}, {"draftId", d["id"]}, {"expectedUpdatedAt", d["updatedAt"]}});
    EXPECT_FALSE(stored(d["id"]).has_value());
}

TEST_F(DraftsTest, SyncOfTheDemoMailboxReportsNothing) {
    auto r = ok("draft.sync", {{"accountId", account}});
    EXPECT_EQ(r, (json{{"accountId", account}, {"revision", shared->revision()}, {"error", nullptr},
                       {"errorDetails", nullptr}}));
    refused("draft.sync", {{"accountId", "demo-2"}}, -32001, "Account changed. Refresh the mailbox.");
}

TEST_F(DraftsTest, DiscardingChecksVersionsAndSendsInFlight) {
    auto d = create();
    const auto id = d["id"].get<std::string>();
    const auto v = d["updatedAt"].get<std::int64_t>();
    refused("draft.delete", {{"accountId", account}, {"draftId", id}}, -32602,
            "expectedUpdatedAt is required.");
    refused("draft.delete", {{"accountId", account}, {"draftId", id}, {"expectedUpdatedAt", v + 1}},
            -32009, "Draft changed. Reload it before saving.");

    auto put = [&](parvex_model::operation::SendState state) {
        parvex_model::operation::Operation op;
        op.id = "op-" + id;
        op.account_id = account;
        op.kind = parvex_model::operation::OperationKind::Send;
        op.state = state;
        op.draft_id = id;
        op.message_id = "<m@x>";
        auto r = run_on(rt, parvex_store::co_atomic(engine->store(), [op](auto& db) {
                            return parvex_store::operations::put_operation(db, op);
                        }));
        ASSERT_TRUE(r.ok()) << r.error().message();
    };
    put(parvex_model::operation::SendState::Pending);
    put(parvex_model::operation::SendState::Sending);
    refused("draft.delete", {{"accountId", account}, {"draftId", id}, {"expectedUpdatedAt", v}}, -32000,
            "Send outcome is unknown. Check Gmail Sent before discarding this draft.");
    EXPECT_TRUE(stored(id));
    put(parvex_model::operation::SendState::Failed);

    // Two discards of one version at once both succeed: the second finds the draft gone.
    auto one = rt.spawn(rpc->serve("draft.delete", {{"accountId", account}, {"draftId", id}, {"expectedUpdatedAt", v}}));
    auto two = rt.spawn(rpc->serve("draft.delete", {{"accountId", account}, {"draftId", id}, {"expectedUpdatedAt", v}}));
    auto a = one.wait_blocking().value();
    auto b = two.wait_blocking().value();
    EXPECT_TRUE(a.ok() || b.ok());
    for (const auto* r : {&a, &b}) {
        if (!r->ok()) {
            EXPECT_EQ(r->error().message, "Draft not found.");
        }
    }
    EXPECT_FALSE(stored(id));
}

TEST_F(DraftsTest, ADraftOfUnknownSendOutcomeCanBeDiscardedOnceItIsNoLongerLookedUp) {
    using parvex_model::operation::SendState;
    const std::int64_t now = engine->now();
    struct Case {
        const char* name;
        SendState state;
        std::optional<std::int64_t> attempted_at;  // none: no attempt record
        bool refused;
    };
    const Case cases[] = {
        {"sending", SendState::Sending, now, true},
        {"unknown, looked up for days yet", SendState::OutcomeUnknown, now - 3'600'000, true},
        {"unknown, past the week of look-ups", SendState::OutcomeUnknown,
         now - parvex_core::delivery::kLookupWindowMs - 60'000, false},
        {"unknown, without an attempt to look up", SendState::OutcomeUnknown, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto d = create();
        const auto id = d["id"].get<std::string>();
        const auto v = d["updatedAt"].get<std::int64_t>();
        parvex_model::send_state::SendAttempt attempt;
        if (c.attempted_at) {
            attempt.attempted_at = *c.attempted_at;
            attempt.submission_token = "token-" + id;
            attempt.draft = *stored(id);
        }
        parvex_model::operation::Operation op;
        op.id = "op-" + id;
        op.account_id = account;
        op.kind = parvex_model::operation::OperationKind::Send;
        op.state = c.state;
        op.draft_id = id;
        op.message_id = "<m@x>";
        op.payload = attempt.encode();
        auto put = run_on(rt, parvex_store::co_atomic(engine->store(), [op](auto& db) {
                              return parvex_store::operations::put_operation(db, op);
                          }));
        ASSERT_TRUE(put.ok()) << put.error().message();

        auto r = call("draft.delete",
                      {{"accountId", account}, {"draftId", id}, {"expectedUpdatedAt", v}});
        if (c.refused) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().code, -32000) << c.name;
            EXPECT_EQ(r.error().message,
                      "Send outcome is unknown. Check Gmail Sent before discarding this draft.")
                << c.name;
            auto kept = stored(id);
            ASSERT_TRUE(kept) << c.name;
            EXPECT_EQ(kept->updated_at, v) << c.name;
        } else {
            EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error().message);
            EXPECT_FALSE(stored(id)) << c.name;
        }
    }
}

TEST_F(DraftsTest, DemoDeliveryOutcomesQueueInOrder) {
    const auto before = shared->revision();
    auto r = ok("demo.nextDelivery", {{"accountId", account}, {"unconfirmed", false}});
    EXPECT_EQ(r, (json{{"accountId", account}, {"revision", before + 1}}));
    EXPECT_EQ(shared->notice(account).message, "Queued a failed send");
    ok("demo.nextDelivery", {{"accountId", account}, {"unconfirmed", true}});
    EXPECT_EQ(shared->notice(account).message, "Queued an unconfirmed send");
    using parvex_core::engine::DemoDelivery;
    EXPECT_EQ(engine->take_demo_delivery(), DemoDelivery::Refuse);
    EXPECT_EQ(engine->take_demo_delivery(), DemoDelivery::Unconfirmed);
    EXPECT_EQ(engine->take_demo_delivery(), std::nullopt);
}

TEST_F(DraftsTest, IdentityRefreshNeedsAGmailConnection) {
    refused("identity.refresh", {{"accountId", account}}, -32003,
            "This account has no Gmail connection.");
    refused("identity.refresh", {{"accountId", "demo-2"}}, -32001,
            "Account changed. Refresh the mailbox.");
}

TEST_F(DraftsTest, EveryParameterRefusal) {
    const std::string a = account;
    const std::string bad = "This draft was already sent or discarded.";
    const json uuid = "123e4567-e89b-12d3-a456-426614174000";
    struct Case {
        const char* method;
        json params;
        std::int64_t code;
        const char* message;
    };
    const std::string invalid = "Invalid RPC parameters.";
    const std::vector<Case> cases = {
        // draft.create
        {"draft.create", json::array(), -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"extra", 1}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", 5}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", "nobody"}}, -32001, "Account changed. Refresh the mailbox."},
        {"draft.create", {{"accountId", a}, {"format", "markdown"}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"draftId", ""}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"draftId", "abc"}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"mailto", "mailto:x@y"}, {"mode", nullptr}}, -32602,
         "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"mailto", nullptr}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"mailto", "mailto:x@y"}, {"draftId", uuid}}, -32602,
         "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"mailto", "https://example.org"}}, -32602,
         "That email link could not be read."},
        {"draft.create", {{"accountId", a}, {"mailto", "mailto:" + std::string(65'530, 'a')}}, -32602,
         "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"mode", "reply"}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"threadId", "demo-0"}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"threadId", "demo-0"}, {"mode", "answer"}}, -32602,
         "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"threadId", std::string(1025, 't')}, {"mode", "reply"}},
         -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"threadId", "demo-0"}, {"mode", "reply"},
                          {"messageId", std::string(1025, 'm')}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"threadId", "demo-0"}, {"mode", "reply"},
                          {"quote", std::string(131'073, 'q')}}, -32602, "Invalid RPC parameters."},
        {"draft.create", {{"accountId", a}, {"threadId", "none"}, {"mode", "reply"}}, -32004,
         "Conversation not found."},
        {"draft.create", {{"accountId", a}, {"threadId", "demo-0"}, {"mode", "reply"},
                          {"messageId", "nope"}}, -32004, "Message not found."},
        // draft.save
        {"draft.save", {{"accountId", a}}, -32602, "Invalid RPC parameters."},
        {"draft.save", {{"accountId", a}, {"draft", {{"id", "x"}, {"updatedAt", 1}}},
                        {"expectedUpdatedAt", -1}}, -32602, "Invalid RPC parameters."},
        {"draft.save", {{"accountId", a}, {"draft", {{"id", "x"}, {"updatedAt", 1}, {"color", 1}}},
                        {"expectedUpdatedAt", 1}}, -32602, "Invalid RPC parameters."},
        {"draft.save", {{"accountId", a}, {"draft", {{"id", ""}, {"updatedAt", 1}}}}, -32602,
         "Draft exceeds the 256 KiB limit or has invalid fields."},
        {"draft.save", {{"accountId", a}, {"draft", {{"id", "x"}, {"updatedAt", 1.5}}}}, -32602,
         "Draft exceeds the 256 KiB limit or has invalid fields."},
        {"draft.save", {{"accountId", a}, {"draft", {{"id", std::string(513, 'd')}, {"updatedAt", 1}}}},
         -32602, "Invalid RPC parameters."},
        {"draft.save", {{"accountId", a}, {"draft", {{"id", "missing"}, {"updatedAt", 1}}},
                        {"expectedUpdatedAt", nullptr}}, -32004, "Draft not found."},
        // draft.get, draft.resume, draft.delete, draft.sync
        {"draft.get", {{"accountId", a}}, -32602, "Invalid RPC parameters."},
        {"draft.get", {{"accountId", a}, {"draftId", "x"}, {"format", "HTML"}}, -32602,
         "Invalid RPC parameters."},
        {"draft.resume", {{"accountId", a}, {"draftId", std::string(1025, 'd')}}, -32602,
         "Invalid RPC parameters."},
        {"draft.delete", {{"accountId", a}, {"draftId", "x"}, {"expectedUpdatedAt", "1"}}, -32602,
         "Invalid RPC parameters."},
        {"draft.delete", {{"accountId", a}, {"draftId", "missing"}, {"expectedUpdatedAt", 1}}, -32004,
         "Draft not found."},
        {"draft.sync", {{"accountId", a}, {"x", 1}}, -32602, "Invalid RPC parameters."},
        // composer.suggest
        {"composer.suggest", {{"accountId", a}, {"value", "a"}}, -32602, "Invalid RPC parameters."},
        {"composer.suggest", {{"accountId", a}, {"value", "a"}, {"otherRecipients", {"", "", "", ""}}},
         -32602, "Invalid RPC parameters."},
        {"composer.suggest", {{"accountId", a}, {"value", std::string(16'385, 'a')},
                              {"otherRecipients", json::array()}}, -32602, "Invalid RPC parameters."},
        {"composer.suggest", {{"accountId", a}, {"value", std::string("a\0b", 3)},
                              {"otherRecipients", json::array()}}, -32602, "Invalid RPC parameters."},
        // identity.refresh, demo.nextDelivery
        {"identity.refresh", {{"accountId", a}, {"x", 1}}, -32602, "Invalid RPC parameters."},
        {"demo.nextDelivery", {{"accountId", a}}, -32602, "Invalid RPC parameters."},
        {"demo.nextDelivery", {{"accountId", a}, {"unconfirmed", "yes"}}, -32602,
         "Invalid RPC parameters."},
        {"demo.nextDelivery", {{"accountId", "demo-2"}, {"unconfirmed", true}}, -32001,
         "Account changed. Refresh the mailbox."},
    };
    for (const auto& c : cases)
        refused(c.method, c.params, c.code, c.message);
}

}  // namespace drafts_handlers
}  // namespace parvex_rpc::testing
