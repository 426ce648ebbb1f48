// The settings record (`settings.get`, the snapshot's settings) and `settings.set`, with the
// appearance file it writes.
//
// `settings.set` checks every value first, then writes the account preferences, the badge
// choice and the app-wide store values in one store transaction, so they change together or not
// at all. The appearance file's new content is written and flushed before that transaction and
// put in place by a rename after it; a failure before the commit leaves everything as it was.
// The appearance lock is held from the read of the file to that rename, so two changes at once
// both take effect.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <parvex_base/async/mutex.hpp>
#include <parvex_core/documents/attachments.hpp>
#include <parvex_core/documents/remote_images.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_protocol/settings.hpp>
#include <parvex_store/avatars.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/list_rows.hpp>
#include <parvex_store/preferences.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"
#include "parvex_rpc/wire.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

namespace snap = parvex_protocol::snapshot;
constexpr parvex_diagnostics::Logger kSettingsLog{"parvex_rpc::settings"};

constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kSendRefusal = "Sign in to this account to write from it.";

// One appearance change at a time, engine-wide, held from the read of the file to the rename
// of its new content, across the store transaction in between: a second change reads the first
// one's file, and the one staging name is never shared. An asynchronous lock, so that a waiting
// change holds no runtime thread.
parvex_base::async::Mutex& appearance_lock() {
    static parvex_base::async::Mutex mu;
    return mu;
}

std::string appearance_path(const std::string& data_dir) {
    return data_dir + "/" + std::string(kAppearanceFile);
}

bool appearance_usable(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty() &&
           it->get_ref<const std::string&>().size() <= 32;
}

std::string settings_os_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Writes the bytes to `path` and flushes them to the disk.
parvex_base::Result<void, std::string> settings_write_synced(const std::string& path,
                                                             const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return parvex_base::Err{settings_os_error("open")};
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            auto error = settings_os_error("write");
            ::close(fd);
            return parvex_base::Err{std::move(error)};
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto error = settings_os_error("fsync");
        ::close(fd);
        return parvex_base::Err{std::move(error)};
    }
    if (::close(fd) != 0)
        return parvex_base::Err{settings_os_error("close")};
    return {};
}

// Renames the written partial file over the file and flushes the folder, so the rename itself
// survives a power cut.
parvex_base::Result<void, std::string> settings_put_in_place(const std::string& data_dir) {
    const auto path = appearance_path(data_dir);
    if (::rename((path + std::string(kPartialSuffix)).c_str(), path.c_str()) != 0)
        return parvex_base::Err{settings_os_error("rename")};
    const int dir = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return parvex_base::Err{settings_os_error("open folder")};
    const int synced = ::fsync(dir);
    auto error = synced != 0 ? settings_os_error("fsync folder") : std::string();
    ::close(dir);
    if (synced != 0)
        return parvex_base::Err{std::move(error)};
    return {};
}

// The account list entry with this id that counts (a Gmail account, or any while sign-in is not
// allowed).
std::optional<Account> settings_counting(const std::vector<Account>& accounts,
                                         const std::string& id, bool sign_in_allowed) {
    for (const auto& a : accounts) {
        if (a.id == id && (a.mode == "gmail" || !sign_in_allowed))
            return a;
    }
    return std::nullopt;
}

}  // namespace

std::map<std::string, std::string> read_appearance(const std::string& data_dir) {
    nlohmann::json object = nlohmann::json::object();
    {
        std::ifstream in(appearance_path(data_dir), std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object())
                object = std::move(parsed);
        }
    }
    std::map<std::string, std::string> out;
    const std::string palette =
        appearance_usable(object, "palette") ? object["palette"].get<std::string>() : "default";
    auto pick = [&](const char* key, const std::string& fallback) {
        out[key] = appearance_usable(object, key) ? object[key].get<std::string>() : fallback;
    };
    pick("accent", "iris");
    pick("darkPalette", palette);
    pick("density", "comfortable");
    pick("lightPalette", palette);
    pick("theme", "system");
    return out;
}

std::string appearance_text(const std::map<std::string, std::string>& values) {
    nlohmann::json object = nlohmann::json::object();
    for (const char* key : {"accent", "darkPalette", "density", "lightPalette", "theme"}) {
        auto it = values.find(key);
        object[key] = it == values.end() ? std::string() : it->second;
    }
    return object.dump();  // nlohmann keeps object members in key order
}

parvex_base::Result<void, std::string> write_appearance(
    const std::string& data_dir, const std::map<std::string, std::string>& values) {
    auto written = settings_write_synced(appearance_path(data_dir) + std::string(kPartialSuffix),
                                         appearance_text(values));
    if (!written.ok())
        return written;
    return settings_put_in_place(data_dir);
}

