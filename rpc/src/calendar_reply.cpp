// "calendar.reply": answers an invitation stored in a message. The engine writes the iCalendar
// reply as a draft to the organiser with "reply.ics" attached and queues it like any send. The
// request fails as an error only for its parameters, its account and a conversation that cannot
// be loaded; every later failure answers `ok` false, and the ones the user can act on say why in
// a notice.
#include <parvex_core/sending/calendar.hpp>
#include <parvex_protocol/extras.hpp>
#include <parvex_protocol/reads.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "utility_handlers.hpp"

namespace parvex_rpc::rpc::utility {

namespace {

constexpr std::size_t kReplyUidChars = 262'144;
constexpr std::size_t kReplyTextChars = 1'024;

parvex_mime::calendar::InviteReply reply_answer(parvex_protocol::reader::InviteReply status) {
    using parvex_mime::calendar::InviteReply;
    switch (status) {
        case parvex_protocol::reader::InviteReply::Tentative:
            return InviteReply::Tentative;
        case parvex_protocol::reader::InviteReply::Declined:
            return InviteReply::Declined;
        case parvex_protocol::reader::InviteReply::Accepted:
            break;
    }
    return InviteReply::Accepted;
}

}  // namespace

Task<RpcResult<nlohmann::json>> calendar_reply(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::reads::CalendarReplyParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::pair<const std::string*, std::size_t> bounds[] = {
        {&p->uid, kReplyUidChars},
        {&p->organizer, kReplyTextChars},
        {&p->thread_id, kReplyTextChars},
        {&p->message_id, kReplyTextChars},
    };
    for (const auto& [text, limit] : bounds) {
        if (auto c = actions::checked(*text, limit, false); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
    }
    const std::string account = rpc.account_id();
    auto engine = rpc.engine_handle();
    auto ensuring = engine->ensure_thread_content(account, p->thread_id, true);
    auto ensured = co_await std::move(ensuring);
    if (!ensured.ok())
        co_return parvex_base::Err{RpcError::from(ensured.error())};

    parvex_core::calendar::InviteExpected shown{p->uid, p->organizer, p->sequence};
    auto queuing = parvex_core::calendar::queue_invite_reply(
        engine, account, p->thread_id, p->message_id, reply_answer(p->status), std::move(shown));
    auto queued = co_await std::move(queuing);
    if (!queued.ok() && queued.error().is<parvex_core::EngineError::UserFacing>())
        engine->tell(account, queued.error().message());
    co_return parvex_base::json::to_value(rpc.confirmed(queued.ok()));
}

}  // namespace parvex_rpc::rpc::utility
