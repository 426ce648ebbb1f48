#include "parvex_rpc/handle.hpp"

#include <variant>

#include <nlohmann/json.hpp>

#include <parvex_core/triage/recording.hpp>
#include <parvex_diagnostics/log.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/method_table.hpp"
#include "parvex_rpc/params.hpp"
#include "request_steps.hpp"

namespace parvex_rpc::rpc {

namespace {

constexpr parvex_diagnostics::Logger kHandleLog{"parvex_rpc::rpc"};

// True when arrays and objects nest kNestingLimit levels deep or deeper (outside strings).
bool handle_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth >= kNestingLimit)
                return true;
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        }
    }
    return false;
}

std::string handle_error_text(nlohmann::json id, const RpcError& error) {
    return params::compact_text(protocol::failure(std::move(id), error));
}

std::string handle_result_text(const nlohmann::json& id, const nlohmann::json& result) {
    if (params::is_prewritten(result)) {
        // The members in name order, as below, around the answer's own text.
        const auto text = params::prewritten_text(result);
        std::string out =
            "{\"id\":" + params::compact_text(id) + ",\"jsonrpc\":\"2.0\",\"result\":";
        out.reserve(out.size() + text.size() + 1);
        out += text;
        out += '}';
        return out;
    }
    parvex_base::json::TextWriter w(std::string{});
    w.begin_object();
    w.key("id");
    params::write_value(w, id);
    w.key("jsonrpc");
    w.string("2.0");
    w.key("result");
    params::write_value(w, result);
    w.end_object();
    return w.take();
}

RpcError handle_too_large() {
    return RpcError::user(std::string(protocol::kResponseTooLargeText), protocol::kTooLarge);
}

}  // namespace

void stamp_undoable(std::string_view method, nlohmann::json& result,
                    std::optional<std::uint64_t> undo_id, Shared& shared) {
    if (!result.is_object() || !is_undoable(method))
        return;
    result["undoId"] = undo_id ? nlohmann::json(std::to_string(*undo_id)) : nlohmann::json(nullptr);
    if (result.contains("revision"))
        result["revision"] = shared.bump();
}

std::variant<ParsedRequest, std::string> parse_request(std::string_view text) {
    // 1. One JSON value, only white space after it, nested less than 128 levels.
    nlohmann::json request = handle_too_deep(text)
                                 ? nlohmann::json(nlohmann::json::value_t::discarded)
                                 : nlohmann::json::parse(text, nullptr, false);
    if (request.is_discarded())
        return handle_error_text(nullptr, RpcError::user("Parse error.", protocol::kParseError));
    // 2. Batches are never run.
    if (request.is_array())
        return handle_error_text(nullptr, RpcError::user("Batch requests are not supported.",
                                                         protocol::kInvalidRequest));
    // 3. One request object.
    const auto invalid = [] {
        return handle_error_text(nullptr,
                                 RpcError::user("Invalid request.", protocol::kInvalidRequest));
    };
    if (!request.is_object())
        return invalid();
    auto method_it = request.find("method");
    if (method_it == request.end() || !method_it->is_string())
        return invalid();
    if (auto v = request.find("jsonrpc"); v != request.end() && !v->is_string() && !v->is_null())
        return invalid();
    ParsedRequest parsed;
    parsed.method = std::move(method_it->get_ref<std::string&>());
    if (auto it = request.find("id"); it != request.end())
        parsed.id = std::move(*it);
    if (auto it = request.find("params"); it != request.end())
        parsed.params = std::move(*it);
    return parsed;
}

Task<std::optional<std::string>> handle(MailRpc& rpc, std::string text) {
    auto parsed = parse_request(text);
    text = std::string();
    if (auto* answer = std::get_if<std::string>(&parsed))
        co_return std::move(*answer);
    auto running = run_request(rpc, std::move(std::get<ParsedRequest>(parsed)));
    co_return co_await std::move(running);
}

Task<std::optional<std::string>> run_request(MailRpc& rpc, ParsedRequest request) {
    const std::string method = std::move(request.method);
    nlohmann::json id = std::move(request.id);
    nlohmann::json params = std::move(request.params);

    // 4-6. Run the method in its own undo-recording scope.
    const std::string correlation = "rpc-" + std::to_string(rpc.shared().next_request());
    auto serving = rpc.serve_written(method, std::move(params));
    auto recording = parvex_core::actions::undo::recording_undo(std::move(serving));
    auto [outcome, undo] = co_await std::move(recording);

    // 7. Undoable answers carry the request's undo id and a raised revision.
    if (outcome.ok())
        stamp_undoable(method, *outcome, undo, rpc.shared());

    // 8. The answer limit, measured without building the text.
    bool refused_size = false;
    if (outcome.ok() && params::value_bytes(*outcome) > kResponseLimit) {
        const RpcError too_large = handle_too_large();
        kHandleLog.warn("rpc_response_too_large", {{"category", "rpc"},
                                                   {"method", method},
                                                   {"outcome", "failed"},
                                                   {"rpc_code", too_large.code},
                                                   {"error_kind", too_large.error_kind()},
                                                   {"correlation_id", correlation}});
        outcome = parvex_base::Err{too_large};
        refused_size = true;
    }

    // 9. Refused and failed requests are logged.
    if (!outcome.ok() && !refused_size) {
        const auto& e = outcome.error();
        if (e.user_facing) {
            kHandleLog.debug("rpc_request_rejected", {{"category", "rpc"},
                                                      {"method", method},
                                                      {"outcome", "rejected"},
                                                      {"rpc_code", e.code},
                                                      {"error_kind", e.error_kind()},
                                                      {"correlation_id", correlation}});
        } else {
            kHandleLog.warn("rpc_request_failed", {{"category", "rpc"},
                                                   {"method", method},
                                                   {"outcome", "failed"},
                                                   {"rpc_code", e.code},
                                                   {"error_kind", e.error_kind()},
                                                   {"correlation_id", correlation}});
        }
    }

    // 10. A notification gets nothing back.
    if (id.is_null())
        co_return std::nullopt;

    // 11-12. The answer text, itself within the limit.
    std::string answer =
        outcome.ok() ? handle_result_text(id, *outcome) : handle_error_text(id, outcome.error());
    if (answer.size() > kResponseLimit)
        answer = handle_error_text(std::move(id), handle_too_large());
    co_return answer;
}

}  // namespace parvex_rpc::rpc
