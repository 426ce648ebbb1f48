#include "parvex_client/composer/chips.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace parvex_client::composer {
namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string join_raw(const std::vector<RecipientChip>& chips) {
    std::string out;
    for (const auto& c : chips) {
        if (!out.empty())
            out += ", ";
        out += c.raw;
    }
    return out;
}

std::string trim_blank_end(std::string_view text) {
    std::size_t e = text.size();
    while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return std::string(text.substr(0, e));
}

bool utf8_boundary(std::string_view text, std::size_t at) {
    return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

void push_bounded(std::deque<RecipientSnapshot>& stack, RecipientSnapshot s) {
    if (stack.size() >= RecipientChips::kHistoryLimit)
        stack.pop_front();
    stack.push_back(std::move(s));
}

}  // namespace

bool single_grapheme(std::string_view text) {
    if (text.empty())
        return false;
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return u.countChar32() == 1;
    it->setText(u);
    it->first();
    return it->next() == u.length();
}

std::pair<RecipientChips, std::string> RecipientChips::from_header(std::string_view header) {
    const auto entries = scan_segments(header, U",", false);
    std::string committed(header);
    std::string typed;
    if (!entries.back().balanced) {
        const std::string& tail = entries.back().text;
        std::size_t b = 0;
        while (b < tail.size() && (tail[b] == ' ' || tail[b] == '\t'))
            ++b;
        typed = tail.substr(b);
        // The tail is the header's last entry: what comes before it is the committed part.
        std::string before(header.substr(0, header.size() - tail.size()));
        before = trim_blank_end(before);
        if (!before.empty() && before.back() == ',')
            before.pop_back();
        committed = trim_blank_end(before);
    }
    RecipientList list = RecipientList::parse(committed);
    RecipientChips field;
    const bool irregular_form =
        list.has_empty_entry || committed.find_first_of("\r\n") != std::string::npos;
    const bool all_valid =
        std::all_of(list.chips.begin(), list.chips.end(),
                    [](const RecipientChip& c) { return c.address.has_value(); });
    if (typed.empty() && !committed.empty() && !list.exact && !list.ends_open && irregular_form &&
        all_valid) {
        // A header irregular only in form is shown as written rather than broken into chips.
        committed.clear();
        typed = std::string(header);
    } else {
        field.chips = std::move(list.chips);
    }
    typed.erase(std::remove_if(typed.begin(), typed.end(),
                               [](char c) { return c == '\t' || c == '\r' || c == '\n'; }),
                typed.end());
    field.committed = std::move(committed);
    field.loaded_header = std::string(header);
    field.loaded_input = typed;
    field.input_text = typed;
    field.input_selection = InputSelection::caret(typed.size());
    return {std::move(field), typed};
}

std::string RecipientChips::compose(std::string_view typed) const {
    if (loaded_header && typed == loaded_input)
        return *loaded_header;
    if (!trim_ascii(typed).empty()) {
        if (committed.empty())
            return std::string(typed);
        return committed + ", " + std::string(typed);
    }
    return committed;
}

AppendOutcome RecipientChips::append_raw(std::string_view text) {
    const std::string entry = trim_ascii(text);
    if (entry.empty())
        return {};
    const auto segments = scan_segments(entry, U",", false);
    if (segments.size() != 1 || !segments[0].balanced)
        return {};
    const RecipientList old = RecipientList::parse(committed);
    if (old.ends_open)
        return {};
    const auto mailbox = parse_recipients_lenient(entry);
    const bool one_mailbox = mailbox.size() == 1;
    if (one_mailbox) {
        const std::string wanted = lower_ascii(mailbox[0].address);
        for (std::size_t i = 0; i < old.chips.size(); ++i) {
            if (old.chips[i].address && lower_ascii(*old.chips[i].address) == wanted)
                return {AppendOutcomeKind::Duplicate, i};
        }
    }
    std::string candidate = join_raw(old.chips);
    candidate = candidate.empty() ? entry : candidate + ", " + entry;
    RecipientList fresh = RecipientList::parse(candidate);
    bool accepted = false;
    if (one_mailbox && (old.exact || old.chips.empty())) {
        if (fresh.exact) {
            const auto before = parse_recipients_lenient(join_raw(old.chips));
            const auto after = parse_recipients_lenient(candidate);
            accepted = after.size() == before.size() + 1 &&
                       std::equal(before.begin(), before.end(), after.begin()) &&
                       after.back().address == mailbox[0].address &&
                       after.back().name.value_or("") == mailbox[0].name.value_or("");
        }
    } else {
        accepted = fresh.chips.size() == old.chips.size() + 1 && fresh.chips.back().raw == entry;
    }
    if (!accepted)
        return {};
    committed = std::move(candidate);
    loaded_header.reset();
    chips = std::move(fresh.chips);
    selection = {};
    return {AppendOutcomeKind::Added, 0};
}

std::optional<RecipientChip> RecipientChips::remove(std::size_t index) {
    if (index >= chips.size())
        return std::nullopt;
    RecipientChip removed = chips[index];
    chips.erase(chips.begin() + static_cast<std::ptrdiff_t>(index));
    committed = join_raw(chips);
    loaded_header.reset();
    chips = RecipientList::parse(committed).chips;
    selection = {};
    return removed;
}

