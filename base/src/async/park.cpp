#include "parvex_base/async/detail/park.hpp"

// clang-format off
#include "parvex_base/async/detail/asio_begin.hpp"
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "parvex_base/async/detail/asio_end.hpp"
// clang-format on

namespace parvex_base::async::detail {

namespace {

// Installed in the waiting coroutine's cancellation slot. It keeps the lot and the waiter alive,
// so a late signal (after a grant, or after the primitive's owner let go) is harmless.
struct CancelWait {
    std::shared_ptr<ParkingLot> lot;
    std::shared_ptr<Waiter> w;

    void operator()(boost::asio::cancellation_type /*type*/) const {
        std::lock_guard lock(lot->mu);
        if (!w->queued || !w->handler)
            return;
        lot->remove(*w);
        lot->on_cancelled();
        complete(*w, boost::asio::error::operation_aborted);
    }
};

}  // namespace

void complete(Waiter& w, boost::system::error_code ec) {
    boost::asio::post(w.ex,
                      [h = WakeHandler(std::move(*w.handler)), ec]() mutable { std::move(h)(ec); });
    w.handler.reset();
    w.ex = {};
}

void ParkingLot::enqueue(const std::shared_ptr<Waiter>& w) {
    w->pos = queue.insert(queue.end(), w);
    w->queued = true;
}

void ParkingLot::remove(Waiter& w) {
    if (!w.queued)
        return;
    w.queued = false;
    queue.erase(w.pos);  // may drop the list's reference; callers hold their own
}

void ParkingLot::grant(Waiter& w) {
    std::shared_ptr<Waiter> keep = w.queued ? *w.pos : nullptr;
    remove(w);
    w.granted = true;
    if (w.handler)
        complete(w, {});
}

bool ParkingLot::grant_front() {
    if (queue.empty())
        return false;
    std::shared_ptr<Waiter> front = queue.front();
    grant(*front);
    return true;
}

void ParkingLot::grant_all() {
    auto all = std::move(queue);
    queue.clear();
    for (auto& w : all) {
        w->queued = false;
        w->granted = true;
        if (w->handler)
            complete(*w, {});
    }
}

Parked park_locked(const std::shared_ptr<ParkingLot>& lot, std::uint64_t amount) {
    auto w = std::make_shared<Waiter>();
    w->amount = amount;
    lot->enqueue(w);
    return Parked(lot, std::move(w));
}

Parked& Parked::operator=(Parked&& other) noexcept {
    if (this != &other) {
        release();
        lot_ = std::move(other.lot_);
        w_ = std::move(other.w_);
    }
    return *this;
}

Parked::~Parked() {
    release();
}

void Parked::release() noexcept {
    if (!w_ || w_->consumed)
        return;
    std::lock_guard lock(lot_->mu);
    if (w_->queued) {
        lot_->remove(*w_);
        lot_->on_cancelled();
    } else if (w_->granted) {
        w_->consumed = true;
        lot_->on_abandoned(w_->amount);
    }
}

boost::asio::awaitable<void> wait_granted(Parked parked) {
    std::shared_ptr<ParkingLot> lot = parked.lot_;
    std::shared_ptr<Waiter> w = parked.w_;
    {
        std::lock_guard lock(lot->mu);
        if (w->granted) {
            w->consumed = true;
            co_return;
        }
    }
    // The initiation captures only references to this frame's locals (alive while it runs).
    // g++ 12 destroys a by-value capture of an initiation lambda twice under use_awaitable,
    // so owning captures (shared_ptr) there drop one reference too many.
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                         void(boost::system::error_code)>(
        [&lot, &w](auto handler) {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            boost::asio::any_io_executor ex = boost::asio::get_associated_executor(handler);
            std::lock_guard lock(lot->mu);
            w->ex = std::move(ex);
            w->handler.emplace(std::move(handler));
            if (!w->queued) {
                // Granted between the check above and the suspension.
                complete(*w, {});
                return;
            }
            if (slot.is_connected())
                slot.template emplace<CancelWait>(CancelWait{lot, w});
        },
        boost::asio::use_awaitable);
    w->consumed = true;
}

}  // namespace parvex_base::async::detail