Task<RpcResult<snap::Settings>> settings_with(MailRpc& rpc, std::string signature) {
    auto engine = rpc.engine_handle();
    snap::Settings out;
    auto appearance = read_appearance(engine->data_dir());
    auto downloads_reading = parvex_core::attachments::attachment_downloads(engine);
    auto downloads = co_await std::move(downloads_reading);
    if (!downloads.ok())
        co_return parvex_base::Err{RpcError::from(downloads.error())};
    out.theme = appearance["theme"];
    out.light_palette = appearance["lightPalette"];
    out.dark_palette = appearance["darkPalette"];
    out.density = appearance["density"];
    out.accent = appearance["accent"];
    out.signature = std::move(signature);
    out.attachment_downloads = static_cast<snap::AttachmentDownloads>(downloads->first);
    out.attachment_download_bytes = downloads->second;
    auto remote_reading = parvex_core::documents::load_remote_images(engine);
    auto remote = co_await std::move(remote_reading);
    if (!remote.ok())
        co_return parvex_base::Err{RpcError::from(remote.error())};
    out.load_remote_images = *remote;
    auto logos_reading = parvex_store::co_read(
        engine->store(), [](parvex_store::Connection& db) { return parvex_store::avatars::sender_logos(db); });
    auto logos = co_await std::move(logos_reading);
    out.sender_logos = logos.ok() ? *logos : true;
    auto default_reading = parvex_store::co_read(engine->store(), [](parvex_store::Connection& db) {
        return parvex_store::budget::preference(db, "default-send-account");
    });
    auto stored_default = co_await std::move(default_reading);
    if (!stored_default.ok())
        co_return parvex_base::Err{
            RpcError::from(parvex_core::EngineError(std::move(stored_default).error()))};
    if (*stored_default && !(*stored_default)->empty()) {
        auto accounts_reading = rpc.read_accounts();
        auto accounts = co_await std::move(accounts_reading);
        if (!accounts.ok())
            co_return parvex_base::Err{std::move(accounts).error()};
        auto found = settings_counting(*accounts, **stored_default, rpc.shared().sign_in_allowed());
        if (found && !rpc.account_signed_out(*found))
            out.default_send_account = **stored_default;
    }
    co_return out;
}

Task<RpcResult<parvex_protocol::replies::SettingsResult>> settings_result(MailRpc& rpc,
                                                                         std::string account_id) {
    parvex_protocol::replies::SettingsResult out;
    out.account_id = account_id;
    out.revision = rpc.shared().revision();
    auto preferences_reading = rpc.read_preferences_of(account_id);
    auto preferences = co_await std::move(preferences_reading);
    if (!preferences.ok())
        co_return parvex_base::Err{std::move(preferences).error()};
    auto settings_reading = settings_with(rpc, preferences->signature);
    auto settings = co_await std::move(settings_reading);
    if (!settings.ok())
        co_return parvex_base::Err{std::move(settings).error()};
    out.settings = std::move(settings).value();
    if (account_id != rpc.account_id()) {
        auto record_reading = rpc.account_from(account_id, true);
        auto record = co_await std::move(record_reading);
        if (!record.ok())
            co_return parvex_base::Err{std::move(record).error()};
        auto cache_settings_reading = rpc.cache_settings_of(account_id);
        auto cache_settings = co_await std::move(cache_settings_reading);
        if (!cache_settings.ok())
            co_return parvex_base::Err{std::move(cache_settings).error()};
        out.cache_settings = *cache_settings;
        auto cache_status_reading = rpc.cache_status_of(account_id, std::nullopt);
        auto cache_status = co_await std::move(cache_status_reading);
        if (!cache_status.ok())
            co_return parvex_base::Err{std::move(cache_status).error()};
        out.cache_status = *cache_status;
        out.identities = std::vector<snap::SendIdentity>{};
    }
    out.preferences = wire::preferences(std::move(preferences).value());
    co_return out;
}

