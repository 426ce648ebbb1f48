// g++ 12 reports a false -Wmismatched-new-delete on Asio coroutine frames inlined here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "parvex_core/documents/message_document.hpp"

#include <set>

#include <parvex_mime/base64.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_mime/html_images.hpp>

#include "parvex_core/documents/attachments.hpp"
#include "parvex_core/documents/remote_images.hpp"

namespace parvex_core::documents {

namespace {

namespace images = parvex_mime::html::images;

std::string data_url(const std::string& type, const parvex_store::parts::Bytes& bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return "data:" + type + ";base64," + parvex_mime::base64::encode(raw);
}

}  // namespace

std::vector<std::string> offline_keep_list(const parvex_model::mail::Message& message) {
    const std::int64_t html_bytes =
        message.html ? static_cast<std::int64_t>(message.html->size()) : 0;
    const std::int64_t budget = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(kInlineImageBudget) - (2 * html_bytes + 65'536));
    std::vector<std::string> ids;
    std::uint64_t total = 0;
    for (const auto& a : message.attachments) {
        if (!a.embedded || a.inline_data || a.local_id || !a.part_id || a.part_id->empty() ||
            !parvex_mime::gmail::inline_image_type(a.content_type))
            continue;
        total += inline_image_estimate(a.size);
        ids.push_back(*a.part_id);
    }
    if (total > static_cast<std::uint64_t>(budget))
        return {};
    return ids;
}

parvex_base::async::Task<EngineResult<std::optional<RenderedDocument>>> reader_document(
    std::shared_ptr<engine::Engine> engine, Services& services, std::string account_id,
    parvex_model::mail::Message message, DocumentVariant variant, bool remote_images,
    bool interactive) {
    using Out = std::optional<RenderedDocument>;
    auto session = engine->session(account_id);
    if (!session.ok())
        co_return parvex_base::Err{std::move(session).error()};
    if (!message.html)
        co_return Out{};
    const std::string html = *message.html;
    const std::string base_key = message_job_key(account_id, message);

    // The scan of the content ids the body refers to.
    HtmlJobs<HtmlWork::ImageScan> scans(services.html, services.html.image_ids,
                                        services.html.budget);
    auto clock = services.clock;
    auto scanned_task = scans.run(base_key, [html, clock] {
        const auto start = clock->elapsed();
        auto ids = images::inline_image_ids(html);
        const auto end = clock->elapsed();
        return HtmlWork::ImageScan{std::move(ids), end > start ? end - start : Duration{0}};
    });
    auto scanned = co_await std::move(scanned_task);
    if (!scanned.ok())
        co_return parvex_base::Err{std::move(scanned).error()};
    if (!*scanned)
        co_return Out{};
    const std::set<std::string> referenced((*scanned)->first.begin(), (*scanned)->first.end());
    const Duration scan_time = (*scanned)->second;

    const std::vector<std::string> keep = offline_keep_list(message);
    InlineImages inline_images;
    std::vector<parvex_store::parts::KeptPart> kept;
    std::uint64_t total = 0;
    for (const auto& a : message.attachments) {
        if (!a.content_id)
            continue;
        const std::string id = images::normalize_content_id(*a.content_id);
        if (referenced.count(id) == 0)
            continue;
        if (std::any_of(inline_images.begin(), inline_images.end(),
                        [&](const auto& entry) { return entry.first == id; }))
            continue;
        const auto type = parvex_mime::gmail::inline_image_type(a.content_type);
        if (!type)
            continue;
        if (total + inline_image_estimate(a.size) > kInlineImageBudget)
            continue;
        auto read_task =
            attachments::read_attachment(engine, services, account_id, a,
                                         attachments::request_context(0, interactive ? 1 : 0, 0));
        auto read = co_await std::move(read_task);
        if (!read.ok())
            continue;
        const std::uint64_t cost = inline_image_estimate(read->bytes.size());
        if (total + cost > kInlineImageBudget)
            continue;
        total += cost;
        inline_images.emplace_back(id, data_url(*type, read->bytes));
        if (read->fetched && a.part_id && !a.part_id->empty() &&
            std::find(keep.begin(), keep.end(), *a.part_id) != keep.end())
            kept.emplace_back(a, std::move(read->bytes));
    }
    if (!kept.empty()) {
        auto awaited_3 = attachments::keep_parts(engine, account_id, message.id, std::move(kept));
        co_await std::move(awaited_3);
    }

    std::string document_key = base_key;
    document_key += '\0';
    document_key += parvex_mime::html::debug_text(variant);
    document_key += '\0';
    document_key += remote_images ? "true" : "false";
    document_key += '\0';
    document_key += interactive ? "true" : "false";
    const Duration budget =
        services.html.budget > scan_time ? services.html.budget - scan_time : Duration{0};
    HtmlJobs<std::optional<RenderedDocument>> pages(services.html, services.html.documents, budget);
    auto rendered_task = pages.run(
        document_key, [html, inline_images = std::move(inline_images), remote_images, variant] {
            return render_document(html, inline_images, remote_images, variant);
        });
    auto rendered = co_await std::move(rendered_task);
    if (!rendered.ok())
        co_return parvex_base::Err{std::move(rendered).error()};
    if (!*rendered)
        co_return Out{};
    co_return std::move(**rendered);
}

}  // namespace parvex_core::documents
