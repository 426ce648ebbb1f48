#include "parvex_store/shared_read.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "parvex_store/store.hpp"

namespace parvex_store::shared_read {
namespace {

// What the two connections share. The read connection's job may start after the writer's call
// has returned: it then finds the split closed and takes nothing.
struct SharedSplit {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t count = 0;
    std::size_t slice = 1;
    std::size_t next = 0;
    bool closed = false;
    std::size_t in_flight = 0;
    // Slices the read connection could not read, for the writer to read again.
    std::vector<std::size_t> failed;
    const Part* part = nullptr;

    // The next slice's start, or none once every slice is taken or the split closed.
    std::optional<std::size_t> take(bool by_reader) {
        std::lock_guard lock(mutex);
        if (next >= count || (by_reader && closed))
            return std::nullopt;
        const std::size_t begin = next;
        next = std::min(count, next + slice);
        if (by_reader)
            ++in_flight;
        return begin;
    }
};

void read_connection_share(SharedSplit& split, Connection& db) {
    while (auto begin = split.take(true)) {
        const std::size_t end = std::min(split.count, *begin + split.slice);
        const bool ok = (*split.part)(db, *begin, end).ok();
        std::lock_guard lock(split.mutex);
        if (!ok)
            split.failed.push_back(*begin);
        --split.in_flight;
        if (split.in_flight == 0)
            split.idle.notify_all();
    }
}

}  // namespace

StoreResult<void> in_parallel(const Store& store, Connection& db, std::size_t count,
                              std::size_t slice, const Part& part) {
    slice = std::max<std::size_t>(slice, 1);
    if (count <= slice || db.in_transaction())
        return count == 0 ? StoreResult<void>{} : part(db, 0, count);

    auto split = std::make_shared<SharedSplit>();
    split->count = count;
    split->slice = slice;
    split->part = &part;
    store.read(
        [split](Connection& reader) -> StoreResult<void> {
            read_connection_share(*split, reader);
            return {};
        },
        [](StoreResult<void>) {});

    StoreResult<void> out;
    while (auto begin = split->take(false)) {
        out = part(db, *begin, std::min(count, *begin + slice));
        if (!out.ok())
            break;
    }
    std::vector<std::size_t> failed;
    {
        std::unique_lock lock(split->mutex);
        split->closed = true;
        split->idle.wait(lock, [&] { return split->in_flight == 0; });
        split->part = nullptr;
        failed = std::move(split->failed);
    }
    if (!out.ok())
        return out;
    for (std::size_t begin : failed)
        PARVEX_TRY_VOID(part(db, begin, std::min(count, begin + slice)));
    return out;
}

}  // namespace parvex_store::shared_read
