#include "pump.hpp"

#include <variant>

namespace parvex_rpc::server {

parvex_base::async::Task<void> pump(
    std::shared_ptr<rpc::Shared> shared,
    parvex_base::async::Broadcast<parvex_core::engine::EngineEvent>::Receiver events) {
    using parvex_base::async::BroadcastGap;
    for (;;) {
        auto event = co_await events.recv();
        if (!event.ok()) {
            if (event.error().kind == BroadcastGap::Kind::closed)
                co_return;
            shared->bump();  // events were lost: clients read their state again
            continue;
        }
        if (const auto* notice = std::get_if<parvex_core::engine::Notice>(&*event))
            shared->record_notice(*notice);
        else if (const auto* mail = std::get_if<parvex_core::engine::NewMailEvent>(&*event))
            shared->announce(mail->mail);
        shared->bump();
    }
}

}  // namespace parvex_rpc::server
