// Remote images and trackers.
// g++ 12 reports a false -Wmismatched-new-delete on Asio coroutine frames inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "parvex_core/documents/remote_images.hpp"

#include <charconv>
#include <cmath>

#include <parvex_diagnostics/log.hpp>
#include <parvex_mime/html_images.hpp>
#include <parvex_mime/url.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/preferences.hpp>

namespace parvex_core::documents {

namespace {

constexpr parvex_diagnostics::Logger kImagesLog{"engine"};
namespace ut = parvex_model::unicode_text;

constexpr std::string_view kTrackerPathMarkers[] = {"/open", "/track/open", "/pixel", "/beacon"};
constexpr std::string_view kHiddenMarkers[] = {"display:none", "visibility:hidden", "width:0",
                                               "width:1px",    "width:2px",         "height:0",
                                               "height:1px",   "height:2px",        "opacity:0"};

std::string lower_ascii(std::string_view s) {
    return ut::ascii_lowercase(s);
}

// Full lower case with every White_Space character dropped.
std::string compact_style(std::string_view style) {
    const std::string lowered = ut::lowercase(style);
    std::string out;
    out.reserve(lowered.size());
    std::size_t i = 0;
    while (i < lowered.size()) {
        const auto c = static_cast<unsigned char>(lowered[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        len = std::min(len, lowered.size() - i);
        char32_t cp = c;
        if (len == 2)
            cp = ((c & 0x1F) << 6) | (lowered[i + 1] & 0x3F);
        else if (len == 3)
            cp = ((c & 0x0F) << 12) | ((lowered[i + 1] & 0x3F) << 6) | (lowered[i + 2] & 0x3F);
        else if (len == 4)
            cp = ((c & 0x07) << 18) | ((lowered[i + 1] & 0x3F) << 12) |
                 ((lowered[i + 2] & 0x3F) << 6) | (lowered[i + 3] & 0x3F);
        if (!ut::is_white_space(cp))
            out.append(lowered, i, len);
        i += len;
    }
    return out;
}

bool tracker_host(std::string_view host) {
    for (std::string_view domain : kTrackerDomains) {
        if (host == domain)
            return true;
        if (host.size() > domain.size() && host.ends_with(domain) &&
            host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

bool tracker_url(std::string_view src) {
    const auto url = parvex_mime::url::parse(src);
    if (!url)
        return false;
    if (tracker_host(url->host.value_or("")))
        return true;
    if (!url->query || url->query->empty())
        return false;
    const std::string path = lower_ascii(url->pathname());
    for (std::string_view marker : kTrackerPathMarkers) {
        if (path.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

Task<EngineResult<parvex_model::preferences::MailPreferences>> read_account_preferences(
    std::shared_ptr<Engine> engine, std::string account_id) {
    auto r_task = parvex_store::co_read(
        engine->store(), [account_id = std::move(account_id)](parvex_store::Connection& db) {
            return parvex_store::preferences::preferences(db, account_id);
        });
    auto r = co_await std::move(r_task);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return std::move(r).value();
}

}  // namespace

const std::vector<std::string_view> kTrackerDomains = {
    "list-manage.com",
    "sendgrid.net",
    "mandrillapp.com",
    "mailgun.net",
    "sparkpostmail.com",
    "mjt.lu",
    "rs6.net",
    "createsend.com",
    "exct.net",
    "hubspotemail.net",
    "sendibt3.com",
    "mailerlite.com",
    "klaviyomail.com",
    "emltrk.com",
    "mixmax.com",
    "yesware.com",
    "mailtrack.io",
    "bananatag.com",
    "mailfoogae.appspot.com",
    "getnotify.com",
    "pstmrk.it",
    "customer.io",
    "intercom-mail.com",
    "mcsv.net",
    "awstrack.me",
};

bool parse_remote_images_setting(const std::optional<std::string>& stored) {
    if (!stored || *stored == "false")
        return false;
    if (*stored == "true")
        return true;
    kImagesLog.warn("remote_images_setting_unreadable",
                    {{"key", std::string(kRemoteImagesKey)}, {"outcome", "read_as_false"}});
    return false;
}

Task<EngineResult<bool>> load_remote_images(std::shared_ptr<Engine> engine) {
    auto r_task = parvex_store::co_read(engine->store(), [](parvex_store::Connection& db) {
        return parvex_store::budget::preference(db, kRemoteImagesKey);
    });
    auto r = co_await std::move(r_task);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return parse_remote_images_setting(*r);
}

Task<EngineResult<RemoteImagesContext>> remote_images_context(std::shared_ptr<Engine> engine,
                                                              std::string account_id) {
    auto setting_task = load_remote_images(engine);
    auto setting = co_await std::move(setting_task);
    if (!setting.ok())
        co_return parvex_base::Err{std::move(setting).error()};
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto prefs_task = read_account_preferences(engine, account_id);
    auto prefs = co_await std::move(prefs_task);
    if (!prefs.ok())
        co_return parvex_base::Err{std::move(prefs).error()};
    co_return RemoteImagesContext{*setting, std::move(prefs->image_senders)};
}

bool message_remote_images(const RemoteImagesContext& context,
                           const parvex_model::mail::Message& message) {
    if (!message.image_sender || context.setting)
        return context.setting;
    const auto& list = context.image_senders;
    return std::find(list.begin(), list.end(), *message.image_sender) != list.end();
}

Task<EngineResult<bool>> message_remote_images(std::shared_ptr<Engine> engine,
                                               std::string account_id,
                                               parvex_model::mail::Message message,
                                               std::optional<bool> choice) {
    if (choice)
        co_return *choice;
    auto reading = remote_images_context(std::move(engine), std::move(account_id));
    auto context = co_await std::move(reading);
    if (!context.ok())
        co_return parvex_base::Err{std::move(context).error()};
    co_return message_remote_images(*context, message);
}

Task<EngineResult<std::optional<std::vector<std::string>>>> allow_image_sender(
    std::shared_ptr<Engine> engine, std::string account_id, std::string sender) {
    using Out = std::optional<std::vector<std::string>>;
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto lock = co_await (*session)->mailbox_lock.lock();
    auto r_task = parvex_store::co_atomic(
        engine->store(),
        [account_id, sender](parvex_store::Connection& db) -> parvex_store::StoreResult<Out> {
            PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, account_id));
            auto& list = prefs.image_senders;
            Out result;
            if (std::find(list.begin(), list.end(), sender) != list.end()) {
                result = list;
            } else if (list.size() < kImageSenderLimit) {
                list.push_back(sender);
                result = list;
            }
            PARVEX_TRY_VOID(parvex_store::preferences::save_preferences(db, account_id, prefs));
            return result;
        });
    auto r = co_await std::move(r_task);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    engine->changed(account_id);
    co_return std::move(r).value();
}

Task<EngineResult<std::vector<std::string>>> remove_image_sender(std::shared_ptr<Engine> engine,
                                                                 std::string account_id,
                                                                 std::string sender) {
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    auto lock = co_await (*session)->mailbox_lock.lock();
    auto r_task = parvex_store::co_atomic(
        engine->store(),
        [account_id, sender](
            parvex_store::Connection& db) -> parvex_store::StoreResult<std::vector<std::string>> {
            PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, account_id));
            std::erase(prefs.image_senders, sender);
            PARVEX_TRY_VOID(parvex_store::preferences::save_preferences(db, account_id, prefs));
            return prefs.image_senders;
        });
    auto r = co_await std::move(r_task);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    engine->changed(account_id);
    co_return std::move(r).value();
}

bool tiny_dimension(std::string_view value) {
    std::string_view text = ut::trim(value);
    if (text.empty())
        return false;
    if (text.front() == '+' && text.size() > 1 && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    return !std::isnan(number) && number <= 2.0;
}

std::uint64_t count_trackers(std::string_view html) {
    std::uint64_t count = 0;
    for (const auto& tag : parvex_mime::html::images::image_tags(html, {"http", "https"})) {
        const std::string src = lower_ascii(tag.src);
        if (!src.starts_with("http://") && !src.starts_with("https://"))
            continue;
        const bool tiny = (tag.width && tiny_dimension(*tag.width)) ||
                          (tag.height && tiny_dimension(*tag.height));
        bool hidden = false;
        if (!tiny) {
            const std::string style = compact_style(tag.style);
            for (std::string_view marker : kHiddenMarkers) {
                if (style.find(marker) != std::string::npos) {
                    hidden = true;
                    break;
                }
            }
        }
        if (tiny || hidden || tracker_url(tag.src))
            ++count;
    }
    return count;
}

std::string message_job_key(std::string_view account_id, const parvex_model::mail::Message& m) {
    std::string key(account_id);
    key += '\0';
    key += m.id;
    key += '\0';
    key += std::to_string(m.content_version.value_or(0));
    return key;
}

Task<EngineResult<std::uint64_t>> html_trackers(Services& services, std::string key,
                                                std::string html) {
    HtmlJobs<std::uint64_t> jobs(services.html, services.html.trackers, services.html.budget);
    auto counted_task =
        jobs.run(std::move(key), [html = std::move(html)] { return count_trackers(html); });
    auto counted = co_await std::move(counted_task);
    if (!counted.ok())
        co_return parvex_base::Err{std::move(counted).error()};
    co_return counted->value_or(0);
}

Task<EngineResult<std::uint64_t>> message_trackers(std::shared_ptr<Engine> engine,
                                                   Services& services, std::string account_id,
                                                   parvex_model::mail::Message message) {
    (void)engine;
    if (!message.html)
        co_return std::uint64_t{0};
    auto counting = html_trackers(services, message_job_key(account_id, message),
                                  std::move(*message.html));
    co_return co_await std::move(counting);
}

}  // namespace parvex_core::documents
