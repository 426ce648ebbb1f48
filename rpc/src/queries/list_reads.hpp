// One list window read inside a store read job, so that a caller that reads more in the same job
// (the snapshot's counts, drafts and scheduled sends) sees one state of the database. The plan is
// decided before the job from the view, the labels and the preferences; the job only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <parvex_model/labels.hpp>
#include <parvex_model/preferences.hpp>
#include <parvex_model/triage.hpp>
#include <parvex_store/list_rows.hpp>
#include <parvex_store/sqlite.hpp>

#include "parvex_rpc/queries.hpp"

namespace parvex_rpc::rpc::queries::list_reads {

struct WindowPlan {
    std::string account;
    View view;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    bool mix = false;   // standalone drafts mixed into the conversations
    bool fact = false;  // answered from the stored list rows
    parvex_store::list_rows::ListQuery query;
    std::optional<parvex_model::triage::SplitFactMatcher> matcher;
    // What the in-memory road decides with.
    std::vector<parvex_model::labels::MailLabel> labels;
    parvex_model::preferences::MailPreferences preferences;
    std::int64_t now = 0;
    // The window's rows may be read from the stored row summaries.
    bool summaries = false;
};

// Whether rows built from the stored summaries equal those built from the conversations with
// these labels hidden: hiding takes ids out of the label lists, which the summaries allow, but a
// hidden label that a row's flags read would change them.
bool summaries_fit(const std::set<std::string>& hidden);

WindowPlan plan(std::string account, View view, bool include_drafts, std::uint64_t offset,
                std::uint64_t limit, std::vector<parvex_model::labels::MailLabel> labels,
                parvex_model::preferences::MailPreferences preferences, std::int64_t now);

// Whether the window is read from the store alone: every view but a search, whose candidates
// come from the search.
inline bool stored_only(const WindowPlan& p) {
    return p.fact || p.view.query.empty();
}

// Reads the window of a plan that `stored_only` accepts, on the caller's connection.
parvex_store::StoreResult<WindowRead> read_in(parvex_store::Connection& db, const WindowPlan& p);

}  // namespace parvex_rpc::rpc::queries::list_reads
