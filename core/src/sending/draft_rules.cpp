// The pure draft rules: readable recipients, empty drafts, and recipient sets of Sent copies.
#include "parvex_core/sending/draft_sync.hpp"

#include <parvex_mime/compose.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_mime/recipients.hpp>
#include <parvex_model/unicode_text.hpp>

#include <set>

namespace parvex_core::draft_sync {

namespace ut = parvex_model::unicode_text;

namespace {

bool rules_blank(const std::optional<std::string>& text) {
    return !text || ut::is_blank(*text);
}

// Maximal runs of characters that are not White_Space.
std::vector<std::string> rules_words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = ut::next_char(text, i);
        if (ut::is_white_space(c)) {
            if (!word.empty())
                out.push_back(std::exchange(word, {}));
        } else {
            word.append(text.substr(start, i - start));
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

// One side of a recipient comparison.
struct RecipientSide {
    enum class Kind { Absent, Unreadable, Set } kind = Kind::Absent;
    std::set<std::string> addresses;
    static RecipientSide absent() { return {}; }
    static RecipientSide unreadable() { return {Kind::Unreadable, {}}; }
};

// Header unfolding: each folding line break with the white space after it becomes one space,
// the four forms taken in turn.
std::string replace_all(const std::string& text, std::string_view from) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
        out.append(text, at, hit - at);
        out.push_back(' ');
        at = hit + from.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

bool plain_address(std::string_view address) {
    const auto at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size())
        return false;
    for (std::size_t i = 0; i < address.size();) {
        const char32_t c = ut::next_char(address, i);
        if (ut::is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '<' ||
            c == '>' || c == ',' || c == ';')
            return false;
    }
    return true;
}

RecipientSide message_side(const std::string& value) {
    std::string text = value;
    for (std::string_view fold : {"\r\n ", "\r\n\t", "\n ", "\n\t"})
        text = replace_all(text, fold);
    if (text.find_first_of("\r\n") != std::string::npos)
        return RecipientSide::unreadable();
    auto list = parvex_mime::gmail::unfold_address(text);
    if (!list || list->empty())
        return RecipientSide::unreadable();
    RecipientSide side{RecipientSide::Kind::Set, {}};
    for (const auto& entry : *list) {
        if (!entry)
            return RecipientSide::unreadable();
        const std::string_view address = ut::trim(*entry);
        if (!plain_address(address))
            return RecipientSide::unreadable();
        side.addresses.insert(ut::lowercase(address));
    }
    return side;
}

RecipientSide draft_side(const std::optional<std::string>& field) {
    if (rules_blank(field))
        return RecipientSide::absent();
    auto list = parvex_mime::recipients::parse_recipients_lenient(*field);
    if (list.empty())
        return RecipientSide::unreadable();
    RecipientSide side{RecipientSide::Kind::Set, {}};
    for (const auto& r : list)
        side.addresses.insert(ut::lowercase(r.address));
    return side;
}

bool sides_match(const RecipientSide& a, const RecipientSide& b) {
    using K = RecipientSide::Kind;
    if (a.kind == K::Absent && b.kind == K::Absent)
        return true;
    return a.kind == K::Set && b.kind == K::Set && a.addresses == b.addresses;
}

// The message side of a header given as all its values: several header lines of one name are
// not one readable value.
RecipientSide values_side(const std::vector<std::string>& values) {
    if (values.empty())
        return RecipientSide::absent();
    if (values.size() > 1)
        return RecipientSide::unreadable();
    return message_side(values.front());
}

}  // namespace

bool addressable(const Draft& draft) {
    for (const auto* field : {&draft.cc, &draft.bcc}) {
        if (!rules_blank(*field) && parvex_mime::recipients::parse_recipients_lenient(**field).empty())
            return false;
    }
    return ut::is_blank(draft.to) || !parvex_mime::recipients::parse_recipients_lenient(draft.to).empty();
}

bool is_empty_draft(const Draft& draft) {
    bool body_blank = ut::is_blank(draft.body);
    if (!body_blank && draft.signature && rules_words(draft.body) == rules_words(*draft.signature))
        body_blank = true;
    if (!ut::is_blank(draft.to) || !rules_blank(draft.cc) || !rules_blank(draft.bcc) ||
        !ut::is_blank(draft.subject) || !body_blank)
        return false;
    if (draft.attachments && !draft.attachments->empty())
        return false;
    if (draft.format == parvex_model::draft::DraftFormat::Html)
        return true;
    if (!draft.html)
        return true;
    return ut::is_blank(parvex_mime::compose::html_to_plain(*draft.html));
}

bool same_recipients(const std::optional<std::string>& header,
                     const std::optional<std::string>& field) {
    return sides_match(header ? message_side(*header) : RecipientSide::absent(), draft_side(field));
}

bool sent_copy_matches(const std::vector<std::string>& to, const std::vector<std::string>& cc,
                       const std::vector<std::string>& bcc, const Draft& draft) {
    if (!sides_match(values_side(to), draft_side(draft.to)))
        return false;
    if (!sides_match(values_side(cc), draft_side(draft.cc)))
        return false;
    return bcc.empty() || sides_match(values_side(bcc), draft_side(draft.bcc));
}

}  // namespace parvex_core::draft_sync