Task<RpcResult<nlohmann::json>> settings_set(MailRpc& rpc, nlohmann::json params) {
    using parvex_protocol::settings::SettingsSetParams;
    auto gate = rpc.settings_params<SettingsSetParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (!p->values_acceptable())
        co_return parvex_base::Err{RpcError::invalid()};
    if (p->default_send_account && !p->default_send_account->empty()) {
        if (auto b = params::bounded(*p->default_send_account, 512); !b.ok())
            co_return parvex_base::Err{RpcError::invalid()};
        auto accounts_reading = rpc.accounts();
        auto accounts = co_await std::move(accounts_reading);
        if (!accounts.ok())
            co_return parvex_base::Err{std::move(accounts).error()};
        auto found =
            settings_counting(*accounts, *p->default_send_account, rpc.shared().sign_in_allowed());
        if (!found)
            co_return parvex_base::Err{RpcError::invalid()};
        if (rpc.account_signed_out(*found))
            co_return parvex_base::Err{
                RpcError::user(std::string(kSendRefusal), protocol::kUnavailable)};
    }
    auto engine = rpc.engine_handle();
    const std::string account = p->account_id;
    const bool preferences_change = p->signature || p->signature_replies || p->default_reply_all ||
                                    p->mark_read || p->undo_send_seconds || p->sync_drafts ||
                                    p->notifications || p->notify_for;
    const bool appearance_change =
        p->theme || p->light_palette || p->dark_palette || p->density || p->accent;
    const bool values_change = p->load_remote_images || p->attachment_downloads ||
                               p->attachment_download_bytes || p->default_send_account;
    if (preferences_change) {
        if (auto session = engine->session(account); !session.ok())
            co_return parvex_base::Err{RpcError::from(session.error())};
    }

    // The appearance file's new content goes to disk first; it is put in place after the commit.
    bool appearance_staged = false;
    parvex_base::async::Mutex::Guard appearance_guard;
    if (appearance_change) {
        auto appearance_locking = appearance_lock().lock();
        appearance_guard = co_await std::move(appearance_locking);
        auto values = read_appearance(engine->data_dir());
        auto set = [&](const char* key, const std::optional<std::string>& v) {
            if (v)
                values[key] = *v;
        };
        set("theme", p->theme);
        set("lightPalette", p->light_palette);
        set("darkPalette", p->dark_palette);
        set("density", p->density);
        set("accent", p->accent);
        auto written = settings_write_synced(
            appearance_path(engine->data_dir()) + std::string(kPartialSuffix),
            appearance_text(values));
        if (!written.ok())
            co_return parvex_base::Err{RpcError::internal(written.error())};
        appearance_staged = true;
    }

    // Every store change in one transaction.
    const SettingsSetParams change = *p;
    auto job = [change, account, preferences_change](parvex_store::Connection& db)
        -> parvex_store::StoreResult<std::vector<std::string>> {
        std::vector<std::string> changed;
        if (change.sender_logos) {
            PARVEX_TRY_VOID(parvex_store::budget::set_preference(db, "sender-logos",
                                                                 *change.sender_logos ? "true" : "false"));
            // Cached sender pictures go with the switch.
            if (!*change.sender_logos)
                PARVEX_TRY_VOID(db.exec("DELETE FROM avatars WHERE key LIKE 'sender:%'"));
        }
        if (preferences_change) {
            PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, account));
            if (change.signature)
                prefs.signature = *change.signature;
            if (change.signature_replies)
                prefs.signature_replies = *change.signature_replies;
            if (change.default_reply_all)
                prefs.default_reply_all = *change.default_reply_all;
            if (change.mark_read)
                prefs.mark_read = static_cast<parvex_model::preferences::MarkRead>(*change.mark_read);
            if (change.undo_send_seconds)
                prefs.undo_send_seconds = *change.undo_send_seconds;
            if (change.sync_drafts)
                prefs.sync_drafts = *change.sync_drafts;
            if (change.notifications)
                prefs.notifications = *change.notifications;
            if (change.notify_for)
                prefs.notify_for = *change.notify_for;
            PARVEX_TRY_VOID(parvex_store::preferences::save_preferences(db, account, prefs));
            changed.push_back(account);
        }
        if (change.badge) {
            PARVEX_TRY(ids, parvex_store::list_rows::set_badge_everywhere(
                                db, static_cast<parvex_model::preferences::BadgeCount>(*change.badge)));
            changed.insert(changed.end(), ids.begin(), ids.end());
        }
        if (change.load_remote_images)
            PARVEX_TRY_VOID(parvex_store::budget::set_preference(
                db, "load-remote-images", *change.load_remote_images ? "true" : "false"));
        if (change.attachment_downloads)
            PARVEX_TRY_VOID(parvex_store::budget::set_preference(
                db, "attachment-downloads", snap::wire_name(*change.attachment_downloads)));
        if (change.attachment_download_bytes)
            PARVEX_TRY_VOID(parvex_store::budget::set_preference(
                db, "attachment-download-bytes", std::to_string(*change.attachment_download_bytes)));
        if (change.default_send_account)
            PARVEX_TRY_VOID(parvex_store::budget::set_preference(db, "default-send-account",
                                                                 *change.default_send_account));
        return changed;
    };
    const bool store_change = change.sender_logos || preferences_change || change.badge || values_change;
    if (store_change) {
        auto writing = parvex_store::co_atomic(engine->store(), std::move(job));
        auto written = co_await std::move(writing);
        if (!written.ok()) {
            if (appearance_staged)
                ::unlink((appearance_path(engine->data_dir()) + std::string(kPartialSuffix)).c_str());
            co_return parvex_base::Err{
                RpcError::from(parvex_core::EngineError(std::move(written).error()))};
        }
        for (const auto& id : *written)
            engine->changed(id);
        if (change.sync_drafts)
            engine->reset_draft_sync(account, *change.sync_drafts);
        rpc.shared().bump();
    }
    if (appearance_staged) {
        auto placed = settings_put_in_place(engine->data_dir());
        if (!placed.ok()) {
            // The other changes are committed: the answer shows what is in effect.
            kSettingsLog.warn("appearance_write_failed",
                              {{"category", "engine"}, {"outcome", "failed"}});
        } else {
            rpc.shared().bump();
        }
    }
    appearance_guard.unlock();
    auto building = settings_result(rpc, account);
    auto result = co_await std::move(building);
    if (!result.ok())
        co_return parvex_base::Err{std::move(result).error()};
    co_return parvex_base::json::to_value(*result);
}

}  // namespace parvex_rpc::rpc::queries
