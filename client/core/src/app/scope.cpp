#include "parvex_client/app/scope.hpp"

#include <cmath>
#include <limits>

#include "parvex_client/model/draft.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace parvex_client::app {

parvex_protocol::reads::SelectionIdsParams SnapshotScope::selection_ids(std::string account) const {
    parvex_protocol::reads::SelectionIdsParams p;
    p.account_id = std::move(account);
    p.folder = folder;
    p.split = split;
    p.query = query;
    p.unread_only = unread_only;
    p.starred_only = starred_only;
    p.attachments_only = attachments_only;
    p.include_drafts = true;
    return p;
}

std::uint64_t remaining_seconds(double deadline_ms, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto since = now.time_since_epoch();
    const double now_ms =
        since.count() < 0 ? 0.0
                          : static_cast<double>(duration_cast<nanoseconds>(since).count()) / 1e6;
    const double diff = deadline_ms - now_ms;
    if (!(diff > 0))  // also for NaN
        return 0;
    const double seconds = std::ceil(diff / 1000.0);
    if (seconds >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(seconds);
}

std::string_view draft_saved_status(const model::Draft& draft) {
    const auto blank = [](const std::string& s) { return rpc::trim_unicode(s).empty(); };
    if (blank(draft.to) && blank(draft.subject) && blank(draft.body))
        return "Empty draft · saved after typing";
    return "Saved";
}

}  // namespace parvex_client::app
