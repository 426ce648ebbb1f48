#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"

namespace parvex_tools::gmail_double::testing {
namespace {

using nlohmann::json;

std::string decode(const json& data) {
    return mime::base64_decode(data.get<std::string>()).value_or("<undecodable>");
}

std::vector<std::string> header_names(const json& payload) {
    std::vector<std::string> names;
    for (const auto& h : payload["headers"])
        names.push_back(h["name"]);
    return names;
}

// The seed holds four messages; newest first they are: the café note (thread C), the report
// with an attachment (thread R), the reply and the lunch question (both in thread L).
class GmailDoubleMailbox : public DoubleTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoubleTest::SetUp());
        ids = server->message_ids();
        ASSERT_EQ(ids.size(), 4u);
        cafe = ids[0];
        report = ids[1];
        reply = ids[2];
        lunch = ids[3];
        thread_c = *server->thread_of(cafe);
        thread_r = *server->thread_of(report);
        thread_l = *server->thread_of(lunch);
    }

    std::vector<std::string> listed_threads(const std::string& query) {
        auto res = client->get(api("threads?" + query));
        EXPECT_EQ(res.status, 200) << res.body;
        std::vector<std::string> out;
        for (const auto& t : res.json().value("threads", json::array()))
            out.push_back(t["id"]);
        return out;
    }

    std::vector<std::string> ids;
    std::string cafe, report, reply, lunch, thread_c, thread_r, thread_l;
};

TEST_F(GmailDoubleMailbox, ProfileNeedsAValidAccessToken) {
    auto res = client->get(api("profile"));
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.json()["emailAddress"], "user@example.com");
    EXPECT_EQ(res.json()["historyId"], std::to_string(server->history_id()));
    EXPECT_EQ(res.json()["messagesTotal"], 4);
    EXPECT_EQ(res.json()["threadsTotal"], 3);

    for (const std::string& bearer : {std::string(), std::string("not-a-token")}) {
        client->set_bearer(bearer);
        auto refused = client->get(api("profile"));
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.json()["error"]["code"], 401);
        EXPECT_EQ(refused.json()["error"]["errors"][0]["reason"], "authError");
        EXPECT_NE(refused.header("www-authenticate").find("invalid_token"), std::string::npos);
    }
    // The address itself is accepted as the user id; another address is not.
    client->set_bearer(server->issue_tokens().access_token);
    EXPECT_EQ(client->get("/gmail/v1/users/user%40example.com/profile").status, 200);
    EXPECT_EQ(client->get("/gmail/v1/users/other%40example.com/profile").status, 403);
}

TEST_F(GmailDoubleMailbox, FullMessagesCarryGmailsPartTreeAndAttachmentIds) {
    auto res = client->get(api("messages/" + report));
    ASSERT_EQ(res.status, 200);
    json m = res.json();
    EXPECT_EQ(m["threadId"], thread_r);
    EXPECT_EQ(m["labelIds"], json::array({"INBOX", "UNREAD"}));
    EXPECT_EQ(m["internalDate"], "1797339600000");  // Tue, 15 Dec 2026 14:00:00 +0100
    EXPECT_EQ(m["snippet"], "The report is attached.");
    EXPECT_GT(m["sizeEstimate"].get<int>(), 500);
    EXPECT_FALSE(m["historyId"].get<std::string>().empty());

    const json& root = m["payload"];
    EXPECT_EQ(root["partId"], "");
    EXPECT_EQ(root["mimeType"], "multipart/mixed");
    EXPECT_EQ(root["filename"], "");
    EXPECT_EQ(header_names(root)[0], "From");
    EXPECT_EQ(root["body"], json({{"size", 0}}));
    const json& alt = root["parts"][0];
    EXPECT_EQ(alt["partId"], "0");
    EXPECT_EQ(alt["mimeType"], "multipart/alternative");
    EXPECT_EQ(alt["parts"][0]["partId"], "0.0");
    EXPECT_EQ(alt["parts"][0]["mimeType"], "text/plain");
    EXPECT_EQ(decode(alt["parts"][0]["body"]["data"]), "The report is attached.");
    EXPECT_EQ(alt["parts"][0]["body"]["size"], 23);
    EXPECT_EQ(alt["parts"][1]["partId"], "0.1");
    EXPECT_EQ(decode(alt["parts"][1]["body"]["data"]), "<p>The report is <b>attached</b>.</p>");

    const json& pdf = root["parts"][1];
    EXPECT_EQ(pdf["partId"], "1");
    EXPECT_EQ(pdf["filename"], "report.pdf");
    EXPECT_FALSE(pdf["body"].contains("data"));
    std::string attachment_id = pdf["body"]["attachmentId"];
    auto att = client->get(api("messages/" + report + "/attachments/" + attachment_id));
    ASSERT_EQ(att.status, 200);
    std::string bytes = decode(att.json()["data"]);
    EXPECT_TRUE(bytes.starts_with("%PDF-1.4"));
    EXPECT_EQ(att.json()["size"], bytes.size());
    EXPECT_EQ(pdf["body"]["size"], bytes.size());

    EXPECT_EQ(client->get(api("messages/" + report + "/attachments/nope")).status, 400);
    EXPECT_EQ(client->get(api("messages/nope/attachments/" + attachment_id)).status, 404);
}

