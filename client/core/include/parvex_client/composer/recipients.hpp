// The composer's recipient text rules: reading a header value into mailboxes, splitting typed or
// pasted text into entries, and writing a name and an address back as entry text.
//
// The parser follows the mailbox grammar of internet mail (atoms, dot-atoms, quoted strings,
// comments, angle addresses, comma lists) with these differences: every character from U+0080 up
// is an atom character, U+2028 and U+2029 are blanks, a domain needs a dot or is a bracketed IPv4
// address, display names are only atoms and quoted strings, and a list is accepted only whole.
// Everything here is pure and keeps no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_client::composer {

// One mailbox of a list.
struct ParsedRecipient {
    std::string address;
    std::optional<std::string> name;  // absent for a bare address
    friend bool operator==(const ParsedRecipient&, const ParsedRecipient&) = default;
};

// One entry of a text split at separator characters.
struct Segment {
    std::string text;
    bool balanced = true;  // ended outside quotes, comments, bracket literals and angle brackets
    friend bool operator==(const Segment&, const Segment&) = default;
};

// One recipient of a field: the entry as typed or stored and, when it is exactly one valid
// mailbox, its name and address.
struct RecipientChip {
    std::string raw;
    std::string name;
    std::optional<std::string> address;  // absent: an invalid chip

    // The chip's text: the collapsed name, or the address when the name is empty or reads as an
    // address; for an invalid chip its raw text on one line.
    std::string label() const;
    // The chip's tooltip.
    std::string detail() const;
    friend bool operator==(const RecipientChip&, const RecipientChip&) = default;
};

// A header value read into chips.
struct RecipientList {
    std::vector<RecipientChip> chips;
    bool exact = false;            // one valid list, one chip per comma entry
    bool has_empty_entry = false;  // an empty entry between commas (only when not exact)
    bool ends_open = false;        // the last entry ends inside a quote, comment, literal or <>

    static RecipientList parse(std::string_view text);
};

// What typed or pasted text turns into.
struct EntryOutcome {
    std::vector<std::string> completed;  // entries to become chips, in order
    std::string pending;                 // what stays in the input
    friend bool operator==(const EntryOutcome&, const EntryOutcome&) = default;
};

// The mailboxes of a valid address list; empty when the text is not one.
std::vector<ParsedRecipient> parse_recipients_lenient(std::string_view text);

// Splits at any of `separators` outside quotes, comments, bracket literals and angle brackets.
// With `normalize`, TAB, LF and CR are copied as spaces. Always at least one segment.
std::vector<Segment> scan_segments(std::string_view text, std::u32string_view separators,
                                   bool normalize);

// Typed (`commit` false) or committed text: the entries to take and the text left; none when
// nothing needs to change.
std::optional<EntryOutcome> interpret_input(std::string_view text, bool commit);

// The addresses of a space-separated run of addresses, else the whole text alone.
std::vector<std::string> split_space_addresses(std::string_view text);

// Entry text for a suggestion: the bare address, "Name <address>", or a quoted name.
std::string format_recipient(std::string_view name, std::string_view address);

// Without leading and trailing TAB, LF, CR and SPACE.
std::string trim_ascii(std::string_view text);

// The text on one line: split at CR and LF, empty pieces dropped, joined with single spaces.
std::string one_line(std::string_view text);

// UTF-8 helpers shared by the composer's text rules (invalid bytes read as U+FFFD).
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace parvex_client::composer
