// The quick reply's record and its pure helpers: subject, draft id, built draft, labels and the
// conversation's draft row.
#include "parvex_client/composer/quick_reply.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "parvex_client/composer/body.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/names.hpp"

namespace parvex_client::composer {
namespace {

bool quick_blank(std::string_view text) {
    return rpc::trim_unicode(text).empty();
}

std::atomic<std::uint64_t> quick_uuid_fallbacks{0};

}  // namespace

void QuickReply::set_text(std::string value) {
    text = std::move(value);
    ++text_revision;
}

bool QuickReply::has_unsaved_or_inflight() const {
    if (waiting)
        return !quick_blank(text);
    if (saving || discarding)
        return true;
    switch (state) {
        case QuickReplyState::NoDraft:
            return !quick_blank(text);
        case QuickReplyState::Creating:
        case QuickReplyState::Checking:
        case QuickReplyState::Conflict:
            return true;
        case QuickReplyState::Saved:
            return quick_blank(text) || text != saved_text || (mode && *mode != saved_mode);
        case QuickReplyState::WaitingCheck:
            return !quick_blank(text) || after_delete;
    }
    return false;
}

bool QuickReply::is_dirty_ready() const {
    return state == QuickReplyState::Saved && (text != saved_text || (mode && *mode != saved_mode));
}

void QuickReply::clear_state() {
    open = false;
    reveal_until.reset();
    mode.reset();
    answered_id.reset();
    reply_fields.reset();
    reply_all_fields.reset();
    subject.reset();
    state = QuickReplyState::NoDraft;
    draft_id.reset();
    engine_copy.reset();
    quote.clear();
    saved_text.clear();
    saved_mode = false;
    after_delete = false;
    submit = QuickSubmit::None;
    saving = discarding = closing = waiting = unsettled = false;
    ++edits;
}

std::optional<HeaderFields> QuickReply::targets_for(bool reply_all) const {
    return reply_all ? reply_all_fields : reply_fields;
}

std::string reply_subject(std::string_view subject) {
    if (subject.size() >= 3) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(subject[0]) == 'r' && lower(subject[1]) == 'e' && subject[2] == ':')
            return std::string(subject);
    }
    return "Re: " + std::string(subject);
}

std::string new_draft_uuid() {
    std::array<unsigned char, 16> bytes{};
    bool read = false;
    if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
        read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        std::fclose(f);
    }
    if (!read) {
        // Without the system's randomness: the time, the process and a counter keep ids apart.
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // Nanoseconds since the epoch fit 64 bits until 2262: the high half is zero.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
        const std::uint64_t low = ns < 0 ? 0u : static_cast<std::uint64_t>(ns);
        const std::uint64_t high =
            (static_cast<std::uint64_t>(::getpid()) << 32) ^ quick_uuid_fallbacks.fetch_add(1);
        for (int i = 0; i < 8; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(low >> (8 * i));
            bytes[static_cast<std::size_t>(8 + i)] = static_cast<unsigned char>(high >> (8 * i));
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

HeaderFields header_fields(const parvex_protocol::reader::ReplyTargets& targets) {
    return HeaderFields{targets.to, targets.cc};
}

model::Draft build_quick_reply_draft(const model::Draft& saved, std::string_view text,
                                     std::string_view quote,
                                     const std::optional<HeaderFields>& fields) {
    model::Draft d = saved;
    if (fields) {
        d.to = fields->to;
        d.cc = fields->cc;
    }
    d.body = std::string(text);
    d.html = text_html(text) + std::string(quote);
    d.format = "html";
    d.signature_span.reset();
    return d;
}

std::string addressing_label(const parvex_protocol::reader::ReplyPerson& person) {
    std::string collapsed;
    std::size_t i = 0;
    const std::string& name = person.name;
    while (i < name.size()) {
        while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i])))
            ++i;
        std::size_t end = i;
        while (end < name.size() && !std::isspace(static_cast<unsigned char>(name[end])))
            ++end;
        if (end > i) {
            if (!collapsed.empty())
                collapsed += ' ';
            collapsed.append(name, i, end - i);
        }
        i = end;
    }
    if (person.email.empty())
        return collapsed;
    if (collapsed.empty() || parvex_protocol::names::name_reads_as_address(person.name))
        return person.email;
    return collapsed;
}

std::optional<std::string> addressing_summary(
    const std::vector<parvex_protocol::reader::ReplyPerson>& people) {
    if (people.empty())
        return std::nullopt;
    const std::string first = addressing_label(people[0]);
    if (people.size() == 1)
        return first;
    if (people.size() == 2)
        return first + " and " + addressing_label(people[1]);
    return first + " and " + std::to_string(people.size() - 1) + " more";
}

parvex_protocol::snapshot::RowDraft row_draft_from(const model::Draft& saved, std::string_view text,
                                                   std::string recipients) {
    std::string_view line;
    bool found = false;
    std::size_t start = 0;
    while (start <= text.size() && !found) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        if (!quick_blank(piece)) {
            line = piece;
            found = true;
        }
        start = end + 1;
    }
    std::string preview(rpc::trim_unicode(found ? line : std::string_view(saved.body)));
    // At most 1,024 characters: cut before the 1,025th UTF-8 lead byte.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < preview.size(); ++i) {
        if ((static_cast<unsigned char>(preview[i]) & 0xC0) != 0x80 && ++chars > 1024) {
            preview.resize(i);
            break;
        }
    }
    parvex_protocol::snapshot::RowDraft row;
    row.id = saved.id;
    row.recipients = std::move(recipients);
    row.preview = std::move(preview);
    row.updated_at = saved.version();
    return row;
}

}  // namespace parvex_client::composer