TEST_F(GmailDoubleMailbox, RepliesJoinTheThreadTheyReferenceOldestFirst) {
    EXPECT_EQ(*server->thread_of(reply), thread_l);
    auto res = client->get(api("threads/" + thread_l));
    ASSERT_EQ(res.status, 200);
    ASSERT_EQ(res.json()["messages"].size(), 2u);
    EXPECT_EQ(res.json()["messages"][0]["id"], lunch);
    EXPECT_EQ(res.json()["messages"][1]["id"], reply);
    EXPECT_EQ(res.json()["id"], thread_l);
    EXPECT_EQ(client->get(api("threads/unknown")).json()["error"]["code"], 404);
}

TEST_F(GmailDoubleMailbox, ThreadListingAnswersTheQueryFormsTheEngineUses) {
    ASSERT_TRUE(server->modify_message(cafe, {"SPAM"}, {"INBOX"}).ok());
    struct Case {
        std::string query;
        std::vector<std::string> threads;
    };
    const std::vector<Case> cases = {
        {"q=in%3Ainbox&includeSpamTrash=false", {thread_r, thread_l}},
        {"q=" + encode("-in:spam -in:trash"), {thread_r, thread_l}},
        {"", {thread_r, thread_l}},
        {"includeSpamTrash=true", {thread_c, thread_r, thread_l}},
        {"q=" + encode("in:spam"), {thread_c}},
        {"q=" + encode("after:1797292800 -in:spam -in:trash"), {thread_r}},
        {"q=" + encode("after:1797292800") + "&includeSpamTrash=true", {thread_c, thread_r}},
        {"q=" + encode("from:\"bob@example.org\""), {thread_r}},
        {"q=" + encode("from:\"Alice Example\""), {thread_l}},
        {"q=" + encode("LUNCH friday"), {thread_l}},
        {"q=" + encode("-lunch"), {thread_r}},
        {"q=" + encode("has:attachment"), {thread_r}},
        {"q=" + encode("nothing-matches-this"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed_threads(c.query), c.threads) << c.query;
    }
    auto listed = client->get(api("threads?q=in%3Ainbox")).json();
    EXPECT_EQ(listed["threads"][0]["snippet"], "The report is attached.");
    EXPECT_FALSE(listed["threads"][0]["historyId"].get<std::string>().empty());
    EXPECT_EQ(listed["resultSizeEstimate"], 2);
}

TEST_F(GmailDoubleMailbox, ListingsPageWithTokens) {
    std::vector<std::string> seen;
    std::string token;
    int pages = 0;
    do {
        auto page = client
                        ->get(api("threads?maxResults=1&includeSpamTrash=true" +
                                  (token.empty() ? "" : "&pageToken=" + token)))
                        .json();
        ++pages;
        for (const auto& t : page["threads"])
            seen.push_back(t["id"]);
        token = page.value("nextPageToken", "");
    } while (!token.empty() && pages < 10);
    EXPECT_EQ(seen, (std::vector<std::string>{thread_c, thread_r, thread_l}));
    EXPECT_EQ(pages, 3);

    auto messages = client->get(api("messages?maxResults=3")).json();
    ASSERT_EQ(messages["messages"].size(), 3u);
    EXPECT_EQ(messages["messages"][0], json({{"id", cafe}, {"threadId", thread_c}}));
    auto last = client
                    ->get(api("messages?maxResults=3&pageToken=" +
                              messages["nextPageToken"].get<std::string>()))
                    .json();
    EXPECT_EQ(last["messages"], json::array({{{"id", lunch}, {"threadId", thread_l}}}));
    EXPECT_FALSE(last.contains("nextPageToken"));
    EXPECT_EQ(client->get(api("threads?pageToken=garbage")).status, 400);
}

TEST_F(GmailDoubleMailbox, MetadataMinimalAndRawFormats) {
    auto meta = client
                    ->get(api("threads/" + thread_l +
                              "?format=metadata&metadataHeaders=Subject&metadataHeaders=from"))
                    .json();
    for (const auto& m : meta["messages"]) {
        EXPECT_EQ(header_names(m["payload"]), (std::vector<std::string>{"From", "Subject"}));
        EXPECT_FALSE(m["payload"].contains("parts"));
        EXPECT_FALSE(m["payload"].contains("body"));
        EXPECT_TRUE(m.contains("labelIds"));
    }
    auto all_headers = client->get(api("messages/" + lunch + "?format=metadata")).json();
    EXPECT_EQ(all_headers["payload"]["headers"].size(), 7u);

    auto minimal = client->get(api("messages/" + lunch + "?format=minimal")).json();
    EXPECT_FALSE(minimal.contains("payload"));
    EXPECT_EQ(minimal["threadId"], thread_l);

    auto raw = client->get(api("messages/" + lunch + "?format=raw")).json();
    EXPECT_TRUE(decode(raw["raw"]).starts_with("From: Alice Example <alice@example.com>\r\n"));
    EXPECT_EQ(client->get(api("messages/" + lunch + "?format=bogus")).status, 400);
}

TEST(GmailDoubleBodies, LongTextBodiesAreServedBehindAttachmentIds) {
    Options options;
    options.inline_body_limit = 10;
    Server server(options);
    ASSERT_TRUE(server.start().ok());
    auto id =
        server.add_message({"From: a@example.com\r\nSubject: long\r\n\r\nmore than ten bytes"});
    ASSERT_TRUE(id.ok());
    HttpClient client(server.port());
    client.set_bearer(server.issue_tokens().access_token);
    auto m = client.get(api("messages/" + *id)).json();
    const json& body = m["payload"]["body"];
    EXPECT_FALSE(body.contains("data"));
    EXPECT_EQ(body["size"], 19);
    auto att = client.get(
        api("messages/" + *id + "/attachments/" + body["attachmentId"].get<std::string>()));
    EXPECT_EQ(decode(att.json()["data"]), "more than ten bytes");
}

TEST_F(GmailDoubleMailbox, EightBitHeadersAreServedAsUtf8) {
    auto id = server->add_message({"From: Ren\xE9 <r@example.com>\r\nSubject: caf\xE9\r\n\r\nx"});
    ASSERT_TRUE(id.ok());
    auto res = client->get(api("messages/" + *id));
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.json()["payload"]["headers"][1]["value"], "caf\xEF\xBF\xBD");
}

