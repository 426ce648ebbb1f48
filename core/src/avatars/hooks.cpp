#include "parvex_core/avatars/hooks.hpp"

#include "parvex_core/avatars/worker.hpp"
#include "parvex_core/engine/engine.hpp"

namespace parvex_core::avatars {

engine::Task<void> AvatarHooks::schedule_avatars(std::shared_ptr<engine::Engine> engine,
                                                 std::shared_ptr<engine::Session> session) {
    auto scheduling = avatars::schedule_avatars(std::move(engine), session->account_id);
    (void)co_await std::move(scheduling);
}

}  // namespace parvex_core::avatars
