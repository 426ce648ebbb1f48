// `list.window` (one window of rows of a list view) and `selection.ids` (the conversations of a
// view from a start conversation to its end, with counts over them).
#include <parvex_protocol/changes.hpp>
#include <parvex_protocol/reads.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

constexpr std::uint64_t kSelectionLimit = 10'000;
constexpr std::uint64_t kSelectionBytes = 921'600;
constexpr std::uint64_t kWholeView = 1'000'000'000;

}  // namespace

Task<RpcResult<nlohmann::json>> list_window(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::reads::ListWindowParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const auto revision = rpc.shared().revision();
    auto shown_reading = rpc.shown_labels();
    auto shown = co_await std::move(shown_reading);
    if (!shown.ok())
        co_return parvex_base::Err{std::move(shown).error()};
    auto preferences_reading = rpc.read_preferences();
    auto preferences = co_await std::move(preferences_reading);
    if (!preferences.ok())
        co_return parvex_base::Err{std::move(preferences).error()};
    Filter filter{p->folder,      p->split,        p->query,
                  p->unread_only, p->starred_only, p->attachments_only};
    auto view = resolve_view(filter, *shown, *preferences);
    if (!view.ok())
        co_return parvex_base::Err{std::move(view).error()};
    if (view->folder == "Drafts" || view->folder == "Scheduled")
        co_return parvex_base::Err{RpcError::invalid()};
    auto offset = actions::within(p->offset, 0, 0, 100'000);
    auto limit = actions::within(p->limit, 50, 1, 50);
    if (!offset.ok() || !limit.ok())
        co_return parvex_base::Err{RpcError::invalid()};
    auto window_reading =
        read_window(rpc, *view, p->include_drafts.value_or(false),
                    static_cast<std::uint64_t>(*offset), static_cast<std::uint64_t>(*limit), true);
    auto window = co_await std::move(window_reading);
    if (!window.ok())
        co_return parvex_base::Err{std::move(window).error()};
    auto rows_building = rows(rpc, *window, search_text(*view));
    auto built = co_await std::move(rows_building);
    if (!built.ok())
        co_return parvex_base::Err{std::move(built).error()};
    parvex_protocol::replies::ListWindow out;
    out.account_id = rpc.account_id();
    out.revision = revision;
    out.offset = static_cast<std::uint64_t>(*offset);
    out.total = window->total;
    out.conversation_total = window->conversation_total;
    out.rows = std::move(built).value();
    co_return params::answer_value(out);
}

Task<RpcResult<nlohmann::json>> selection_ids(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.account_params<parvex_protocol::reads::SelectionIdsParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto labels_reading = rpc.read_labels();
    auto labels = co_await std::move(labels_reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    auto preferences_reading = rpc.read_preferences();
    auto preferences = co_await std::move(preferences_reading);
    if (!preferences.ok())
        co_return parvex_base::Err{std::move(preferences).error()};
    Filter filter{p->folder,      p->split,        p->query,
                  p->unread_only, p->starred_only, p->attachments_only};
    auto view = resolve_view(filter, *labels, *preferences);
    if (!view.ok())
        co_return parvex_base::Err{std::move(view).error()};
    if (p->from_id) {
        if (auto b = params::bounded(*p->from_id, 512); !b.ok())
            co_return parvex_base::Err{std::move(b).error()};
    }
    if (p->from_id && p->from_position)
        co_return parvex_base::Err{RpcError::invalid()};
    std::optional<std::int64_t> from_position;
    if (p->from_position) {
        auto within = actions::within(p->from_position, 0, 0, 100'000);
        if (!within.ok())
            co_return parvex_base::Err{std::move(within).error()};
        from_position = *within;
    }
    std::set<std::string> user_labels;
    for (const auto& l : *labels) {
        if (l.type == parvex_model::labels::LabelType::User)
            user_labels.insert(l.id);
    }

    // The whole view, in list order.
    const bool draft_view = view->folder == "Drafts" || view->folder == "Scheduled";
    WindowRead read;
    if (!draft_view) {
        auto reading = read_window(rpc, *view, p->include_drafts.value_or(false), 0, kWholeView);
        auto whole = co_await std::move(reading);
        if (!whole.ok())
            co_return parvex_base::Err{std::move(whole).error()};
        read = std::move(whole).value();
    }
    // Conversation rows with their row index (draft rows count as rows).
    std::vector<std::pair<std::size_t, std::uint64_t>> conversations;  // thread index, row
    for (std::size_t row = 0; row < read.entries.size(); ++row) {
        if (!read.entries[row].draft)
            conversations.emplace_back(read.entries[row].index, row);
    }
    std::optional<std::string> start_id = p->from_id;
    if (from_position) {
        const auto pos = static_cast<std::uint64_t>(*from_position);
        for (const auto& [index, row] : conversations) {
            if (row >= pos) {
                start_id = read.threads[index].id;
                break;
            }
        }
        if (!start_id) {
            const auto bound = std::min<std::uint64_t>(pos, read.entries.size());
            for (auto it = conversations.rbegin(); it != conversations.rend(); ++it) {
                if (it->second < bound) {
                    start_id = read.threads[it->first].id;
                    break;
                }
            }
        }
    }
    std::size_t start = 0;
    if (start_id) {
        auto it = std::find_if(conversations.begin(), conversations.end(), [&](const auto& c) {
            return read.threads[c.first].id == *start_id;
        });
        if (it == conversations.end())
            co_return parvex_base::Err{
                RpcError::user("Conversation not found.", protocol::kNotFound)};
        start = static_cast<std::size_t>(it - conversations.begin());
    }
    parvex_protocol::changes::SelectionIds out;
    out.total = conversations.size() - start;
    for (std::size_t i = start; i < conversations.size() && out.ids.size() < kSelectionLimit; ++i) {
        const auto& t = read.threads[conversations[i].first];
        out.ids.push_back(t.id);
        out.positions.push_back(conversations[i].second);
        if (t.has_label("UNREAD"))
            ++out.stats.unread;
        if (t.has_label("STARRED"))
            ++out.stats.starred;
        if (t.has_label("IMPORTANT"))
            ++out.stats.important;
        if (t.muted.value_or(false))
            ++out.stats.muted;
        const bool spam = std::any_of(t.messages.begin(), t.messages.end(), [&](const auto& m) {
            const auto& ls = m.effective_labels(t.labels);
            return std::find(ls.begin(), ls.end(), "SPAM") != ls.end();
        });
        if (spam)
            ++out.stats.spam;
        for (const auto& label : t.active_labels()) {
            if (user_labels.contains(label))
                ++out.stats.label_counts[label];
        }
    }
    out.truncated = out.total > out.ids.size();
    // The ids and positions must fit the size limit of a selection.
    const auto bytes =
        params::value_bytes(nlohmann::json{{"ids", out.ids}, {"positions", out.positions}});
    if (bytes > kSelectionBytes)
        co_return parvex_base::Err{RpcError::user(
            "Selection IDs exceed the request limit. Narrow the selection.", protocol::kTooLarge)};
    auto [account, revision] = rpc.stamped();
    out.account_id = std::move(account);
    out.revision = revision;
    co_return parvex_base::json::to_value(out);
}

}  // namespace parvex_rpc::rpc::queries