TEST_F(GmailDoubleMailbox, LabelsCreatePatchAndDelete) {
    auto list = client->get(api("labels")).json();
    int system = 0;
    for (const auto& l : list["labels"])
        system += l["type"] == "system";
    EXPECT_GE(system, 8);
    for (const char* id :
         {"INBOX", "UNREAD", "STARRED", "IMPORTANT", "SENT", "DRAFT", "SPAM", "TRASH"}) {
        EXPECT_TRUE(std::any_of(list["labels"].begin(), list["labels"].end(), [&](const json& l) {
            return l["id"] == id;
        })) << id;
    }

    json color = {{"backgroundColor", "#16a765"}, {"textColor", "#ffffff"}};
    auto created = client->post(api("labels"), {{"color", color},
                                                {"labelListVisibility", "labelShow"},
                                                {"messageListVisibility", "show"},
                                                {"name", "Work"}});
    ASSERT_EQ(created.status, 200);
    std::string work = created.json()["id"];
    EXPECT_EQ(created.json()["type"], "user");
    EXPECT_EQ(created.json()["color"], color);

    for (const char* name : {"work", "WORK", "inbox"}) {
        auto dup = client->post(api("labels"), {{"name", name}});
        EXPECT_EQ(dup.status, 409) << name;
        EXPECT_EQ(dup.json()["error"]["code"], 409);
    }
    EXPECT_EQ(client->post(api("labels"), {{"name", ""}}).status, 400);
    EXPECT_EQ(client->post(api("labels"), {{"name", "Typed"}, {"messageListVisibility", 5}}).status,
              400);
    EXPECT_EQ(client->request("POST", api("labels"), nullptr).status, 400);

    json new_color = {{"backgroundColor", "#000000"}, {"textColor", "#fad165"}};
    auto patched = client->request("PATCH", api("labels/" + work), {{"name", "Projects"}});
    EXPECT_EQ(patched.json()["name"], "Projects");
    EXPECT_EQ(patched.json()["color"], color);
    patched = client->request("PATCH", api("labels/" + work), {{"color", new_color}});
    EXPECT_EQ(patched.json()["color"], new_color);
    auto other = client->post(api("labels"), {{"name", "Other"}}).json()["id"];
    EXPECT_EQ(
        client->request("PATCH", api("labels/" + other.get<std::string>()), {{"name", "projects"}})
            .status,
        409);
    EXPECT_EQ(client->request("PATCH", api("labels/INBOX"), {{"name", "Mine"}}).status, 400);

    ASSERT_TRUE(server->modify_message(lunch, {work}, {}).ok());
    auto got = client->get(api("labels/" + work)).json();
    EXPECT_EQ(got["messagesTotal"], 1);
    EXPECT_EQ(got["messagesUnread"], 1);
    std::uint64_t before = server->history_id();
    auto deleted = client->request("DELETE", api("labels/" + work), nullptr);
    EXPECT_EQ(deleted.status, 204);
    EXPECT_TRUE(deleted.body.empty());
    EXPECT_EQ(server->labels_of(lunch), (std::vector<std::string>{"INBOX", "UNREAD"}));
    auto history =
        client->get(api("history?startHistoryId=" + std::to_string(before))).json()["history"];
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["labelsRemoved"][0]["labelIds"], json::array({work}));
    EXPECT_EQ(client->get(api("labels/" + work)).status, 404);
    EXPECT_FALSE(server->label_id("projects").has_value());
}

