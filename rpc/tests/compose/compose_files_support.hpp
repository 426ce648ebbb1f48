// A demo engine (both demo accounts) behind the real WebSocket server, and a blocking client of
// one connection, for tests of the attachment and delivery methods as a client meets them. HOME
// points into the test's own folder, so saved downloads land there.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

#include <nlohmann/json.hpp>

#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/watch.hpp>
#include <parvex_core/demo/demo.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_store/awaitable.hpp>

#include "parvex_rpc/server.hpp"
#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::compose_testing {

namespace async = parvex_base::async;
namespace fs = std::filesystem;

inline const std::string kDemo{parvex_core::demo::kPrimaryAccount};
inline const std::string kDemo2{parvex_core::demo::kSecondAccount};

// One connection: requests go out one at a time; notifications between are skipped.
class WsClient {
  public:
    WsClient(std::uint16_t port, const std::string& token) : ws_(io_) {
        namespace beast = boost::beast;
        boost::asio::ip::tcp::resolver resolver(io_);
        boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws_.set_option(beast::websocket::stream_base::decorator(
            [token](beast::websocket::request_type& req) {
                req.set(beast::http::field::authorization, "Bearer " + token);
            }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/rpc");
        ws_.text(true);
    }
    ~WsClient() {
        boost::beast::error_code ec;
        ws_.close(boost::beast::websocket::close_code::normal, ec);
    }
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // The whole answer object of one request.
    nlohmann::json call(const std::string& method, const nlohmann::json& params) {
        const std::uint64_t id = ++next_id_;
        const nlohmann::json request{
            {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        ws_.write(boost::asio::buffer(request.dump()));
        for (;;) {
            buffer_.clear();
            ws_.read(buffer_);
            const auto data = buffer_.cdata();
            auto message = nlohmann::json::parse(
                std::string(static_cast<const char*>(data.data()), data.size()));
            if (message.contains("id") && message["id"] == id)
                return message;
        }
    }

  private:
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer buffer_;
    std::uint64_t next_id_ = 0;
};

template <typename T>
T run_task(async::Runtime& rt, async::Task<T> task) {
    return rt.spawn(std::move(task)).wait_blocking().value();
}

inline async::Task<void> compose_wait_for_stop(std::shared_ptr<async::Watch<bool>> stop) {
    auto seen = stop->get();
    while (!seen.value) {
        (void)co_await stop->changed(seen.version);
        seen = stop->get();
    }
}

struct ComposeServerFixture : ::testing::Test {
    fs::path root;
    async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<parvex_core::engine::Engine> engine;
    std::shared_ptr<rpc::Shared> shared;
    std::unique_ptr<server::Server> server;
    std::shared_ptr<async::Watch<bool>> stop = std::make_shared<async::Watch<bool>>(false);
    std::optional<async::JoinHandle<void>> running;
    std::unique_ptr<WsClient> client;
    std::optional<std::string> old_home;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "parvex-compose-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        if (const char* h = std::getenv("HOME"))
            old_home = h;
        ::setenv("HOME", home().c_str(), 1);
        parvex_core::engine::LaunchSettings launch;
        launch.data_dir = data_dir().string();
        launch.background = true;
        launch.second_demo_account = true;
        auto opened = run_task(rt, parvex_core::engine::Engine::open_for_launch(
                                       rt, launch, parvex_core::engine::EngineConfig::defaults()));
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        engine = std::move(opened).value();
        shared = std::make_shared<rpc::Shared>(std::string("test"), false, rpc::BrowserOpener{});
        auto bound = server::Server::bind(engine, shared, server::make_token());
        ASSERT_TRUE(bound.ok());
        server = std::move(bound).value();
        running.emplace(rt.spawn(server->run(compose_wait_for_stop(stop))));
        client = std::make_unique<WsClient>(server->port(), server->token());
    }

    void TearDown() override {
        client.reset();
        stop->set(true);
        if (running)
            (void)running->wait_blocking();
        server.reset();
        shared.reset();
        engine.reset();
        rt.shutdown();
        if (old_home)
            ::setenv("HOME", old_home->c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path home() const { return root / "home"; }
    fs::path data_dir() const { return root / "data"; }
    fs::path downloads() const { return home() / "Downloads" / "Parvex"; }

    nlohmann::json call(const std::string& method, const nlohmann::json& params) {
        return client->call(method, params);
    }
    static std::int64_t code(const nlohmann::json& answer) {
        return answer.contains("error") ? answer["error"]["code"].get<std::int64_t>() : 0;
    }
    static std::string message(const nlohmann::json& answer) {
        return answer.contains("error") ? answer["error"]["message"].get<std::string>()
                                        : std::string();
    }

    // A stored draft of the account, made through the engine as draft creation would.
    parvex_model::draft::Draft make_draft(const std::string& account, std::string to = "a@b.example",
                                          std::string body = "Hello") {
        parvex_core::engine::DraftInput input;
        input.to = std::move(to);
        input.subject = "Subject";
        input.body = std::move(body);
        auto made = run_task(rt, engine->insert_draft(account, input, true));
        EXPECT_TRUE(made.ok());
        return made.ok() ? *made : parvex_model::draft::Draft{};
    }
    std::optional<parvex_model::draft::Draft> stored_draft(const std::string& account,
                                                           const std::string& id) {
        auto read = run_task(rt, parvex_store::co_call(engine->store().draft(account, id)));
        EXPECT_TRUE(read.ok());
        return read.ok() ? *read : std::nullopt;
    }
    std::optional<parvex_model::operation::ScheduledSend> schedule_of(const std::string& account,
                                                                     const std::string& id) {
        auto read =
            run_task(rt, parvex_store::co_call(engine->store().draft_schedule(account, id)));
        EXPECT_TRUE(read.ok());
        return read.ok() ? *read : std::nullopt;
    }
};

}  // namespace parvex_rpc::compose_testing
