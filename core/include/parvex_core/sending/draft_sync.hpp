// Keeping one Gmail account's local drafts in step with its Gmail drafts, both ways, in bounded
// passes. A pass reads Gmail's draft list page by page into a saved scan, imports drafts written
// or changed in Gmail, uploads local edits, and carries deletions across when the other side has
// not changed meanwhile. Its progress is the account's DraftSyncState, saved after every step, so
// a pass that stops early repeats at most the step it was in.
//
// What is promised:
// - A local edit is never overwritten: a local draft is replaced or deleted from Gmail's side only
//   while it still equals the baseline of its last sync; a colliding Gmail version becomes a
//   second local draft.
// - An upload carries a fresh token in its X-Parvex-Draft-ID header, recorded before the request,
//   so that a Gmail draft made by an upload whose answer was lost is recognised, not duplicated.
// - A draft that a scheduled send or a send in progress holds ("reserved") is left alone.
// - One pass per account at a time: the pass holds the account's mailbox lock throughout.
//
// Also here: the draft matching rules, and the account's send identities.
#pragma once

#include "parvex_core/engine/engine.hpp"
#include "parvex_core/error.hpp"

#include <parvex_base/async/task.hpp>
#include <parvex_gmail/client.hpp>
#include <parvex_gmail/drafts.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/draft_sync.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parvex_core::draft_sync {

using engine::Engine;
using engine::Session;
using parvex_base::async::Task;
using parvex_gmail::client::GmailClient;
using parvex_gmail::drafts::RemoteDraft;
using parvex_gmail::drafts::SendIdentity;
using parvex_model::draft::Draft;
using parvex_model::draft_sync::DraftLink;
using parvex_model::draft_sync::DraftSyncState;

// ---- limits of one pass ----
inline constexpr std::size_t kPagesPerPass = 2;
inline constexpr std::size_t kVanishedPerPass = 20;
inline constexpr std::size_t kListedPerPass = 20;
inline constexpr std::size_t kActionsPerPass = 10;
// The most bytes of attachments one import holds (decimal, not MiB).
inline constexpr std::uint64_t kImportByteLimit = 25'000'000;

inline constexpr std::string_view kRepeatedCursorText = "Gmail repeated a draft page cursor.";
inline constexpr std::string_view kOmittedDraftIdText = "Gmail omitted the saved draft ID.";
inline constexpr std::string_view kDraftTokenHeader = "X-Parvex-Draft-ID";

// ---- matching rules (pure) ----

// Every recipient field that holds something reads as a list of recipients.
bool addressable(const Draft& draft);
// Nothing worth keeping in step with Gmail or listing: no recipients, subject, body (a body that
// is only the signature counts as none) or attachment.
bool is_empty_draft(const Draft& draft);
// One recipient header of a message found in Gmail names the same recipients as a draft field.
// `header`: none when absent, else the header's value.
bool same_recipients(const std::optional<std::string>& header,
                     const std::optional<std::string>& field);
// A Sent copy's recipient headers against the draft's fields (each header given as all its
// values, one per header line; Bcc only when the copy has one).
bool sent_copy_matches(const std::vector<std::string>& to, const std::vector<std::string>& cc,
                       const std::vector<std::string>& bcc, const Draft& draft);

// ---- the run record ----

// The outcome of a pass and of each of its steps.
struct DraftSyncOutcome {
    struct Done {};
    struct Disabled {};  // draft sync was found switched off: no error
    std::variant<Done, Disabled, EngineError> value = Done{};

    static DraftSyncOutcome done() { return {Done{}}; }
    static DraftSyncOutcome disabled() { return {Disabled{}}; }
    static DraftSyncOutcome failed(EngineError e) { return {std::move(e)}; }
    bool is_done() const noexcept { return std::holds_alternative<Done>(value); }
    bool is_disabled() const noexcept { return std::holds_alternative<Disabled>(value); }
    const EngineError* error() const noexcept { return std::get_if<EngineError>(&value); }
};

// The account's syncDrafts preference, read through the store writer.
Task<EngineResult<bool>> draft_sync_enabled(Engine& engine, std::string account_id);

// One pass of one account. Made and dropped by sync_drafts; its steps are public so that each
// can be exercised on its own.
class DraftSyncRun {
  public:
    DraftSyncRun(std::shared_ptr<Engine> engine, std::shared_ptr<Session> session,
                 std::shared_ptr<GmailClient> client)
        : engine_(std::move(engine)), session_(std::move(session)), client_(std::move(client)) {}