TEST_F(GmailDoubleMailbox, ModifyMessagesThreadsAndBatches) {
    auto res = client->post(api("messages/" + lunch + "/modify"),
                            {{"addLabelIds", {"STARRED"}}, {"removeLabelIds", {"UNREAD"}}});
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.json()["labelIds"], json::array({"INBOX", "STARRED"}));
    EXPECT_EQ(server->labels_of(lunch), (std::vector<std::string>{"INBOX", "STARRED"}));

    auto bad = client->post(api("messages/" + lunch + "/modify"),
                            {{"addLabelIds", {"Label_404"}}, {"removeLabelIds", json::array()}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.json()["error"]["message"], "Invalid label: Label_404");
    EXPECT_EQ(client->post(api("messages/nope/modify"), {{"addLabelIds", {"STARRED"}}}).status,
              404);

    auto thread = client->post(api("threads/" + thread_l + "/modify"),
                               {{"addLabelIds", json::array()}, {"removeLabelIds", {"INBOX"}}});
    ASSERT_EQ(thread.status, 200);
    EXPECT_EQ(thread.json()["messages"].size(), 2u);
    for (const auto& id : {lunch, reply}) {
        auto labels = server->labels_of(id);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "INBOX"), 0) << id;
    }
    // A refused thread change leaves every message as it was.
    EXPECT_EQ(client
                  ->post(api("threads/" + thread_r + "/modify"),
                         {{"addLabelIds", {"STARRED", "Label_404"}}})
                  .status,
              400);
    EXPECT_EQ(server->labels_of(report), (std::vector<std::string>{"INBOX", "UNREAD"}));

    auto batch = client->post(
        api("messages/batchModify"),
        {{"ids", ids}, {"addLabelIds", {"IMPORTANT"}}, {"removeLabelIds", json::array()}});
    EXPECT_EQ(batch.status, 204);
    EXPECT_TRUE(batch.body.empty());
    for (const auto& id : ids) {
        auto labels = server->labels_of(id);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "IMPORTANT"), 1) << id;
    }
    std::vector<std::string> many(1000, "0000000000000000");
    EXPECT_EQ(
        client->post(api("messages/batchModify"), {{"ids", many}, {"addLabelIds", {"STARRED"}}})
            .status,
        204);
    many.push_back("0000000000000001");
    EXPECT_EQ(
        client->post(api("messages/batchModify"), {{"ids", many}, {"addLabelIds", {"STARRED"}}})
            .status,
        400);
}

