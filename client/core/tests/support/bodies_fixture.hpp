// MailApp with the Inbox shown and conversations of hand-made messages (HTML or not, with or
// without their documents), whose bodies live on the fake body host.
#pragma once

#include "app_fixture.hpp"

namespace client_test {

struct Msg {
    std::string id;
    bool html = true;
    std::optional<std::string> document;  // a document already in the read
    bool remote = false;                  // read with remote images allowed
    std::string body = "Plain text.";
    std::string content_key;                                       // default: "<id>:1"
    std::vector<std::pair<std::string, std::string>> attachments;  // id, name
};

inline json message_json(const Msg& m) {
    json base = load("thread_read")["thread"]["messages"][1];
    base["id"] = m.id;
    base["hasHtml"] = m.html;
    base["contentKey"] = m.content_key.empty() ? m.id + ":1" : m.content_key;
    base["loadRemoteImages"] = m.remote;
    base["body"] = m.body;
    base["bodyTotal"] = m.body.size();
    base["attachments"] = json::array();
    for (const auto& [id, name] : m.attachments)
        base["attachments"].push_back(
            {{"id", id}, {"messageId", m.id}, {"name", name}, {"size", 10u}});
    base["attachmentTotal"] = m.attachments.size();
    if (m.document)
        base["document"] = *m.document;
    else
        base.erase("document");
    return base;
}

inline json thread_json(const std::string& thread_id, const std::vector<Msg>& messages,
                        bool has_earlier = false) {
    json t = load("thread_read");
    t["thread"]["id"] = thread_id;
    t["thread"]["messages"] = json::array();
    for (const auto& m : messages)
        t["thread"]["messages"].push_back(message_json(m));
    t["thread"].erase("bodyHydrated");
    t["hasEarlier"] = has_earlier;
    t["totalMessages"] = messages.size() + (has_earlier ? 10 : 0);
    if (!messages.empty())
        t["oldestMessageId"] = messages.front().id;
    t["revision"] = 10u;
    return t;
}

class BodiesFixture : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
    }
    // Opens a conversation and answers its read.
    void open(const std::string& thread_id, const std::vector<Msg>& messages,
              bool has_earlier = false) {
        app().show_thread_with(thread_id);
        respond_last("thread.read", thread_json(thread_id, messages, has_earlier));
        bodies.tasks_.run_due();
    }
    parvex_client::reader::BodyRef body(const std::string& key) {
        auto it = app().reader.bodies.find(key);
        return it == app().reader.bodies.end() ? nullptr : it->second;
    }
    // The page of a message's body is measured and painted.
    void ready(const std::string& key, double height = 400) {
        auto b = body(key);
        ASSERT_TRUE(b) << key;
        bodies.ready(b->native_id(), height);
        bodies.tasks_.run_due();
    }
    std::vector<Call> documents() const { return bridge.sent("thread.document"); }
    const Call* document_call(const std::string& message) const {
        const Call* found = nullptr;
        for (const auto& c : bridge.calls) {
            if (c.method == "thread.document" && c.params.value("messageId", "") == message)
                found = &c;
        }
        return found;
    }
    // Answers a message's latest document request with a document.
    void answer_document(const std::string& message, const std::string& document,
                         std::optional<bool> remote = std::nullopt) {
        const Call* call = document_call(message);
        ASSERT_NE(call, nullptr) << message;
        const auto* m = app().conversation.message(message);
        json a = {
            {"accountId", "demo"},
            {"threadId", call->params.value("threadId", "")},
            {"messageId", message},
            {"contentKey", m ? m->content_key : message + ":1"},
            {"document", document},
            {"loadRemoteImages", remote.value_or(call->params.value("loadRemoteImages", false))}};
        respond(call->id, a);
        bodies.tasks_.run_due();
    }
};

}  // namespace client_test
