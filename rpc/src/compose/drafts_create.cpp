// draft.create: a new message, one filled from a mailto link, a reply or reply-all to one
// message of a stored conversation, or a forward of one with its files. The draft is stored
// first from its recipients, subject and body, then saved in full, then given the forwarded
// files; a step that fails later leaves what the earlier ones stored.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include <parvex_core/documents/attachments.hpp>
#include <parvex_core/documents/services.hpp>
#include <parvex_core/sending/draft_sync.hpp>
#include <parvex_core/sending/reminders.hpp>
#include <parvex_mime/composer.hpp>
#include <parvex_mime/mailto.hpp>
#include <parvex_mime/zone.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/drafts.hpp>
#include <parvex_protocol/file_names.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/lookups.hpp>

#include "drafts_internal.hpp"
#include "parvex_rpc/reply.hpp"
#include "parvex_rpc/utility_methods.hpp"

namespace parvex_rpc::rpc::compose {

namespace {

using parvex_model::draft::Draft;
namespace pd = parvex_protocol::drafts;

constexpr std::size_t kQuoteLimit = 131'072;
constexpr std::size_t kMailtoLimit = 65'536;
constexpr std::string_view kSignInFirst = "Sign in to Google before writing a draft.";
constexpr std::string_view kLinkUnreadable = "That email link could not be read.";
constexpr std::string_view kNotForwardable = "Message content is not available for forwarding.";

// A UUID in its hyphenated form or as 32 hexadecimal digits.
bool create_uuid_text(std::string_view text) {
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (text.size() == 32)
        return std::all_of(text.begin(), text.end(), hex);
    return pd::is_uuid_text(text);
}

std::string create_trimmed(std::string_view text) {
    return std::string(parvex_model::unicode_text::trim(text));
}

// Appends the account's signature (trimmed) after two line feeds and records where it sits.
void create_add_signature(Draft& draft, const std::string& signature) {
    const auto trimmed = create_trimmed(signature);
    if (trimmed.empty())
        return;
    const auto start = draft.body.size() + 2;
    draft.body += "\n\n" + trimmed;
    draft.signature = trimmed;
    draft.signature_span = parvex_model::draft::KeptJson(nlohmann::json{
        {"start", static_cast<std::uint64_t>(start)},
        {"length", static_cast<std::uint64_t>(trimmed.size())}});
}

bool create_prefixed(const std::string& subject, std::string_view prefix) {
    const auto lower = parvex_model::unicode_text::lowercase(subject);
    return lower.size() > prefix.size() - 1 && lower.starts_with(prefix);
}

std::string reply_subject(const std::string& subject) {
    return create_prefixed(subject, "re:") ? subject : "Re: " + subject;
}

std::string forward_subject(const std::string& subject) {
    return create_prefixed(subject, "fwd:") ? subject : "Fwd: " + subject;
}

std::string quote_block(std::string_view quote) {
    const auto trimmed = create_trimmed(quote);
    if (trimmed.empty())
        return {};
    std::string out = "\n\n";
    std::size_t start = 0;
    bool first = true;
    while (start <= trimmed.size()) {
        auto end = trimmed.find('\n', start);
        if (end == std::string::npos)
            end = trimmed.size();
        std::string_view line(trimmed.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!first)
            out += '\n';
        out += "> ";
        out += line;
        first = false;
        start = end + 1;
    }
    return out;
}

std::string forward_block(const parvex_model::mail::Thread& thread,
                          const parvex_model::mail::Message& message) {
    std::string out = "\n\n---------- Forwarded message ----------\n";
    out += "From: " + message.from + " <" + message.email + ">\n";
    out += "Date: " + actions::schedule::message_date(parvex_mime::zone::local(), message.date) +
           "\n";
    out += "Subject: " + thread.subject + "\n\n";
    out += message.body;
    return out;
}

// The folder forwarded files are written to while they are attached; removed with everything in
// it when the forward step ends.
struct ForwardFolder {
    std::string path;
    ForwardFolder() = default;
    ForwardFolder(const ForwardFolder&) = delete;
    ForwardFolder& operator=(const ForwardFolder&) = delete;
    ~ForwardFolder() {
        if (path.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string create_temp_root() {
    if (const char* env = std::getenv("TMPDIR"); env != nullptr && *env != '\0')
        return env;
    std::error_code ec;
    auto path = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : path.string();
}

std::string create_system_error(int err) { return std::strerror(err); }

// Writes one forwarded file into its numbered folder: its path, or the system error's text.
parvex_base::Result<std::string, std::string> write_forward_file(const std::string& folder,
                                                                 std::size_t index,
                                                                 const std::string& name,
                                                                 const std::vector<std::uint8_t>& bytes) {
    const std::string dir = folder + "/" + std::to_string(index);
    if (::mkdir(dir.c_str(), 0700) != 0)
        return parvex_base::Err{create_system_error(errno)};
    const std::string path = dir + "/" + parvex_protocol::names::safe_file_name(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return parvex_base::Err{create_system_error(errno)};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            return parvex_base::Err{create_system_error(err)};
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return parvex_base::Err{create_system_error(errno)};
    return path;
}

Task<RpcResult<std::vector<std::string>>> forward_files(
    MailRpc& rpc, const std::string& account, const std::string& draft_id,
    const std::vector<parvex_model::mail::Attachment>& files, ForwardFolder& folder) {
    const std::string path = create_temp_root() + "/parvex-forward-" + draft_id;
    if (::mkdir(path.c_str(), 0700) != 0)
        co_return parvex_base::Err{RpcError::internal(create_system_error(errno))};
    folder.path = path;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto reading = parvex_core::attachments::attachment_bytes(
            rpc.engine_handle(), rpc.engine().documents(), account, files[i], 1);
        auto bytes = co_await std::move(reading);
        if (!bytes.ok())
            co_return parvex_base::Err{RpcError::from(bytes.error())};
        auto write = [&folder, i, name = files[i].name, data = std::move(bytes).value()]() {
            return write_forward_file(folder.path, i, name, data);
        };
        auto writing = rpc.engine().runtime().blocking().run(std::move(write));
        auto written = co_await std::move(writing);
        if (!written.ok())
            co_return parvex_base::Err{RpcError::internal(written.error())};
        paths.push_back(std::move(written).value());
    }
    co_return paths;
}

}  // namespace

Task<RpcResult<nlohmann::json>> draft_create(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.compose_params<pd::DraftCreateParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string account_id = p->account_id;
    const bool for_current = rpc.account_id() == account_id;
    if (p->format && *p->format != "html")
        co_return parvex_base::Err{RpcError::invalid()};
    if (p->draft_id) {
        if (auto c = actions::checked(*p->draft_id, 36, false); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
        if (!create_uuid_text(*p->draft_id))
            co_return parvex_base::Err{RpcError::invalid()};
    }
    const bool answering = p->mode.has_value() || p->thread_id.has_value() || p->message_id.has_value();
    std::optional<parvex_mime::mailto::MailtoFields> link;
    if (p->mailto) {
        if (answering || !*p->mailto)
            co_return parvex_base::Err{RpcError::invalid()};
        if (auto c = actions::checked(**p->mailto, kMailtoLimit, true); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
        link = parvex_mime::mailto::parse_mailto(**p->mailto);
        if (!link)
            co_return parvex_base::Err{RpcError::invalid_params(std::string(kLinkUnreadable))};
        if (p->draft_id)
            co_return parvex_base::Err{RpcError::invalid()};
    }
    auto finding = rpc.account_from(account_id, false);
    auto account = co_await std::move(finding);
    if (!account.ok())
        co_return parvex_base::Err{std::move(account).error()};
    if (account->id.empty())
        co_return parvex_base::Err{RpcError::user(std::string(kSignInFirst), protocol::kUserFacing)};
    auto reading_prefs = rpc.preferences_of(account_id);
    auto prefs = co_await std::move(reading_prefs);
    if (!prefs.ok())
        co_return parvex_base::Err{std::move(prefs).error()};
    auto& engine = rpc.engine();

    Draft draft;
    draft.updated_at = engine.now();
    if (link) {
        draft.to = link->to;
        draft.subject = link->subject;
        draft.body = link->body;
        if (!link->cc.empty())
            draft.cc = link->cc;
        if (!link->bcc.empty())
            draft.bcc = link->bcc;
    }
    if (!answering || prefs->signature_replies)
        create_add_signature(draft, prefs->signature);

    std::vector<parvex_model::mail::Attachment> forwarded;
    if (answering) {
        const std::string mode = p->mode && *p->mode ? **p->mode : std::string();
        if ((mode != "reply" && mode != "reply-all" && mode != "forward") || !p->thread_id ||
            !*p->thread_id)
            co_return parvex_base::Err{RpcError::invalid()};
        const std::string thread_id = **p->thread_id;
        if (auto c = actions::checked(thread_id, 1024, true); !c.ok())
            co_return parvex_base::Err{std::move(c).error()};
        auto ensuring = engine.ensure_thread_content(account_id, thread_id, true);
        auto ensured = co_await std::move(ensuring);
        if (!ensured.ok())
            co_return parvex_base::Err{RpcError::from(ensured.error())};
        if (for_current && rpc.account_id() != account_id)
            co_return parvex_base::Err{RpcError::user(std::string(protocol::kAccountChangedText),
                                                      protocol::kAccountChanged)};
        auto thread_job = [a = account_id, t = thread_id](parvex_store::Connection& db) {
            return parvex_store::mailbox::read_thread(db, a, t);
        };
        auto thread_reading = parvex_store::co_with(engine.store(), thread_job);
        auto stored = co_await std::move(thread_reading);
        if (!stored.ok())
            co_return parvex_base::Err{RpcError::internal(stored.error().message())};
        if (!*stored || (*stored)->messages.empty())
            co_return parvex_base::Err{RpcError::user("Conversation not found.", protocol::kNotFound)};
        const auto& thread = **stored;
        // The same own addresses as the reader's reply targets: sent-from rows, the mailbox
        // address and the send identities, so an alias the user never sent from is still theirs.
        auto own_reading = parvex_core::reminders::own_addresses_from(engine, account_id, false);
        auto own = co_await std::move(own_reading);
        if (!own.ok())
            co_return parvex_base::Err{RpcError::from(own.error())};
        const parvex_model::mail::Message* source = nullptr;
        if (p->message_id && *p->message_id) {
            const auto& wanted = **p->message_id;
            if (auto c = actions::checked(wanted, 1024, true); !c.ok())
                co_return parvex_base::Err{std::move(c).error()};
            for (const auto& m : thread.messages) {
                if (m.id == wanted) {
                    source = &m;
                    break;
                }
            }
            if (source == nullptr)
                co_return parvex_base::Err{RpcError::user("Message not found.", protocol::kNotFound)};
        } else {
            for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it) {
                if (!own->contains(parvex_model::unicode_text::lowercase(it->email))) {
                    source = &*it;
                    break;
                }
            }
            if (source == nullptr)
                source = &thread.messages.back();
        }
        if (mode == "forward" && source->content_state)
            co_return parvex_base::Err{RpcError::invalid_params(std::string(kNotForwardable))};
        if (p->quote && params::char_count(*p->quote) > kQuoteLimit)
            co_return parvex_base::Err{RpcError::invalid()};

        if (mode == "forward") {
            draft.subject = forward_subject(thread.subject);
            draft.source_thread_id = thread.id;
            draft.body += forward_block(thread, *source);
            forwarded = source->attachments;
        } else {
            draft.subject = reply_subject(thread.subject);
            auto targets = actions::reply::reply_recipients(*source, account->email, *own,
                                                            mode == "reply-all");
            draft.to = targets.to;
            draft.cc = targets.cc;
            auto identities_reading =
                parvex_core::draft_sync::send_identities(engine, account_id, false);
            auto identities = co_await std::move(identities_reading);
            std::set<std::string> identity_set;
            if (identities.ok()) {
                for (const auto& i : *identities)
                    identity_set.insert(parvex_model::unicode_text::lowercase(i.email));
            }
            identity_set.insert(parvex_model::unicode_text::lowercase(account->email));
            const bool to_self =
                actions::reply::note_to_self(*source, account->email, *own);
            draft.from = actions::reply::reply_from(*source, account->email, identity_set, to_self);
            draft.thread_id = thread.id;
            draft.reply_to = source->message_id;
            draft.body += quote_block(p->quote.value_or(""));
        }
    }
    if (p->format)
        draft = parvex_mime::composer::html_draft(draft);

    parvex_core::engine::DraftInput input;
    input.to = draft.to;
    input.subject = draft.subject;
    input.body = draft.body;
    input.cc = draft.cc;
    input.bcc = draft.bcc;
    input.thread_id = draft.thread_id;
    input.reply_to = draft.reply_to;
    Draft created;
    if (p->draft_id) {
        auto found = engine.session(account_id);
        if (!found.ok())
            co_return parvex_base::Err{RpcError::from(found.error())};
        auto session = std::move(found).value();
        const std::string id = *p->draft_id;
        const bool added = session->unedited_drafts.with(
            [&](std::set<std::string>& ids) { return ids.insert(id).second; });
        auto fresh = engine.new_draft(input, id);
        auto insert_job = [a = account_id, d = fresh](parvex_store::Connection& db) {
            return parvex_store::drafts::insert_named_draft(db, a, d);
        };
        auto inserting = parvex_store::co_atomic(engine.store(), insert_job);
        auto named = co_await std::move(inserting);
        using parvex_store::drafts::NamedDraft;
        if (!named.ok() || *named != NamedDraft::Inserted) {
            if (added)
                session->unedited_drafts.with([&](std::set<std::string>& ids) { ids.erase(id); });
        }
        if (!named.ok())
            co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(std::move(named).error()))};
        if (*named == NamedDraft::Exists)
            co_return parvex_base::Err{
                RpcError::user("A draft with this ID already exists.", protocol::kConflict)};
        if (*named == NamedDraft::Gone)
            co_return parvex_base::Err{
                RpcError::user("This draft was already sent or discarded.", protocol::kDraftGone)};
        engine.changed(account_id);
        created = std::move(fresh);
    } else {
        auto inserting = engine.insert_draft(account_id, input, !link.has_value());
        auto inserted = co_await std::move(inserting);
        if (!inserted.ok())
            co_return parvex_base::Err{RpcError::from(inserted.error())};
        created = std::move(inserted).value();
    }

    Draft full = created;
    full.from = draft.from;
    full.source_thread_id = draft.source_thread_id;
    full.html = draft.html;
    full.format = draft.format;
    full.signature = draft.signature;
    full.signature_span = draft.signature_span;
    auto saving = engine.save_draft(account_id, full, created.updated_at);
    auto saved = co_await std::move(saving);
    if (!saved.ok())
        co_return parvex_base::Err{RpcError::from(saved.error())};
    Draft result = std::move(saved).value();

    if (!forwarded.empty()) {
        ForwardFolder folder;
        auto writing = forward_files(rpc, account_id, result.id, forwarded, folder);
        auto paths = co_await std::move(writing);
        if (!paths.ok())
            co_return parvex_base::Err{std::move(paths).error()};
        auto attaching = parvex_core::attachments::attach_files(
            rpc.engine_handle(), engine.documents(), account_id, result.id, std::move(*paths),
            result.updated_at);
        auto attached = co_await std::move(attaching);
        if (!attached.ok())
            co_return parvex_base::Err{RpcError::from(attached.error())};
        result = std::move(attached).value();
    }
    if (for_current && rpc.account_id() != account_id)
        co_return parvex_base::Err{RpcError::user(std::string(protocol::kAccountChangedText),
                                                  protocol::kAccountChanged)};
    nlohmann::json out = nlohmann::json::object();
    out["draft"] = parvex_model::draft::draft_value(result);
    co_return detail::with_stamp_for(rpc, account_id, std::move(out));
}

}  // namespace parvex_rpc::rpc::compose