TEST_F(GmailDoubleMailbox, HistoryRecordsEveryChangeInPagesOf100) {
    const std::uint64_t start = server->history_id();
    auto id = server->add_message({raw_message("From: x@example.com\r\nSubject: new\r\n", "hi")});
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(server->modify_message(*id, {"STARRED"}, {}).ok());
    ASSERT_TRUE(server->modify_message(*id, {}, {"STARRED", "UNREAD"}).ok());
    ASSERT_TRUE(server->modify_message(*id, {"INBOX"}, {}).ok());  // no change, no record
    ASSERT_TRUE(server->delete_message(*id).ok());
    EXPECT_EQ(server->history_id(), start + 4);

    auto page = client->get(api("history?startHistoryId=" + std::to_string(start))).json();
    EXPECT_EQ(page["historyId"], std::to_string(start + 4));
    ASSERT_EQ(page["history"].size(), 4u);
    const char* kinds[] = {"messagesAdded", "labelsAdded", "labelsRemoved", "messagesDeleted"};
    for (int i = 0; i < 4; ++i) {
        const json& r = page["history"][i];
        EXPECT_EQ(r["id"], std::to_string(start + 1 + i));
        ASSERT_TRUE(r.contains(kinds[i])) << r.dump();
        EXPECT_EQ(r[kinds[i]][0]["message"]["id"], *id);
        EXPECT_EQ(r[kinds[i]][0]["message"]["threadId"], *id);
        EXPECT_EQ(r["messages"][0]["id"], *id);
    }
    EXPECT_EQ(page["history"][1]["labelsAdded"][0]["labelIds"], json::array({"STARRED"}));
    EXPECT_EQ(page["history"][2]["labelsRemoved"][0]["labelIds"],
              json::array({"STARRED", "UNREAD"}));
    EXPECT_FALSE(page.contains("nextPageToken"));

    // A caught-up cursor gets no records and the current history id.
    auto empty = client->get(api("history?startHistoryId=" + std::to_string(start + 4))).json();
    EXPECT_FALSE(empty.contains("history"));
    EXPECT_EQ(empty["historyId"], std::to_string(start + 4));

    const std::uint64_t mark = server->history_id();
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(
            server
                ->modify_message(
                    lunch, i % 2 ? std::vector<std::string>{} : std::vector<std::string>{"STARRED"},
                    i % 2 ? std::vector<std::string>{"STARRED"} : std::vector<std::string>{})
                .ok());
    }
    std::string query = "history?startHistoryId=" + std::to_string(mark) + "&maxResults=100";
    auto first = client->get(api(query)).json();
    EXPECT_EQ(first["history"].size(), 100u);
    ASSERT_TRUE(first.contains("nextPageToken"));
    auto second =
        client->get(api(query + "&pageToken=" + first["nextPageToken"].get<std::string>())).json();
    EXPECT_EQ(second["history"].size(), 50u);
    EXPECT_EQ(second["history"][49]["id"], std::to_string(mark + 150));
    EXPECT_FALSE(second.contains("nextPageToken"));
    // Without maxResults the page size is 100 as well.
    EXPECT_EQ(
        client->get(api("history?startHistoryId=" + std::to_string(mark))).json()["history"].size(),
        100u);
}

TEST_F(GmailDoubleMailbox, ExpiredOrMissingHistoryIsRefused) {
    const std::uint64_t now = server->history_id();
    server->set_history_expiry(now);
    auto expired = client->get(api("history?startHistoryId=" + std::to_string(now - 1)));
    EXPECT_EQ(expired.status, 404);
    EXPECT_EQ(expired.json()["error"]["errors"][0]["reason"], "notFound");
    EXPECT_EQ(client->get(api("history?startHistoryId=" + std::to_string(now))).status, 200);
    EXPECT_EQ(client->get(api("history")).status, 400);
    EXPECT_EQ(client->get(api("history?startHistoryId=abc")).status, 400);
}

std::string draft_raw(const std::string& subject, const std::string& to = "alice@example.com") {
    return b64url(raw_message("From: user@example.com\r\nTo: " + to + "\r\nSubject: " + subject +
                                  "\r\nX-Parvex-Draft-ID: local-1\r\n",
                              "draft text " + subject));
}

