// One read shared by the writer connection and the read connection: a writer job that must read
// many rows at the writer's state (nothing it waits behind may be missed) splits the positions
// of its list between its own connection and the read connection, which reads them in parallel.
#pragma once

#include <cstddef>
#include <functional>

#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store {

class Store;

namespace shared_read {

// Reads the positions [begin, end) of the caller's list on the connection given. Runs on two
// threads at once, for distinct positions; a part that failed on the read connection is run
// again on the writer's, so it must leave its positions as a later run may overwrite them.
using Part = std::function<StoreResult<void>(Connection& db, std::size_t begin, std::size_t end)>;

// Runs `part` over the positions [0, count) in slices of at most `slice` positions, from a
// writer job on `db`, the writer's connection. The read connection takes slices only while this
// call runs and the call waits for them, so nothing commits meanwhile: every slice reads the
// state the writer job sees. Inside a transaction (writes the read connection cannot see yet)
// every slice runs on `db`. The answer is the first failure on `db`, if any.
StoreResult<void> in_parallel(const Store& store, Connection& db, std::size_t count,
                              std::size_t slice, const Part& part);

}  // namespace shared_read
}  // namespace parvex_store
