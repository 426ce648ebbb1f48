#include "parvex_core/triage/undo.hpp"

#include <algorithm>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include "parvex_base/async/detail/asio_begin.hpp"
#include "parvex_base/async/detail/asio_end.hpp"
#include "parvex_core/triage/recording.hpp"
#include "parvex_model/labels.hpp"

namespace parvex_core::actions::undo {

std::optional<UndoId> UndoTables::set(std::string_view account_id, std::optional<UndoEntry> entry) {
    std::lock_guard undos(undos_mu_);
    std::optional<UndoId> result;
    if (!entry) {
        if (auto it = undos_.find(account_id); it != undos_.end())
            undos_.erase(it);
    } else {
        const UndoId id = counter_.fetch_add(1);
        undos_.insert_or_assign(std::string(account_id), std::move(*entry));
        {
            std::lock_guard ids(ids_mu_);
            undo_ids_.insert_or_assign(std::string(account_id), id);
        }
        result = id;
    }
    record_in_scope(result);
    return result;
}

std::optional<UndoEntry> UndoTables::entry(std::string_view account_id) const {
    std::lock_guard undos(undos_mu_);
    auto it = undos_.find(account_id);
    if (it == undos_.end())
        return std::nullopt;
    return it->second;
}

std::optional<UndoId> UndoTables::id(std::string_view account_id) const {
    std::lock_guard undos(undos_mu_);
    if (undos_.find(account_id) == undos_.end())
        return std::nullopt;
    std::lock_guard ids(ids_mu_);
    auto it = undo_ids_.find(account_id);
    if (it == undo_ids_.end())
        return std::nullopt;
    return it->second;
}

void UndoTables::prune_labels(std::string_view account_id, const std::set<std::string>& label_ids) {
    if (label_ids.empty())
        return;
    std::lock_guard undos(undos_mu_);
    auto it = undos_.find(account_id);
    if (it == undos_.end())
        return;
    for (auto& [before, after] : it->second.changes) {
        if (auto b = parvex_model::labels::without_labels(before, label_ids))
            before = std::move(*b);
        if (auto a = parvex_model::labels::without_labels(after, label_ids))
            after = std::move(*a);
    }
}

// ---------------------------------------------------------------------------------------------
// Recording scopes

namespace detail {

struct RecordingScope::Cell {
    parvex_base::async::Executor executor;
    std::optional<UndoId> value;
};

namespace {

struct ScopeRegistry {
    std::mutex mu;
    std::vector<std::shared_ptr<RecordingScope::Cell>> scopes;  // oldest first
};

ScopeRegistry& scope_registry() {
    static ScopeRegistry registry;
    return registry;
}

// Whether the executor's strand is the one running the calling code.
bool executor_is_running(const parvex_base::async::Executor& ex) {
    using IoStrand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using AnyStrand = boost::asio::strand<boost::asio::any_io_executor>;
    if (const auto* s = ex.target<IoStrand>())
        return s->running_in_this_thread();
    if (const auto* s = ex.target<AnyStrand>())
        return s->running_in_this_thread();
    if (const auto* io = ex.target<boost::asio::io_context::executor_type>())
        return io->running_in_this_thread();
    return false;
}

}  // namespace

RecordingScope::RecordingScope(parvex_base::async::Executor executor)
    : cell_(std::make_shared<Cell>(Cell{std::move(executor), std::nullopt})) {
    auto& reg = scope_registry();
    std::lock_guard lock(reg.mu);
    reg.scopes.push_back(cell_);
}

RecordingScope::~RecordingScope() {
    auto& reg = scope_registry();
    std::lock_guard lock(reg.mu);
    auto it = std::find(reg.scopes.begin(), reg.scopes.end(), cell_);
    if (it != reg.scopes.end())
        reg.scopes.erase(it);
}

std::optional<UndoId> RecordingScope::value() const {
    auto& reg = scope_registry();
    std::lock_guard lock(reg.mu);
    return cell_->value;
}

}  // namespace detail

void record_in_scope(std::optional<UndoId> id) {
    auto& reg = detail::scope_registry();
    std::lock_guard lock(reg.mu);
    for (auto it = reg.scopes.rbegin(); it != reg.scopes.rend(); ++it) {
        if (detail::executor_is_running((*it)->executor)) {
            (*it)->value = id;
            return;
        }
    }
}

}  // namespace parvex_core::actions::undo