TEST_F(GmailDoubleMailbox, DraftsLifecycle) {
    auto created = client->post(api("drafts"),
                                {{"message", {{"raw", draft_raw("v1")}, {"threadId", thread_l}}}});
    ASSERT_EQ(created.status, 200) << created.body;
    std::string draft = created.json()["id"];
    std::string first_message = created.json()["message"]["id"];
    EXPECT_EQ(created.json()["message"]["threadId"], thread_l);
    EXPECT_EQ(created.json()["message"]["labelIds"], json::array({"DRAFT"}));
    // Gmail shows drafts inside their conversation.
    EXPECT_EQ(client->get(api("threads/" + thread_l)).json()["messages"].size(), 3u);

    auto listed = client->get(api("drafts?maxResults=100")).json();
    EXPECT_EQ(listed["drafts"],
              json::array(
                  {{{"id", draft}, {"message", {{"id", first_message}, {"threadId", thread_l}}}}}));

    auto got = client->get(api("drafts/" + draft + "?format=full")).json();
    EXPECT_EQ(got["message"]["id"], first_message);
    EXPECT_EQ(decode(got["message"]["payload"]["body"]["data"]), "draft text v1");

    const std::uint64_t before_update = server->history_id();
    auto updated = client->request("PUT", api("drafts/" + draft),
                                   {{"id", draft}, {"message", {{"raw", draft_raw("v2")}}}});
    ASSERT_EQ(updated.status, 200);
    EXPECT_EQ(updated.json()["id"], draft);
    std::string second_message = updated.json()["message"]["id"];
    EXPECT_NE(second_message, first_message);
    EXPECT_EQ(updated.json()["message"]["threadId"], thread_l);
    EXPECT_FALSE(server->message(first_message).has_value());
    auto history =
        client->get(api("history?startHistoryId=" + std::to_string(before_update))).json();
    ASSERT_EQ(history["history"].size(), 2u);
    EXPECT_TRUE(history["history"][0].contains("messagesAdded"));
    EXPECT_TRUE(history["history"][1].contains("messagesDeleted"));

    auto sent = client->post(api("drafts/send"), {{"id", draft}});
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.json()["id"], second_message);
    EXPECT_EQ(sent.json()["threadId"], thread_l);
    EXPECT_EQ(sent.json()["labelIds"], json::array({"SENT"}));
    EXPECT_TRUE(server->draft_ids().empty());
    EXPECT_EQ(client->get(api("drafts/" + draft)).status, 404);
    EXPECT_EQ(client->post(api("drafts/send"), {{"id", draft}}).status, 404);

    auto doomed = client->post(api("drafts"), {{"message", {{"raw", draft_raw("gone")}}}}).json();
    auto deleted =
        client->request("DELETE", api("drafts/" + doomed["id"].get<std::string>()), nullptr);
    EXPECT_EQ(deleted.status, 204);
    EXPECT_TRUE(server->draft_ids().empty());
    EXPECT_FALSE(server->message(doomed["message"]["id"]).has_value());

    // A draft without recipients stays a draft when sending is refused.
    auto lonely = client->post(api("drafts"), {{"message", {{"raw", draft_raw("x", "")}}}}).json();
    EXPECT_EQ(client->post(api("drafts/send"), {{"id", lonely["id"]}}).status, 400);
    EXPECT_EQ(server->draft_ids().size(), 1u);
    EXPECT_EQ(client->post(api("drafts"), {{"message", {{"raw", "%%%"}}}}).status, 400);
}

