// Attachment downloads of the reader: one attachment opened, previewed, saved or shared, and the
// Download All batches whose last file is revealed once every download of the batch answered.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/reads.hpp"

namespace parvex_client::app {
namespace {

// The account a download intent was made for.
const std::string* download_account(const Intent& intent) {
    if (const auto* d = intent.get<Intent::Download>())
        return &d->account_id;
    if (const auto* d = intent.get<Intent::DownloadShare>())
        return &d->account_id;
    if (const auto* d = intent.get<Intent::DownloadBatch>())
        return &d->account_id;
    return nullptr;
}

const std::string* download_key(const Intent& intent) {
    if (const auto* d = intent.get<Intent::Download>())
        return &d->attachment_key;
    if (const auto* d = intent.get<Intent::DownloadShare>())
        return &d->attachment_key;
    if (const auto* d = intent.get<Intent::DownloadBatch>())
        return &d->attachment_key;
    return nullptr;
}

}  // namespace

bool MailApp::attachment_downloading(const std::string& key) const {
    if (!account_id)
        return false;
    return std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
        const std::string* account = download_account(entry.second);
        const std::string* k = download_key(entry.second);
        return account && k && *account == *account_id && *k == key;
    });
}

void MailApp::attachment_action(const std::string& message_id, const std::string& attachment_id,
                                std::string_view action) {
    if (!account_id)
        return;
    const std::string key = reader::thumbnail_key(message_id, attachment_id);
    if (attachment_downloading(key))
        return;
    download_attachment(message_id, attachment_id,
                        Intent::Download{*account_id, key, std::string(action)});
}

void MailApp::share_attachment(const std::string& message_id, const std::string& attachment_id,
                               std::optional<reader::Rect> anchor) {
    const auto* open = conversation.open_thread();
    if (!account_id || open == nullptr)
        return;
    const std::string key = reader::thumbnail_key(message_id, attachment_id);
    if (attachment_downloading(key))
        return;
    std::string anchor_text;
    if (anchor)
        anchor_text = nlohmann::json{{"x", anchor->x},
                                     {"y", anchor->y},
                                     {"width", anchor->width},
                                     {"height", anchor->height}}
                          .dump();
    download_attachment(
        message_id, attachment_id,
        Intent::DownloadShare{*account_id, key, open->id, reader_generation, anchor_text});
}

void MailApp::download_attachment(const std::string& message_id, const std::string& attachment_id,
                                  Intent intent) {
    const auto* open = conversation.open_thread();
    if (open == nullptr || !account_id)
        return;
    parvex_protocol::reads::AttachmentDownloadParams params;
    params.account_id = *account_id;
    params.thread_id = open->id;
    params.message_id = message_id;
    params.attachment_id = attachment_id;
    const auto* single = intent.get<Intent::Download>();
    if (intent.is<Intent::DownloadShare>() || (single && single->action == "quick-look"))
        params.purpose = parvex_protocol::reads::DownloadPurpose::Preview;
    request("attachment.download", params, std::move(intent));
    redraw();
}

std::vector<std::pair<std::string, std::string>> MailApp::conversation_attachments() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto* open = conversation.open_thread();
    if (open == nullptr || !reader_shown)
        return out;
    for (const auto& m : open->messages) {
        const bool html = (m.has_html || m.document) && draws_html_body(m);
        for (const auto& a : m.attachments) {
            if (a.embedded && html)
                continue;
            out.emplace_back(m.id, a.id);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> MailApp::conversation_file_attachments() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto* open = conversation.open_thread();
    if (open == nullptr || !reader_shown)
        return out;
    for (const auto& m : open->messages) {
        for (const auto& a : m.attachments) {
            if (!a.embedded)
                out.emplace_back(m.id, a.id);
        }
    }
    return out;
}

void MailApp::download_attachment_list(std::vector<std::pair<std::string, std::string>> pairs) {
    std::erase_if(pairs, [&](const auto& p) {
        return attachment_downloading(reader::thumbnail_key(p.first, p.second));
    });
    if (pairs.empty())
        return;
    if (pairs.size() == 1) {
        attachment_action(pairs.front().first, pairs.front().second, "download");
        return;
    }
    if (!account_id)
        return;
    const std::uint64_t batch = ++reader.next_download_batch;
    reader.download_batches[batch] = reader::DownloadBatch{std::nullopt, pairs.size()};
    const std::string account = *account_id;
    for (const auto& [message_id, attachment_id] : pairs)
        download_attachment(message_id, attachment_id,
                            Intent::DownloadBatch{
                                account, batch, reader::thumbnail_key(message_id, attachment_id)});
}

void MailApp::download_all_attachments() {
    download_attachment_list(conversation_attachments());
}

void MailApp::download_all_file_attachments() {
    download_attachment_list(conversation_file_attachments());
}

parvex_base::Result<void, std::string> MailApp::finish_download_batch(
    std::uint64_t batch, const std::string& account, std::optional<std::string> path) {
    auto found = reader.download_batches.find(batch);
    if (found == reader.download_batches.end())
        return {};
    if (path)
        found->second.last_path = std::move(path);
    const std::uint64_t before = found->second.remaining;
    found->second.remaining = before > 0 ? before - 1 : 0;
    if (before >= 2)
        return {};
    auto last = std::move(found->second.last_path);
    reader.download_batches.erase(found);
    if (!last || !account_id || *account_id != account)
        return {};
    return handle_native_response("download",
                                  nlohmann::json{{"accountId", account}, {"path", *last}});
}

}  // namespace parvex_client::app