void RecipientChips::clear_all() {
    committed.clear();
    loaded_header.reset();
    chips.clear();
    selection = {};
}

bool RecipientChips::select_last() {
    if (chips.empty())
        return false;
    selection.value = ChipSelection::Chip{chips.size() - 1};
    return true;
}

void RecipientChips::scroll_to_selection() {
    if (const auto* c = selection.chip())
        scroll.chip = c->index;
    else
        scroll.chip.reset();
    ++scroll.requests;
}

void RecipientChips::scroll_to_end() {
    scroll.chip.reset();
    ++scroll.requests;
}

std::vector<RecipientChip> RecipientChips::summary_chips(std::string_view typed) const {
    std::vector<RecipientChip> out = chips;
    const std::string trimmed = trim_ascii(typed);
    if (!trimmed.empty()) {
        for (auto& c : RecipientList::parse(trimmed).chips)
            out.push_back(std::move(c));
    }
    return out;
}

void RecipientChips::sync_initial_pending(std::string text, InputSelection selection_now) {
    loaded_input = text;
    input_text = std::move(text);
    input_selection = selection_now;
}

RecipientSnapshot RecipientChips::snapshot_with_selection(std::string_view typed,
                                                          InputSelection sel) const {
    return {committed, loaded_input, std::string(typed), loaded_header, sel};
}

RecipientSnapshot RecipientChips::snapshot(std::string_view typed) const {
    InputSelection sel = input_selection;
    sel.start = std::min(sel.start, typed.size());
    sel.end = std::min(sel.end, typed.size());
    sel.reversed = sel.reversed && sel.start < sel.end;
    return snapshot_with_selection(typed, sel);
}

void RecipientChips::push_undo(RecipientSnapshot s) {
    last_edit = EditKind::Other;
    redo_stack.clear();
    if (!undo_stack.empty() && undo_stack.back() == s)
        return;
    push_bounded(undo_stack, std::move(s));
}

std::optional<InputState> RecipientChips::undo(std::string_view typed, InputSelection sel) {
    if (undo_stack.empty())
        return std::nullopt;
    RecipientSnapshot top = std::move(undo_stack.back());
    undo_stack.pop_back();
    push_bounded(redo_stack, snapshot_with_selection(typed, sel));
    return apply_snapshot(top);
}

std::optional<InputState> RecipientChips::redo(std::string_view typed, InputSelection sel) {
    if (redo_stack.empty())
        return std::nullopt;
    RecipientSnapshot top = std::move(redo_stack.back());
    redo_stack.pop_back();
    push_bounded(undo_stack, snapshot_with_selection(typed, sel));
    return apply_snapshot(top);
}

InputState RecipientChips::apply_snapshot(const RecipientSnapshot& s) {
    committed = s.committed;
    loaded_input = s.loaded_input;
    loaded_header = s.loaded_header;
    chips = RecipientList::parse(committed).chips;
    selection = {};
    last_edit = EditKind::Other;
    input_text = s.input_text;
    input_selection = s.input_selection;
    return {s.input_text, s.input_selection};
}

void RecipientChips::record_typing_edit(std::string_view text, std::size_t caret) {
    const std::string old = input_text;
    if (text == old)
        return;
    bool new_step = false;
    EditKind kind = EditKind::Other;
    if (!input_selection.empty()) {
        new_step = true;
    } else if (text.size() > old.size()) {
        const std::size_t n = text.size() - old.size();
        kind = EditKind::Insert;
        const bool continues =
            last_edit == EditKind::Insert && caret == edit_caret + n && edit_caret <= old.size() &&
            text.substr(0, edit_caret) == std::string_view(old).substr(0, edit_caret) &&
            caret <= text.size() && text.substr(caret) == std::string_view(old).substr(edit_caret);
        new_step = !continues;
    } else if (text.size() < old.size()) {
        const std::size_t n = old.size() - text.size();
        if (caret + n > old.size() || !utf8_boundary(old, caret) ||
            !utf8_boundary(old, caret + n) ||
            !single_grapheme(std::string_view(old).substr(caret, n))) {
            new_step = true;
        } else {
            kind = EditKind::Delete;
            const bool outside_same =
                caret <= text.size() &&
                text.substr(0, caret) == std::string_view(old).substr(0, caret) &&
                text.substr(caret) == std::string_view(old).substr(caret + n);
            const bool continues = last_edit == EditKind::Delete && outside_same &&
                                   (caret + n == edit_caret || caret == edit_caret);
            new_step = !continues;
        }
    } else {
        new_step = true;
    }
    if (separate_edit) {
        new_step = true;
        separate_edit = false;
    }
    if (new_step) {
        RecipientSnapshot before = snapshot(old);
        if (undo_stack.empty() || !(undo_stack.back() == before))
            push_bounded(undo_stack, std::move(before));
    }
    last_edit = kind;
    edit_caret = caret;
    redo_stack.clear();
    input_text = std::string(text);
}

std::optional<RecipientField> RecipientFields::clear_selection() {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].selection.none()) {
            fields[i].selection = {};
            return static_cast<RecipientField>(i);
        }
    }
    return std::nullopt;
}

}  // namespace parvex_client::composer
