// Label creation and label colours, with the one colour request sent to Gmail.
#include "parvex_core/labels/directory.hpp"

#include "parvex_core/engine/engine.hpp"
#include "parvex_core/labels/labels.hpp"
#include "parvex_core/triage/payload.hpp"

#include <parvex_gmail/client.hpp>
#include <parvex_gmail/labels.hpp>
#include <parvex_gmail/sync.hpp>
#include <parvex_model/snooze.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::labels {

namespace {

using parvex_gmail::GmailError;
using parvex_gmail::GmailErrorKind;
using parvex_gmail::client::GmailClient;
using parvex_model::labels::LabelType;
namespace ut = parvex_model::unicode_text;

constexpr std::uint32_t kLabelDirectoryContext = 0;
constexpr std::uint64_t kColorAnswerLimit = 16'777'216;

bool directory_ascii_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ut::ascii_lowercase(a) == ut::ascii_lowercase(b);
}

bool directory_user_label(const MailLabel& l) {
    return l.type == LabelType::User && !parvex_model::snooze::is_app_label_name(l.name);
}

// PATCH users/me/labels/{id} with only the colour, sent once; the answer must be a valid label of
// that id, else the change counts as not confirmed.
Task<parvex_gmail::requests::GmailResult<MailLabel>> directory_color_request(
    std::shared_ptr<GmailClient> client, std::string label_id, std::optional<LabelColor> color) {
    using R = parvex_gmail::requests::GmailResult<MailLabel>;
    nlohmann::json body = {{"color", nullptr}};
    if (color)
        body["color"] = {{"backgroundColor", color->background_color},
                         {"textColor", color->text_color}};
    auto sending = client->post_once_method(
        "PATCH", "users/me/labels/" + parvex_gmail::sync::path_segment(label_id), body.dump(), 1,
        kLabelDirectoryContext);
    auto sent = co_await std::move(sending);
    if (!sent.ok())
        co_return R{parvex_base::Err{std::move(sent).error()}};
    auto answer =
        GmailClient::read_json_limited<nlohmann::json>(std::move(sent).value(), kColorAnswerLimit, true);
    if (!answer.ok())
        co_return R{parvex_base::Err{std::move(answer).error()}};
    auto label = parvex_gmail::labels::listed_label(*answer, LabelType::User);
    if (!label || !label->is_valid() || label->id != label_id) {
        auto invalid = GmailError::with_message(
            GmailErrorKind::Invalid, std::string(parvex_gmail::labels::kInvalidLabelMessage));
        invalid.maybe_sent = true;
        co_return R{parvex_base::Err{std::move(invalid)}};
    }
    co_return R{std::move(*label)};
}

// Stores the new directory, then installs it in the session and announces the account.
Task<EngineResult<void>> directory_install(engine::Engine& engine,
                                           std::shared_ptr<engine::Session> s,
                                           std::vector<MailLabel> directory) {
    auto save = [a = s->account_id, directory](parvex_store::Connection& db) {
        return parvex_store::cache::save_mail_labels(db, a, directory);
    };
    auto writing = parvex_store::co_atomic(engine.store(), std::move(save));
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return parvex_base::Err{EngineError(std::move(written).error())};
    s->backfill.labels.set(std::move(directory));
    engine.changed(s->account_id);
    co_return EngineResult<void>{};
}

}  // namespace