    Task<DraftSyncOutcome> run();

    // ---- shared steps ----
    Task<DraftSyncOutcome> enabled();
    // The local draft, or none; a store failure is carried in the outcome.
    struct Local {
        DraftSyncOutcome outcome;
        std::optional<Draft> draft;
    };
    Task<Local> local(std::string id);
    // Whether a scheduled send (any kind, any state) or a send in flight or of unknown outcome
    // holds the draft.
    struct Reserved {
        DraftSyncOutcome outcome;
        bool reserved = false;
    };
    Task<Reserved> reserved(std::string id);
    // Marks the upload tokens of the draft's pending entries as held for the current scan.
    void hold(const DraftSyncState& state, const std::string& local_id);
    Task<DraftSyncOutcome> skip_import(DraftSyncState& state, std::optional<DraftLink> link,
                                       std::optional<std::string> token);
    Task<DraftSyncOutcome> save(const DraftSyncState& state);

    // ---- the scan of Gmail's draft list ----
    // The start rules, applied right after the state is loaded.
    Task<DraftSyncOutcome> start_scan(DraftSyncState& state);
    Task<DraftSyncOutcome> inventory(DraftSyncState& state);
    Task<DraftSyncOutcome> receive(DraftSyncState& state, parvex_gmail::drafts::DraftListing listing);

    // ---- changing drafts ----
    Task<DraftSyncOutcome> import(DraftSyncState& state, RemoteDraft remote,
                                  std::optional<DraftLink> link, std::optional<std::string> token);
    Task<DraftSyncOutcome> remove(DraftSyncState& state, std::string local_id, bool delete_local);
    Task<DraftSyncOutcome> missing(DraftSyncState& state, DraftLink link);
    Task<DraftSyncOutcome> upload(DraftSyncState& state, Draft draft, std::optional<DraftLink> link);

  private:
    // The pass's own steps after the scan.
    Task<DraftSyncOutcome> settle_vanished(DraftSyncState& state);
    Task<DraftSyncOutcome> settle_listed(DraftSyncState& state);
    Task<DraftSyncOutcome> listed_step(DraftSyncState& state, std::string id);
    Task<DraftSyncOutcome> walk_links(DraftSyncState& state, std::size_t& actions,
                                      const std::set<std::string>& under_scan);
    Task<DraftSyncOutcome> walk_unlinked(DraftSyncState& state, std::size_t& actions);
    Task<DraftSyncOutcome> settle_pending(DraftSyncState& state);
    Task<parvex_gmail::requests::GmailResult<void>> delete_remote(std::string remote_id);

    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<GmailClient> client_;
};

// The ids under scan: every item of the scan, then every vanished id.
std::set<std::string> ids_under_scan(const DraftSyncState& state);

// One pass for the account when its draft sync is on and it is a connected Gmail account; the
// message of a failed pass (recorded as the account's draft-sync error), or none. A pass that
// began before a reset of draft sync records nothing.
Task<EngineResult<std::optional<std::string>>> sync_drafts(std::shared_ptr<Engine> engine,
                                                           std::string account_id);

// ---- send identities ----

// The cached list ("send-identities:" + account id), else one fallback identity of the mailbox
// address; the first primary identity without a name gets the account's profile name.
// `from_reader`: read on the read connection instead of through the writer.
Task<EngineResult<std::vector<SendIdentity>>> send_identities(Engine& engine,
                                                              std::string account_id,
                                                              bool from_reader);
// Asks Gmail for the verified identities, stores the list when it changed (announcing the
// change) and answers it.
Task<EngineResult<std::vector<SendIdentity>>> fetch_identities(Engine& engine,
                                                               std::string account_id,
                                                               std::uint32_t context);
// identity.refresh: a fetch, then the list as send_identities answers it.
Task<EngineResult<std::vector<SendIdentity>>> refresh_identities(Engine& engine,
                                                                 std::string account_id);
// The cache's stored form: a compact JSON array of {email, name, isPrimary, isDefault}.
std::string identities_text(const std::vector<SendIdentity>& identities);
// The cache read back; none when it does not read (every key required, nothing after it).
std::optional<std::vector<SendIdentity>> read_identities_text(std::string_view text);

}  // namespace parvex_core::draft_sync
