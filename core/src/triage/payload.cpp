#include "parvex_core/triage/payload.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_mime/gmail.hpp"
#include "parvex_model/label_progress.hpp"

namespace parvex_core::triage::payload {

using parvex_model::label_progress::LabelProgress;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

namespace {

bool list_has(std::span<const std::string> list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The list without the labels of `drop` (order and repeats kept).
std::vector<std::string> payload_without(std::span<const std::string> list,
                                         const std::set<std::string>& drop) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& l : list)
        if (drop.count(l) == 0)
            out.push_back(l);
    return out;
}

const std::set<std::string>& payload_skip_of(const LabelSets& skip, const std::string& id) {
    static const std::set<std::string> kEmpty;
    auto it = skip.find(id);
    return it == skip.end() ? kEmpty : it->second;
}

// Every conversation-wide label list of the messages made explicit, the conversation's list the
// union of theirs.
Thread payload_normalised(const Thread& thread) {
    return parvex_model::labels::change_labels(thread, {}, {});
}

bool fill_random(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got == out.size())
        return true;
    // Kernels without getrandom: the same source through the device.
    std::ifstream device("/dev/urandom", std::ios::binary);
    device.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return device.gcount() == static_cast<std::streamsize>(out.size());
}

bool payload_is_unsettled(SendState s) {
    return s == SendState::Pending || s == SendState::Sending || s == SendState::OutcomeUnknown;
}

// Whether the payload names this conversation, before paying for a full decode.
bool payload_names_thread(const nlohmann::json& payload, std::string_view thread_id) {
    if (!payload.is_object())
        return false;
    auto it = payload.find("threadId");
    return it != payload.end() && it->is_string() && it->get_ref<const std::string&>() == thread_id;
}

}  // namespace

std::string placeholder_id(std::string_view thread_id) {
    std::string out = "oversized-";
    out += thread_id;
    return out;
}