Task<EngineResult<MailLabel>> create_label(std::shared_ptr<engine::Engine> engine,
                                           std::string account_id, std::string name_sent,
                                           std::optional<LabelColor> color) {
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    const std::string name(ut::trim(name_sent));
    if (auto refused = label_name_error(name))
        co_return parvex_base::Err{EngineError::user_facing(std::move(*refused))};
    if (parvex_model::snooze::is_app_label_name(name))
        co_return parvex_base::Err{
            EngineError::user_facing(name + " is reserved for Parvex snoozes.")};

    auto locking = s->mailbox_lock.lock();
    auto held = co_await std::move(locking);
    auto reading = engine->directory(s);
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return parvex_base::Err{std::move(read).error()};
    auto directory = std::move(read).value();

    auto existing = std::find_if(directory.begin(), directory.end(), [&](const MailLabel& l) {
        return directory_ascii_equal(l.name, name);
    });
    auto palette = palette_color(std::move(color));
    MailLabel result;
    if (existing != directory.end()) {
        result = *existing;
    } else {
        if (!palette.ok())
            co_return parvex_base::Err{std::move(palette).error()};
        if (s->mode == "demo") {
            result.id = "local-" + triage::payload::new_operation_id();
            result.name = name;
            result.type = LabelType::User;
            result.color = *palette;
        } else {
            auto client = s->gmail();
            if (!client)
                co_return parvex_base::Err{EngineError::not_connected()};
            auto verifying = engine->verify_identity(client, kLabelDirectoryContext);
            auto verified = co_await std::move(verifying);
            if (!verified.ok())
                co_return parvex_base::Err{std::move(verified).error()};
            auto creating = client->create_label(name, *palette, kLabelDirectoryContext);
            auto created = co_await std::move(creating);
            if (!created.ok()) {
                if (created.error().status == std::optional<std::uint16_t>(400))
                    co_return parvex_base::Err{EngineError::user_facing(
                        "Gmail didn't accept the label name " + name + ". Choose another name.")};
                co_return parvex_base::Err{EngineError(std::move(created).error())};
            }
            result = std::move(created).value();
        }
    }
    if (result.type == LabelType::System)
        co_return parvex_base::Err{
            EngineError::user_facing("Gmail reserves the name " + name + ". Choose another name.")};

    std::erase_if(directory, [&](const MailLabel& l) { return l.id == result.id; });
    directory.push_back(result);
    if (!std::all_of(directory.begin(), directory.end(),
                     [](const MailLabel& l) { return l.is_valid(); }))
        co_return parvex_base::Err{EngineError::user_facing("Invalid label directory.")};
    auto installing = directory_install(*engine, s, std::move(directory));
    auto installed = co_await std::move(installing);
    if (!installed.ok())
        co_return parvex_base::Err{std::move(installed).error()};
    co_return result;
}

Task<EngineResult<MailLabel>> set_label_color(std::shared_ptr<engine::Engine> engine,
                                              std::string account_id, std::string label_id,
                                              std::optional<LabelColor> color_sent) {
    auto palette = palette_color(std::move(color_sent));
    if (!palette.ok())
        co_return parvex_base::Err{std::move(palette).error()};
    const std::optional<LabelColor> color = *palette;
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();

    auto locking = s->mailbox_lock.lock();
    auto held = co_await std::move(locking);
    auto reading = engine->directory(s);
    auto read = co_await std::move(reading);
    if (!read.ok())
        co_return parvex_base::Err{std::move(read).error()};
    auto directory = std::move(read).value();
    auto target = std::find_if(directory.begin(), directory.end(), [&](const MailLabel& l) {
        return l.id == label_id && directory_user_label(l);
    });
    if (target == directory.end())
        co_return parvex_base::Err{EngineError::user_facing("Unknown custom label.")};

    MailLabel updated = *target;
    if (s->mode == "demo") {
        updated.color = color;
    } else {
        auto client = s->gmail();
        if (!client)
            co_return parvex_base::Err{EngineError::not_connected()};
        auto verifying = engine->verify_identity(client, kLabelDirectoryContext);
        auto verified = co_await std::move(verifying);
        if (!verified.ok())
            co_return parvex_base::Err{std::move(verified).error()};
        auto requesting = directory_color_request(client, label_id, color);
        auto answered = co_await std::move(requesting);
        if (!answered.ok()) {
            const auto& e = answered.error();
            static constexpr std::uint16_t kDefinite[] = {400, 401, 403, 404, 413, 429};
            const bool definite =
                e.status && std::find(std::begin(kDefinite), std::end(kDefinite), *e.status) !=
                                std::end(kDefinite);
            if (e.maybe_sent && !definite)
                co_return parvex_base::Err{EngineError::user_facing(
                    "The colour change could not be confirmed. Check the label's colour before "
                    "trying again.")};
            co_return parvex_base::Err{EngineError(std::move(answered).error())};
        }
        // Gmail's answer keeps the directory's name and type; only its colour is taken.
        updated.color = answered->color;
    }
    for (auto& l : directory) {
        if (l.id == label_id)
            l = updated;
    }
    auto installing = directory_install(*engine, s, std::move(directory));
    auto installed = co_await std::move(installing);
    if (!installed.ok())
        co_return parvex_base::Err{std::move(installed).error()};
    if (updated.color != color)
        co_return parvex_base::Err{
            EngineError::user_facing("Gmail didn't change this label's colour.")};
    co_return updated;
}

}  // namespace parvex_core::labels
