// Every method of the catalogue reaches its own handler: each is called with parameters only its
// own handler reads that way, and its answer is matched against what that handler gives (the
// members of a result, with telling values, or a refusal's code and text). A handler swapped for
// another one, or for the "not available" answer, fails its row.
#include "support.hpp"

#include <functional>
#include <set>

#include "gmail_rpc_fixture.hpp"
#include "parvex_rpc/method_table.hpp"

namespace catalogue_routes_test {

using nlohmann::json;
using parvex_rpc::testing::DemoEngineFixture;

// What one call must answer: a result whose members are exactly `keys` (when any are given) and
// that holds `values` (member by member, objects compared in depth), or an error.
struct Answer {
    std::set<std::string> keys;
    json values = json::object();
    std::optional<std::int64_t> code;  // set: an error with this code and `message`
    std::string message;
};

Answer result(std::set<std::string> keys, json values = json::object()) {
    return Answer{std::move(keys), std::move(values), std::nullopt, {}};
}

Answer refused(std::int64_t code, std::string message) {
    return Answer{{}, json::object(), code, std::move(message)};
}

// Whether `actual` holds every member of `wanted`, objects compared in depth.
bool holds(const json& actual, const json& wanted) {
    if (!wanted.is_object())
        return actual == wanted;
    if (!actual.is_object())
        return false;
    for (const auto& [key, value] : wanted.items()) {
        if (!actual.contains(key) || !holds(actual.at(key), value))
            return false;
    }
    return true;
}

// The mismatch, empty when the answer is the one expected.
std::string mismatch(const parvex_rpc::rpc::RpcResult<json>& got, const Answer& want) {
    if (want.code) {
        if (got.ok())
            return "answered " + got->dump().substr(0, 200);
        if (got.error().code != *want.code || got.error().message != want.message) {
            return "refused with " + std::to_string(got.error().code) + " " + got.error().message;
        }
        return {};
    }
    if (!got.ok()) {
        return "refused with " + std::to_string(got.error().code) + " " + got.error().message;
    }
    if (!want.keys.empty()) {
        std::set<std::string> keys;
        if (got->is_object()) {
            for (const auto& [key, value] : got->items())
                keys.insert(key);
        }
        if (keys != want.keys)
            return "answered other members: " + got->dump().substr(0, 200);
    }
    if (!holds(*got, want.values))
        return "answered other values: " + got->dump().substr(0, 300);
    return {};
}

struct Route {
    const char* method;
    json params;
    Answer answer;
    // A look at the state after the call, for methods whose answer alone would not tell them
    // from another handler that reads the same parameters.
    std::function<void()> then;
};

struct CatalogueRoutes : DemoEngineFixture {
    json preferences() {
        auto got = call("settings.get", {{"accountId", rpc->account_id()}});
        EXPECT_TRUE(got.ok());
        return got.ok() ? (*got)["preferences"] : json::object();
    }
    std::function<void()> recent_searches_are(json wanted) {
        return [this, wanted] { EXPECT_EQ(preferences()["recentSearches"], wanted); };
    }
    json split_ids() {
        auto listed = call("split.list", {{"accountId", "demo"}});
        EXPECT_TRUE(listed.ok());
        json ids = json::array();
        if (listed.ok()) {
            for (const auto& split : (*listed)["splits"])
                ids.push_back(split["id"]);
        }
        return ids;
    }
    json suggestion_ids() {
        auto listed = call("split.suggestions", {{"accountId", "demo"}});
        EXPECT_TRUE(listed.ok());
        json ids = json::array();
        if (listed.ok()) {
            for (const auto& suggestion : (*listed)["suggestions"])
                ids.push_back(suggestion["id"]);
        }
        return ids;
    }
    static bool has(const json& list, const std::string& item) {
        return std::find(list.begin(), list.end(), json(item)) != list.end();
    }
};

TEST_F(CatalogueRoutes, EveryCatalogueNameReachesAHandler) {
    // No name is unknown to the dispatchers, and no method the engine carries answers that it is
    // not available.
    for (const auto& row : parvex_rpc::rpc::kMethods) {
        auto r = call(std::string(row.name), json::object());
        if (r.ok())
            continue;
        EXPECT_NE(r.error().code, -32601) << row.name;
        if (row.available) {
            EXPECT_NE(r.error().error_kind(), "rpc.not_available") << row.name;
        } else {
            EXPECT_TRUE(r.error().code == -32000 || r.error().code == -32602) << row.name;
        }
    }
}

TEST_F(CatalogueRoutes, EveryMethodReachesItsOwnHandler) {
    const std::string a = "demo";
    const std::string note = "demo-note";
    const std::string note_message = "demo-note-message";
    const std::string invite = "demo-calendar";
    const std::string invite_message = "demo-calendar-message";
    constexpr std::int64_t kFar = 4'102'444'800'000;  // 2100-01-01
    const json prefs = preferences();
    std::string draft_id;  // the draft that "draft.create" made, and its version
    json draft_updated_at;

    const Route routes[] = {
        // The first dispatcher.
        {"state.snapshot", json::object(),
         result({}, {{"accountId", a}, {"protocolVersion", 1}, {"engineVersion", "test"}})},
        {"list.window",
         {{"accountId", a}, {"offset", 0}, {"limit", 1}},
         result({"accountId", "conversationTotal", "offset", "revision", "rows", "total"})},
        {"selection.ids",
         {{"accountId", a}},
         result({"accountId", "ids", "positions", "revision", "stats", "total", "truncated"})},
        {"thread.read",
         {{"accountId", a}, {"threadId", note}},
         result({"accountId", "draft", "hasEarlier", "loadRemoteImages", "oldestMessageId",
                 "outgoing", "revision", "thread", "totalMessages", "truncated"},
                {{"oldestMessageId", note_message}})},
        {"settings.set",
         {{"accountId", a}, {"signature", "Catalogue"}},
         result({"accountId", "preferences", "revision", "settings"},
                {{"preferences", {{"signature", "Catalogue"}}}})},
        {"settings.get",
         {{"accountId", a}},
         result({"accountId", "preferences", "revision", "settings"})},
        {"mail.refresh",
         {{"accountId", a}},
         result({"accountId", "ok", "revision"}, {{"ok", true}})},
        {"mail.notice.clear",
         {{"accountId", a}, {"noticeId", "1"}},
         result({"accountId", "revision"})},
        {"mail.setFrontmost", {{"frontmost", true}}, result({"ok"})},
        {"mail.systemSync", json::object(), result({"ok"})},
        {"mail.setNetwork", {{"network", "metered"}}, result({"ok"})},
        {"message.body",
         {{"accountId", a}, {"threadId", note}, {"messageId", note_message}},
         result({"accountId", "body", "messageId", "revision", "threadId"})},
        {"message.attachments",
         {{"accountId", a}, {"threadId", invite}, {"messageId", invite_message}},
         result(
             {"accountId", "attachments", "embeddedTotal", "messageId", "revision", "threadId"})},
        {"thread.document",
         {{"accountId", a}, {"threadId", note}, {"messageId", note_message}},
         result({"accountId", "body", "contentKey", "document", "loadRemoteImages", "messageId",
                 "revision", "threadId", "trackers", "truncated"})},

        // Conversation changes.
        {"thread.triage",
         {{"accountId", a}, {"threadIds", {note}}, {"action", "star"}},
         result({"accountId", "failed", "revision", "succeeded", "unchanged", "undoId"},
                {{"succeeded", {note}}})},
        {"thread.label",
         {{"accountId", a}, {"threadIds", {note}}, {"labelId", "local-kyoto"}, {"action", "apply"}},
         result({"accountId", "failed", "revision", "succeeded", "unchanged", "undoId"},
                {{"succeeded", {note}}})},
        {"thread.setLabels",
         {{"accountId", a}, {"threadIds", {note}}, {"remove", {"local-kyoto"}}},
         result({"accountId", "failed", "revision", "succeeded", "unchanged", "undoId"},
                {{"succeeded", {note}}})},
        {"thread.removeLabels",
         {{"accountId", a}, {"threadIds", {note}}, {"labelIds", {"local-kyoto"}}},
         result({"accountId", "failed", "revision", "succeeded", "unchanged", "undoId"},
                {{"succeeded", json::array()}, {"unchanged", {note}}})},
        {"thread.markRead",
         {{"accountId", a}, {"threadId", note}},
         result({"accountId", "ok", "revision", "undoId"})},
        {"thread.remind",
         {{"accountId", a}, {"threadId", note}, {"at", kFar}, {"rule", "always"}},
         result({"accountId", "ok", "revision", "undoId"})},
        {"thread.cancelReminder",
         {{"accountId", a}, {"threadId", note}},
         result({"accountId", "ok", "revision", "undoId"}, {{"ok", true}})},
        {"thread.snooze",
         {{"accountId", a}, {"threadIds", {note}}, {"at", kFar}},
         result({"accountId", "failed", "revision", "succeeded", "unchanged", "undoId"},
                {{"succeeded", {note}}})},
        {"mail.undo",
         {{"accountId", a}, {"undoId", "999999"}},
         result({"accountId", "ok", "revision"}, {{"ok", false}})},

        // Labels, senders and pictures.
        {"label.query",
         {{"accountId", a}, {"query", ""}},
         result({"accountId", "labels", "revision"})},
        {"label.refresh", {{"accountId", a}}, result({"accountId", "labels", "revision"})},
        {"label.create",
         {{"accountId", a}, {"name", "Catalogue"}},
         result({"accountId", "label", "revision"}, {{"label", {{"name", "Catalogue"}}}})},
        {"label.rename",
         {{"accountId", a}, {"name", "Nothing here"}, {"newName", "B"}, {"labelIds", {"x"}}},
         refused(-32000, "There is no label named Nothing here.")},
        {"label.delete",
         {{"accountId", a}, {"name", "Nothing here"}, {"labelIds", {"x"}}},
         refused(-32000, "There is no label named Nothing here.")},
        {"label.setColor",
         {{"accountId", a}, {"labelId", "no-such-label"}, {"color", nullptr}},
         refused(-32000, "Unknown custom label.")},
        {"sender.block",
         {{"accountId", a}, {"kind", "address"}, {"value", "someone@example.org"}},
         result({"accountId", "revision", "undoId"})},
        {"sender.unblock",
         {{"accountId", a}, {"kind", "address"}, {"value", "someone@example.org"}},
         result({"accountId", "removed", "revision"}, {{"removed", true}})},
        {"images.addSender",
         {{"accountId", a}, {"sender", "someone@example.org"}},
         result({"accountId", "imageSenders", "revision"},
                {{"imageSenders", {"someone@example.org"}}})},
        {"images.removeSender",
         {{"accountId", a}, {"sender", "someone@example.org"}},
         result({"accountId", "imageSenders", "revision"}, {{"imageSenders", json::array()}})},

        // Utilities.
        {"thread.unsubscribe",
         {{"accountId", a}, {"threadId", note}, {"messageId", note_message}},
         result({"accountId", "message", "messageId", "revision", "status", "targets", "threadId",
                 "undoId"},
                {{"status", "fallback"}})},
        {"thread.print",
         {{"accountId", a}, {"threadId", note}},
         result({"accountId", "revision", "text"})},
        {"calendar.reply",
         {{"accountId", a},
          {"threadId", invite},
          {"messageId", invite_message},
          {"status", "ACCEPTED"},
          {"uid", "x"},
          {"sequence", 0},
          {"organizer", "a@b.c"}},
         result({"accountId", "ok", "revision"})},
        {"schedule.parse",
         {{"accountId", a}, {"text", "tomorrow 9am"}},
         result({"accountId", "at", "label", "revision"})},
        {"schedule.presets", {{"accountId", a}}, result({"accountId", "presets", "revision"})},
        {"context.recent",
         {{"accountId", a}, {"threadId", note}},
         result({"accountId", "correspondent", "revision", "rows"})},
        {"settings.preferences",
         {{"accountId", a}, {"preferences", prefs}},
         result({"accountId", "preferences", "revision"})},
        {"cache.set",
         {{"accountId", a}, {"range", "all"}, {"paused", false}},
         result({"accountId", "cacheSettings", "cacheStatus", "revision"})},
        {"cache.limit",
         {{"accountId", a}, {"bytes", 134'217'728}},
         result({"accountId", "cacheStatus", "revision"},
                {{"cacheStatus", {{"maxBytes", 134'217'728}}}})},
        {"notifications.ack",
         {{"accountId", a}, {"through", 0}},
         result({"accountId", "revision"})},
        {"operation.get",
         {{"accountId", a}, {"operationId", "no-such-operation"}},
         refused(
             -32004,
             "Mailbox operation is not available. Refresh state without replaying the change.")},

        // Splits.
        {"split.list", {{"accountId", a}}, result({"accountId", "revision", "splits"})},
        {"split.save",
         {{"accountId", a},
          {"split", {{"id", "cat"}, {"name", "Cat"}, {"query", "from:a"}, {"hideEmpty", false}}}},
         result({"accountId", "revision"}),
         [this] { EXPECT_TRUE(has(split_ids(), "custom:cat")) << split_ids(); }},
        {"split.setIcon",
         {{"accountId", a}, {"split", "custom:cat"}, {"icon", "star"}},
         result({"accountId", "revision"})},
        {"split.show",
         {{"accountId", a}, {"split", "Other"}, {"show", false}},
         result({"accountId", "revision"})},
        {"split.select", {{"accountId", a}, {"split", "All"}}, result({"accountId", "revision"})},
        {"split.reorder",
         {{"accountId", a}, {"order", {"All", "Other"}}},
         refused(-32000, "Your splits changed. Try again.")},
        {"split.defaultIcon",
         {{"accountId", a}, {"query", "has:invite"}},
         result({"accountId", "icon", "revision"}, {{"icon", "calendar"}})},
        {"split.suggestions",
         {{"accountId", a}},
         result({"accountId", "partial", "revision", "suggestions"})},
        {"split.dismissSuggestion",
         {{"accountId", a}, {"id", "news"}},
         result({"accountId", "revision"}),
         [this] { EXPECT_FALSE(has(suggestion_ids(), "news")) << suggestion_ids(); }},
        {"split.remove",
         {{"accountId", a}, {"id", "cat"}},
         result({"accountId", "revision"}),
         [this] { EXPECT_FALSE(has(split_ids(), "custom:cat")) << split_ids(); }},

        // Search.
        {"search.set",
         {{"accountId", a}, {"query", "studio"}, {"unreadOnly", false}},
         result({"accountId", "revision", "searchState"},
                {{"searchState", {{"query", "studio"}}}})},
        {"search.run",
         {{"accountId", a}, {"query", "keys"}},
         result({"accountId", "revision", "searchState"}, {{"searchState", {{"query", "keys"}}}})},
        {"search.more",
         {{"accountId", a}, {"sequence", nullptr}},
         result({"accountId", "revision", "searchState"}, {{"searchState", {{"query", "keys"}}}})},
        {"search.cancel",
         {{"accountId", a}, {"sequence", nullptr}},
         result({"accountId", "revision", "searchState"},
                {{"searchState", {{"query", ""}, {"status", "idle"}}}})},
        {"search.remember",
         {{"accountId", a}, {"query", "studio"}},
         result({"accountId", "revision"}),
         recent_searches_are({"studio"})},
        {"search.forgetRecent",
         {{"accountId", a}, {"query", "studio"}},
         result({"accountId", "revision"}),
         recent_searches_are(json::array())},
        {"search.remember",
         {{"accountId", a}, {"query", "kept"}},
         result({"accountId", "revision"}),
         recent_searches_are({"kept"})},
        {"search.clearRecent",
         {{"accountId", a}},
         result({"accountId", "revision"}),
         recent_searches_are(json::array())},
        {"search.people",
         {{"accountId", a}, {"query", "a"}},
         result({"accountId", "people", "revision"})},
        {"search.conversations",
         {{"accountId", a}, {"query", "studio"}},
         result({"accountId", "revision", "rows"})},

        // Drafts and delivery ("$draft" stands for the draft "draft.create" made, "$updatedAt"
        // for its version).
        {"draft.create",
         {{"accountId", a}},
         result({"accountId", "draft", "revision"}, {{"draft", {{"subject", ""}}}})},
        {"draft.get",
         {{"accountId", a}, {"draftId", "$draft"}},
         result({"accountId", "draft", "revision"}, {{"draft", {{"id", "$draft"}}}})},
        {"draft.resume",
         {{"accountId", a}, {"draftId", "no-such-draft"}},
         result({"accountId", "draft", "revision"}, {{"draft", nullptr}})},
        {"draft.save",
         {{"accountId", a}, {"draft", json::object()}, {"expectedUpdatedAt", 0}},
         refused(-32602, "Draft exceeds the 256 KiB limit or has invalid fields.")},
        {"draft.sync",
         {{"accountId", a}},
         result({"accountId", "error", "errorDetails", "revision"})},
        {"draft.attach",
         {{"accountId", a},
          {"draftId", "no-such-draft"},
          {"expectedUpdatedAt", 0},
          {"paths", json::array()}},
         refused(-32004, "Draft not found.")},
        {"draft.removeAttachment",
         {{"accountId", a},
          {"draftId", "no-such-draft"},
          {"expectedUpdatedAt", 0},
          {"attachmentId", "x"}},
         refused(-32004, "Draft not found.")},
        {"composer.suggest",
         {{"accountId", a}, {"value", "a"}, {"otherRecipients", json::array()}},
         result({"accountId", "contacts", "revision"})},
        {"identity.refresh",
         {{"accountId", a}},
         refused(-32003, "This account has no Gmail connection.")},
        {"delivery.queue",
         {{"accountId", a}, {"draftId", "no-such-draft"}, {"expectedUpdatedAt", 0}},
         refused(-32004, "Draft not found.")},
        {"delivery.schedule",
         {{"accountId", a}, {"draftId", "no-such-draft"}, {"expectedUpdatedAt", 0}, {"at", kFar}},
         refused(-32004, "Draft not found.")},
        {"delivery.cancel",
         {{"accountId", a}, {"draftId", "no-such-draft"}},
         refused(-32000, "This message is no longer scheduled. Check Sent and Drafts.")},
        {"delivery.undo",
         {{"accountId", a}, {"draftId", "$draft"}},
         result({"accountId", "draft", "revision"}, {{"draft", nullptr}})},
        {"draft.delete",
         {{"accountId", a}, {"draftId", "$draft"}, {"expectedUpdatedAt", "$updatedAt"}},
         result({"accountId", "revision"}),
         [&] {
             auto gone = call("draft.get", {{"accountId", a}, {"draftId", draft_id}});
             ASSERT_FALSE(gone.ok());
             EXPECT_EQ(gone.error().message, "Draft not found.");
         }},
        {"demo.nextDelivery",
         {{"accountId", a}, {"unconfirmed", true}},
         result({"accountId", "revision"})},

        // Attachments.
        {"attachment.download",
         {{"accountId", a},
          {"threadId", invite},
          {"messageId", invite_message},
          {"attachmentId", "demo-calendar-attachment"},
          {"purpose", "preview"}},
         result({"accountId", "path", "revision"})},
        {"attachment.thumbnail",
         {{"accountId", a},
          {"threadId", invite},
          {"messageId", invite_message},
          {"attachmentId", "no-such"}},
         refused(-32004, "Attachment not found.")},

        // Accounts: the sign-in methods answer as a demo engine does; the last rows move the
        // connection to the second account and back.
        {"cache.loadOlder",
         {{"accountId", a}},
         refused(-32003, "This account has no Gmail connection.")},
        {"account.connect",
         {{"accountId", a}},
         refused(-32003,
                 "Gmail connection is unavailable in isolated demo mode. Open the product "
                 "app to connect an account.")},
        {"account.reconnect",
         {{"accountId", a}},
         refused(-32003,
                 "Gmail connection is unavailable in isolated demo mode. Open the product "
                 "app to connect an account.")},
        {"account.connectCancel",
         {{"accountId", a}, {"operationId", "x"}},
         refused(-32003, "This sign-in is no longer open.")},
        {"account.connectCallback",
         {{"accountId", a}, {"operationId", "x"}, {"url", "http://127.0.0.1/?code=1"}},
         refused(-32003, "This sign-in is no longer open.")},
        {"account.vacation", {{"accountId", a}}, result({"accountId", "revision", "url"})},
        {"account.select",
         {{"accountId", "demo-2"}},
         result({"accountId", "revision"}, {{"accountId", "demo-2"}})},
        {"account.switch",
         {{"accountId", "demo-2"}, {"targetAccountId", a}},
         result({"accountId", "revision", "snapshot"}, {{"accountId", a}})},
        {"account.disconnect",
         {{"accountId", a}, {"targetAccountId", "demo-2"}},
         result({"accountId", "revision"})},
    };

    std::set<std::string> reached;
    for (const auto& route : routes) {
        json params = route.params;
        Answer answer = route.answer;
        if (params.contains("draftId") && params["draftId"] == "$draft")
            params["draftId"] = draft_id;
        if (params.contains("expectedUpdatedAt") && params["expectedUpdatedAt"] == "$updatedAt")
            params["expectedUpdatedAt"] = draft_updated_at;
        if (holds(answer.values, {{"draft", {{"id", "$draft"}}}}))
            answer.values["draft"]["id"] = draft_id;
        const auto got = call(route.method, params);
        EXPECT_EQ(mismatch(got, answer), "") << route.method << " " << params.dump();
        if (route.then)
            route.then();
        if (std::string(route.method) == "draft.create" && got.ok()) {
            draft_id = (*got)["draft"]["id"];
            draft_updated_at = (*got)["draft"]["updatedAt"];
        }
        reached.insert(route.method);
    }
    // The table covers the whole catalogue.
    for (const auto& row : parvex_rpc::rpc::kMethods)
        EXPECT_TRUE(reached.count(std::string(row.name))) << row.name << " has no row";
}

// Methods that answer alike in a demo engine, which has no Gmail connection: signed in, each
// answers its own way ("search.set" and "search.run" share their parameters and answer; only
// "search.run" asks Gmail).
struct SignedInRoutes : parvex_rpc::testing::GmailRpcFixture {
    std::size_t gmail_searches() {
        std::size_t n = 0;
        for (const auto& request : server.requests_to("users/me/threads"))
            n += request.param("q").has_value() ? 1 : 0;
        return n;
    }
};

TEST_F(SignedInRoutes, MethodsThatNeedGmailReachTheirOwnHandlers) {
    const std::string a(parvex_core::testing::kAccount);
    std::size_t searches = 0;
    const Route routes[] = {
        {"identity.refresh", {{"accountId", a}}, result({"accountId", "identities", "revision"})},
        {"cache.loadOlder", {{"accountId", a}}, result({"accountId", "cacheStatus", "revision"})},
        {"search.set",
         {{"accountId", a}, {"query", "invoice"}},
         result({"accountId", "revision", "searchState"}),
         [&] { EXPECT_EQ(gmail_searches(), searches); }},
        {"search.run",
         {{"accountId", a}, {"query", "invoice"}},
         result({"accountId", "revision", "searchState"}),
         [&] { EXPECT_GT(gmail_searches(), searches); }},
    };
    for (const auto& route : routes) {
        searches = gmail_searches();
        EXPECT_EQ(mismatch(call(route.method, route.params), route.answer), "") << route.method;
        if (route.then)
            route.then();
    }
}

}  // namespace catalogue_routes_test
