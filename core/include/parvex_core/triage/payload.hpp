// The pure arithmetic of a stored label change ("labels" operation): the payload that records it,
// the Gmail label requests it still needs, what a read-back must show once Gmail took it, and how
// Gmail's answers are merged into a stored conversation with the pending changes laid on top.
//
// Nothing here takes a lock or touches the store or the network; the triage code calls these
// functions inside store transactions (on the store's writer thread) and in engine tasks.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvex_core/error.hpp"
#include "parvex_gmail/error.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_model/mail.hpp"
#include "parvex_model/operation.hpp"

namespace parvex_mime::gmail {
struct GmailMessage;
}

namespace parvex_core::triage::payload {

using parvex_model::labels::LabelChange;
using parvex_model::labels::LabelReplay;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;

// Message id to an ordered set of label ids.
using LabelSets = std::map<std::string, std::set<std::string>>;

// The conversation-wide request key.
inline constexpr std::string_view kWholeKey = "*";

// The id of the placeholder message that stands for a conversation too large to keep in full.
std::string placeholder_id(std::string_view thread_id);

// ---- the payload (a new pending operation) ----

// A fresh random UUID (version 4), 36 lower-case characters.
std::string new_operation_id();

// The payload object of a new labels operation: the replay's recorded form under "threadId",
// "add", "remove", "before", "after" and, only when present, "messageChanges".
nlohmann::json replay_payload(const LabelReplay& replay);

// A new pending labels operation of the account carrying the replay (the replay is copied). The
// only failure: the payload cannot be written as JSON text (UserFacing, the writer's text).
EngineResult<Operation> operation_for(std::string_view account_id, const LabelReplay& replay);

// Whether operation_for can make the operation of this replay, found without building its
// payload: every text the payload would hold is well-formed UTF-8.
bool payload_writable(const LabelReplay& replay);

// The operation of a replay that payload_writable accepted, without writing its payload's text
// once more to check it.
Operation operation_of_writable(std::string_view account_id, const LabelReplay& replay);

// One label request that covers every message of `message_ids` alike: the lists view the
// replay's own strings.
struct UniformChange {
    std::vector<std::string_view> message_ids;
    std::span<const std::string> add;
    std::span<const std::string> remove;
};

// The replay as one request for all its messages, or none when its messages differ.
std::optional<UniformChange> uniform(const LabelReplay& replay);

// Bytes of the conversation's compact JSON text: what writing it costs.
std::size_t weight(const Thread& thread);

// Per message, the labels the replay adds or removes.
LabelSets touched(const LabelReplay& replay);

// ---- label requests and layering ----

// The label requests the operation still needs, in sending order. `skip` names labels per message
// that are left out; `scope` is the ids of the conversation's messages as known now; only with
// `whole` may a conversation-wide ("*") request be made.
std::vector<LabelChange> requests(const Operation& operation, const LabelReplay& replay,
                                  const LabelSets& skip, std::span<const std::string_view> scope,
                                  bool whole);

// The conversation with the requests applied in order; a "*" request touches only the covered
// messages. Without requests the conversation comes back as it was.
Thread with_requests(const Thread& thread, std::span<const LabelChange> requests,
                     std::span<const Message> covered);

// The operation that is being settled, laid from the caller's copy and replay.
struct Current {
    const Operation& operation;
    const LabelReplay& replay;
    const LabelSets& skip;
};

// The conversation with every pending labels operation of it laid on top, in list order.
Thread layered(std::span<const Operation> operations, const Thread& thread,
               const std::optional<Current>& current = std::nullopt);

// The store's overlay hook: `layered` without a current operation.
Thread pending_on_top(const std::vector<Operation>& operations, const Thread& thread);

// ---- read-back expectations ----

// Which labels one read-back message must carry (`add`) and must not carry (`remove`).
using Expectation = LabelChange;

struct ExpectationGroup {
    std::string settle_key;
    std::vector<Expectation> expected;

    friend bool operator==(const ExpectationGroup&, const ExpectationGroup&) = default;
};

std::vector<ExpectationGroup> expectations(const Operation& operation, const LabelReplay& replay,
                                           std::string_view key,
                                           std::span<const Message> read_back);

// The progress keys that a successful request for `key` settles.
std::vector<std::string> settles(const Operation& operation, const LabelReplay& replay,
                                 std::string_view key);

// ---- merging Gmail's state ----

// Gmail's answer to a request: each answered message takes the answer's labels and history id;
// the other `stale` messages lose their history id. Always normalised.
Thread with_answer(const Thread& stored, std::span<const parvex_mime::gmail::GmailMessage> answered,
                   std::span<const std::string> stale);

// A read-back: each message Gmail has takes Gmail's labels and history id, the placeholder the
// union of the labels of Gmail's messages outside Spam and Trash. Always normalised.
Thread with_gmail_labels(const Thread& stored, const Thread& gmail);

// Snooze, reminded-at, reminder and mute go back to the replay's "before" values where the
// replay changed them and nothing has changed them since.
Thread with_own_fields_restored(Thread current, const LabelReplay& replay);

// The replay's label change undone on every message Gmail has not done, then the own fields
// restored.
Thread rolled_back(const Thread& current, const Operation& operation, const LabelReplay& replay);

// ---- a prepared change of one conversation ----

// Which conversation a prepared change writes.
struct StoredAfter {};
struct StoredUnchanged {};
using StoredThread = std::variant<StoredAfter, Thread, StoredUnchanged>;

struct BatchChange {
    Thread before;
    Thread after;
    StoredThread stored = StoredAfter{};
    std::vector<std::string> add;
    std::vector<std::string> remove;
    bool record_message_changes = false;
};

// ---- the result of driving one operation ----

struct Confirmed {};
struct Failed {};
struct Retry {
    parvex_gmail::GmailError error;
};
struct Refused {
    parvex_gmail::GmailError error;
};
struct Unknown {
    parvex_gmail::GmailError error;
};
using Outcome = std::variant<Confirmed, Failed, Retry, Refused, Unknown>;

}  // namespace parvex_core::triage::payload