std::string new_operation_id() {
    std::array<std::uint8_t, 16> b{};
    if (!fill_random(b)) {
        // Without the system's entropy there is no safe id to make; such a system cannot run
        // the engine at all.
        std::abort();
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

nlohmann::json replay_payload(const LabelReplay& replay) {
    return parvex_base::json::to_value(replay.recorded());
}

namespace {

// Writes nothing: notes whether every text it is given is well-formed UTF-8, as writing the
// payload's JSON text demands.
class PayloadTextCheck final : public parvex_base::json::Writer {
  public:
    bool ok() const { return ok_; }

    void begin_object() override {}
    void end_object() override {}
    void begin_array() override {}
    void end_array() override {}
    void key(std::string_view k) override { check(k); }
    void null() override {}
    void boolean(bool) override {}
    void integer(std::int64_t) override {}
    void unsigned_integer(std::uint64_t) override {}
    void string(std::string_view s) override { check(s); }
    void value(const nlohmann::json& v) override {
        if (!ok_)
            return;
        try {
            (void)v.dump();
        } catch (const nlohmann::json::exception&) {
            ok_ = false;
        }
    }

  private:
    void check(std::string_view s) {
        for (std::size_t i = 0; ok_ && i < s.size();) {
            if (static_cast<unsigned char>(s[i]) < 0x80) {
                ++i;
                continue;
            }
            const std::size_t n = parvex_base::json::utf8_length(s, i);
            if (n == 0)
                ok_ = false;
            i += n;
        }
    }

    bool ok_ = true;
};

}  // namespace

bool payload_writable(const LabelReplay& replay) {
    PayloadTextCheck check;
    write_json(check, replay.recorded());
    return check.ok();
}

Operation operation_of_writable(std::string_view account_id, const LabelReplay& replay) {
    Operation op;
    op.id = new_operation_id();
    op.account_id = std::string(account_id);
    op.kind = OperationKind::Labels;
    op.state = SendState::Pending;
    op.payload = replay_payload(replay);
    return op;
}

EngineResult<Operation> operation_for(std::string_view account_id, const LabelReplay& replay) {
    Operation op = operation_of_writable(account_id, replay);
    try {
        // The store writes the payload as this text; a value it cannot write (text that is
        // not UTF-8) stops the change here, before anything is stored.
        (void)op.payload.dump();
    } catch (const nlohmann::json::exception& e) {
        return parvex_base::Err{EngineError::user_facing(e.what())};
    }
    return op;
}

std::optional<UniformChange> uniform(const LabelReplay& replay) {
    UniformChange out;
    if (!replay.message_changes) {
        out.message_ids.reserve(replay.after.messages.size());
        for (const auto& m : replay.after.messages)
            out.message_ids.push_back(m.id);
        out.add = replay.add;
        out.remove = replay.remove;
        return out;
    }
    const auto& changes = *replay.message_changes;
    if (changes.empty())
        return std::nullopt;
    const auto& first = changes.front();
    for (const auto& c : changes) {
        if (c.add != first.add || c.remove != first.remove)
            return std::nullopt;
        out.message_ids.push_back(c.id);
    }
    out.add = first.add;
    out.remove = first.remove;
    return out;
}

std::size_t weight(const Thread& thread) {
    return parvex_base::json::to_text(thread).size();
}

LabelSets touched(const LabelReplay& replay) {
    LabelSets out;
    auto note = [&](const std::string& id, const std::vector<std::string>& add,
                    const std::vector<std::string>& remove) {
        auto& set = out[id];
        set.insert(add.begin(), add.end());
        set.insert(remove.begin(), remove.end());
    };
    if (replay.message_changes) {
        for (const auto& c : *replay.message_changes)
            note(c.id, c.add, c.remove);
    } else {
        for (const auto& m : replay.after.messages)
            note(m.id, replay.add, replay.remove);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Requests and layering

std::vector<LabelChange> requests(const Operation& operation, const LabelReplay& replay,
                                  const LabelSets& skip, std::span<const std::string_view> scope,
                                  bool whole) {
    const std::set<std::string> settled = LabelProgress::of(operation).settled();
    std::vector<LabelChange> out;
    if (replay.message_changes) {
        for (const auto& c : *replay.message_changes) {
            if (settled.count(c.id) != 0)
                continue;
            const auto& drop = payload_skip_of(skip, c.id);
            out.push_back({c.id, payload_without(c.add, drop), payload_without(c.remove, drop)});
        }
    } else {
        if (settled.count(std::string(kWholeKey)) != 0)
            return {};
        const auto& messages = replay.after.messages;
        const std::set<std::string>* common = nullptr;
        bool same = true;
        bool any_settled = false;
        bool in_scope = scope.size() == messages.size();
        for (const auto& m : messages) {
            const auto& drop = payload_skip_of(skip, m.id);
            if (common == nullptr)
                common = &drop;
            else if (*common != drop)
                same = false;
            if (settled.count(m.id) != 0)
                any_settled = true;
            if (in_scope && std::find(scope.begin(), scope.end(), m.id) == scope.end())
                in_scope = false;
        }
        if (in_scope && same && whole && !any_settled) {
            static const std::set<std::string> kNone;
            const auto& drop = common != nullptr ? *common : kNone;
            out.push_back({std::string(kWholeKey), payload_without(replay.add, drop),
                           payload_without(replay.remove, drop)});
        } else {
            for (const auto& m : messages) {
                if (settled.count(m.id) != 0)
                    continue;
                const auto& drop = payload_skip_of(skip, m.id);
                out.push_back({m.id, payload_without(replay.add, drop),
                               payload_without(replay.remove, drop)});
            }
        }
    }
    std::erase_if(out, [](const LabelChange& r) { return r.add.empty() && r.remove.empty(); });
    return out;
}

Thread with_requests(const Thread& thread, std::span<const LabelChange> reqs,
                     std::span<const Message> covered) {
    if (reqs.empty())
        return thread;
    std::unordered_set<std::string_view> covered_ids;
    covered_ids.reserve(covered.size());
    for (const auto& m : covered)
        covered_ids.insert(m.id);
    Thread out = thread;
    for (const auto& r : reqs) {
        const bool whole = r.id == kWholeKey;
        for (auto& m : out.messages) {
            const bool affected = whole ? covered_ids.count(m.id) != 0 : r.id == m.id;
            if (!affected)
                continue;
            m.labels = parvex_model::labels::apply(m.effective_labels(out.labels), r.add, r.remove);
        }
        out = payload_normalised(out);
        if (whole && list_has(r.remove, "INBOX"))
            out.reminded_at.reset();
    }
    return out;
}

namespace {

Thread payload_apply_replay(const Thread& thread, const Operation& operation,
                            const LabelReplay& replay, const LabelSets& skip) {
    std::vector<std::string_view> scope;
    scope.reserve(thread.messages.size());
    for (const auto& m : thread.messages)
        scope.push_back(m.id);
    auto reqs = requests(operation, replay, skip, scope, true);
    return with_requests(thread, reqs, replay.after.messages);
}

}  // namespace

Thread layered(std::span<const Operation> operations, const Thread& thread,
               const std::optional<Current>& current) {
    static const LabelSets kNoSkip;
    Thread out = thread;
    for (const auto& op : operations) {
        if (current && op.id == current->operation.id) {
            out = payload_apply_replay(out, current->operation, current->replay, current->skip);
            continue;
        }
        if (op.kind != OperationKind::Labels || !payload_is_unsettled(op.state))
            continue;
        // A replay of another conversation never decodes to this one: skip it unread.
        if (!payload_names_thread(op.payload, thread.id))
            continue;
        auto replay = LabelReplay::decode(op.payload);
        if (!replay || replay->thread_id != thread.id)
            continue;
        out = payload_apply_replay(out, op, *replay, kNoSkip);
    }
    return out;
}

Thread pending_on_top(const std::vector<Operation>& operations, const Thread& thread) {
    return layered(operations, thread);
}

// ---------------------------------------------------------------------------------------------
// Read-back expectations

std::vector<ExpectationGroup> expectations(const Operation& operation, const LabelReplay& replay,
                                           std::string_view key,
                                           std::span<const Message> read_back) {
    const LabelProgress progress = LabelProgress::of(operation);
    const auto& claim = progress.claimed;
    std::vector<ExpectationGroup> out;
    if (key == kWholeKey && replay.message_changes) {
        const auto settled = progress.settled();
        for (const auto& c : *replay.message_changes) {
            if (settled.count(c.id) != 0)
                continue;
            out.push_back({c.id, {Expectation{c.id, c.add, c.remove}}});
        }
        return out;
    }
    if (key == kWholeKey) {
        const auto& add = claim ? claim->add : replay.add;
        const auto& remove = claim ? claim->remove : replay.remove;
        std::set<std::string> covered;
        if (claim && !claim->history.empty()) {
            for (const auto& [id, history] : claim->history)
                covered.insert(id);
        } else {
            for (const auto& m : replay.before.messages)
                covered.insert(m.id);
        }
        const std::string placeholder = placeholder_id(replay.thread_id);
        bool degraded = replay.after.metadata_unavailable.value_or(false) ||
                        replay.after.metadata_incomplete.value_or(false) || covered.empty() ||
                        (covered.size() == 1 && *covered.begin() == placeholder);
        ExpectationGroup group{std::string(kWholeKey), {}};
        for (const auto& m : read_back) {
            if (degraded || covered.count(m.id) != 0)
                group.expected.push_back({m.id, add, remove});
        }
        out.push_back(std::move(group));
        return out;
    }
    Expectation e{std::string(key), {}, {}};
    if (claim) {
        e.add = claim->add;
        e.remove = claim->remove;
    } else if (!replay.message_changes) {
        e.add = replay.add;
        e.remove = replay.remove;
    } else {
        for (const auto& c : *replay.message_changes) {
            if (c.id == key) {
                e.add = c.add;
                e.remove = c.remove;
                break;
            }
        }
    }
    out.push_back({std::string(key), {std::move(e)}});
    return out;
}

std::vector<std::string> settles(const Operation& operation, const LabelReplay& replay,
                                 std::string_view key) {
    if (!replay.message_changes || key != kWholeKey)
        return {std::string(key)};
    const auto settled = LabelProgress::of(operation).settled();
    std::vector<std::string> out;
    for (const auto& c : *replay.message_changes)
        if (settled.count(c.id) == 0)
            out.push_back(c.id);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Merging Gmail's state

Thread with_answer(const Thread& stored, std::span<const parvex_mime::gmail::GmailMessage> answered,
                   std::span<const std::string> stale) {
    Thread out = stored;
    for (auto& m : out.messages) {
        auto it =
            std::find_if(answered.begin(), answered.end(),
                         [&](const parvex_mime::gmail::GmailMessage& a) { return a.id == m.id; });
        if (it != answered.end()) {
            m.labels = it->label_ids;
            m.history_id = it->history_id;
        } else if (list_has(stale, m.id)) {
            m.history_id.reset();
        }
    }
    return payload_normalised(out);
}

Thread with_gmail_labels(const Thread& stored, const Thread& gmail) {
    Thread out = stored;
    const std::string placeholder = placeholder_id(stored.id);
    for (auto& m : out.messages) {
        auto it = std::find_if(gmail.messages.begin(), gmail.messages.end(),
                               [&](const Message& g) { return g.id == m.id; });
        if (it != gmail.messages.end()) {
            m.labels = it->effective_labels(gmail.labels);
            m.history_id = it->history_id;
            continue;
        }
        if (m.id != placeholder)
            continue;
        auto in_spam_or_trash = [](const std::vector<std::string>& labels) {
            return list_has(labels, "SPAM") || list_has(labels, "TRASH");
        };
        const bool all_out = std::all_of(
            gmail.messages.begin(), gmail.messages.end(),
            [&](const Message& g) { return in_spam_or_trash(g.effective_labels(gmail.labels)); });
        std::vector<std::string> union_labels;
        for (const auto& g : gmail.messages) {
            const auto& labels = g.effective_labels(gmail.labels);
            if (!all_out && in_spam_or_trash(labels))
                continue;
            for (const auto& l : labels)
                if (!list_has(union_labels, l))
                    union_labels.push_back(l);
        }
        m.labels = std::move(union_labels);
    }
    return payload_normalised(out);
}

Thread with_own_fields_restored(Thread current, const LabelReplay& replay) {
    auto restore = [](auto& field, const auto& before, const auto& after) {
        if (after != before && field == after)
            field = before;
    };
    restore(current.snoozed_until, replay.before.snoozed_until, replay.after.snoozed_until);
    restore(current.reminded_at, replay.before.reminded_at, replay.after.reminded_at);
    restore(current.reminder, replay.before.reminder, replay.after.reminder);
    restore(current.muted, replay.before.muted, replay.after.muted);
    return current;
}

Thread rolled_back(const Thread& current, const Operation& operation, const LabelReplay& replay) {
    const LabelProgress progress = LabelProgress::of(operation);
    const auto& done = progress.done.ids;
    Thread out = current;
    if (!list_has(done, kWholeKey)) {
        std::vector<LabelChange> inverse;
        for (auto& c : parvex_model::labels::message_changes(replay.before, replay.after)) {
            if (list_has(done, c.id))
                continue;
            inverse.push_back({std::move(c.id), std::move(c.remove), std::move(c.add)});
        }
        out = with_requests(out, inverse, replay.after.messages);
    }
    return with_own_fields_restored(std::move(out), replay);
}

}  // namespace parvex_core::triage::payload
