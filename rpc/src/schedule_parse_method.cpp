// "schedule.parse": the time picker's typed time. The handler reads the clock once, writes
// nothing, and never fails on a phrase: it answers an instant with its label, the skipped-time
// explanation, or nothing.
#include <parvex_protocol/drafts.hpp>
#include <parvex_protocol/extras.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/schedule_parse.hpp"
#include "utility_handlers.hpp"

namespace parvex_rpc::rpc::utility {

Task<RpcResult<nlohmann::json>> schedule_parse(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::drafts::ScheduleParseParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto text = actions::checked(p->text, 512, true);
    if (!text.ok())
        co_return parvex_base::Err{std::move(text).error()};
    const auto local = parvex_mime::zone::local();
    const auto parsed = schedule::parse_schedule(*text, rpc.engine().now(), local);
    auto [account, revision] = rpc.stamped();
    co_return parvex_base::json::to_value(
        parvex_protocol::extras::ParsedTime{std::move(account), revision, parsed.at, parsed.label});
}

}  // namespace parvex_rpc::rpc::utility
