// Starts a seeded double and a client that holds a valid access token.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "http_client.hpp"
#include "mime.hpp"
#include "parvex_tools/gmail_double/server.hpp"

namespace parvex_tools::gmail_double::testing {

inline std::string api(const std::string& path) {
    return "/gmail/v1/users/me/" + path;
}

inline std::string raw_message(const std::string& headers, const std::string& body) {
    return headers + "\r\n" + body;
}

inline std::string b64url(const std::string& bytes) {
    return mime::base64url_encode(bytes, false);
}

class DoubleTest : public ::testing::Test {
  protected:
    void start(Options options = {}, bool seed = true) {
        server = std::make_unique<Server>(options);
        if (seed) {
            auto seeded = server->seed(PARVEX_GMAIL_DOUBLE_TESTDATA);
            ASSERT_TRUE(seeded.ok()) << seeded.error().message;
        }
        auto started = server->start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        client = std::make_unique<HttpClient>(server->port());
        client->set_bearer(server->issue_tokens().access_token);
    }
    void SetUp() override { start(); }

    // The id of the first thread whose listing matches the query.
    std::string thread_matching(const std::string& q) {
        auto res = client->get(api("threads?q=" + encode(q)));
        auto body = res.json();
        if (!body.contains("threads"))
            return {};
        return body["threads"][0]["id"];
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<HttpClient> client;
};

}  // namespace parvex_tools::gmail_double::testing