TEST_F(GmailDoubleMailbox, MessagesSendKeepsHeadersJoinsTheThreadAndAddsSent) {
    std::string raw = raw_message(
        "From: User <user@example.com>\r\nTo: bob@example.org\r\nSubject: Re: Quarterly report\r\n"
        "In-Reply-To: <report-7@example.org>\r\nX-Submission-Token: tok-1\r\n",
        "Thanks!");
    auto sent = client->post(api("messages/send"), {{"raw", b64url(raw)}, {"threadId", thread_r}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    std::string id = sent.json()["id"];
    EXPECT_EQ(sent.json()["threadId"], thread_r);
    EXPECT_EQ(sent.json()["labelIds"], json::array({"SENT"}));

    auto meta = client
                    ->get(api("messages/" + id +
                              "?format=metadata&metadataHeaders=X-Submission-Token"
                              "&metadataHeaders=To&metadataHeaders=Cc&metadataHeaders=Bcc"))
                    .json();
    EXPECT_EQ(meta["payload"]["headers"],
              json::array({{{"name", "To"}, {"value", "bob@example.org"}},
                           {{"name", "X-Submission-Token"}, {"value", "tok-1"}}}));
    auto full = *server->message(id);
    auto names = header_names(full["payload"]);
    EXPECT_EQ(names.front(), "Message-ID");  // added, as Gmail does

    auto listed = client->get(api("messages?labelIds=SENT&maxResults=10")).json();
    EXPECT_EQ(listed["messages"], json::array({{{"id", id}, {"threadId", thread_r}}}));

    struct Refusal {
        json body;
        int status;
    };
    for (const auto& r : std::vector<Refusal>{
             {{{"raw", b64url(raw_message("From: user@example.com\r\nSubject: x\r\n", "x"))}}, 400},
             {{{"raw", "***"}}, 400},
             {json::object(), 400},
             {{{"raw", b64url(raw)}, {"threadId", "no-such-thread"}}, 404}}) {
        EXPECT_EQ(client->post(api("messages/send"), r.body).status, r.status) << r.body.dump();
    }
}

TEST_F(GmailDoubleMailbox, SendAsIdentities) {
    auto res = client->get(api("settings/sendAs")).json();
    ASSERT_EQ(res["sendAs"].size(), 1u);
    EXPECT_EQ(res["sendAs"][0]["sendAsEmail"], "user@example.com");
    EXPECT_EQ(res["sendAs"][0]["isPrimary"], true);
    json entries =
        json::array({{{"sendAsEmail", "alias@example.com"}, {"verificationStatus", "pending"}}});
    server->set_send_as(entries);
    EXPECT_EQ(client->get(api("settings/sendAs")).json()["sendAs"], entries);
}

TEST(GmailDoubleSeed, JsonSeedsNameLabelsThreadsAndDates) {
    Server server;
    json seed = {{"labels",
                  {{{"name", "Work"},
                    {"color", {{"backgroundColor", "#111111"}, {"textColor", "#ffffff"}}}}}},
                 {"messages",
                  {{{"file", "01-plain.eml"}, {"labelIds", {"INBOX", "Work"}}, {"threadId", "t-1"}},
                   {{"raw", "From: a@example.com\r\nSubject: two\r\n\r\nx"},
                    {"labelIds", {"SENT"}},
                    {"threadId", "t-1"},
                    {"internalDate", 1700000000000}}}},
                 {"historyExpiry", 5}};
    auto loaded = server.seed_json(seed, PARVEX_GMAIL_DOUBLE_TESTDATA);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(*loaded, 2u);
    auto work = server.label_id("work");
    ASSERT_TRUE(work.has_value());
    auto ids = server.message_ids();
    EXPECT_EQ(server.labels_of(ids[0]), (std::vector<std::string>{"INBOX", *work}));
    EXPECT_EQ(server.thread_ids(), std::vector<std::string>{"t-1"});
    EXPECT_EQ((*server.message(ids[1]))["internalDate"], "1700000000000");

    Server from_file;
    auto file = from_file.seed(std::string(PARVEX_GMAIL_DOUBLE_TESTDATA) + "/seed.json");
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(*file, 4u);
    EXPECT_TRUE(from_file.label_id("Receipts").has_value());
    EXPECT_EQ(from_file.labels_of(from_file.message_ids().back()),
              (std::vector<std::string>{"INBOX", "UNREAD", "IMPORTANT"}));

    EXPECT_FALSE(server.seed_json({{"messages", {{{"raw", "no headers"}}}}}, ".").ok());
    EXPECT_FALSE(
        server.seed_json({{"labels", {{{"name", "L"}, {"color", {{"textColor", 1}}}}}}}, ".").ok());
    EXPECT_FALSE(server.seed_json({{"messages", {{{"file", "missing.eml"}}}}}, ".").ok());
    EXPECT_FALSE(
        server.seed_json({{"messages", {{{"raw", "S: x\r\n\r\n"}, {"labelIds", {"Nope"}}}}}}, ".")
            .ok());
}

}  // namespace
}  // namespace parvex_tools::gmail_double::testing
