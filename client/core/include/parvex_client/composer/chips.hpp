// One recipient field of the composer (To, Cc or Bcc): its chips, the header text they stand for,
// the model's copy of the typed text and selection, the chip selection, and the field's own undo
// and redo history with its grouping of typing.
//
// A field hands back the header it was loaded from, unchanged, until the user changes it: entries
// the chips cannot represent are never rewritten by merely opening a draft. Text the field cannot
// read survives as invalid chips, in `committed`, or in the loaded header. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "parvex_client/composer/recipients.hpp"

namespace parvex_client::composer {

enum class RecipientField : std::uint8_t { To = 0, Cc = 1, Bcc = 2 };

// A text input's selection in bytes; `reversed`: the caret stands at the start of a non-empty
// selection.
struct InputSelection {
    std::size_t start = 0;
    std::size_t end = 0;
    bool reversed = false;
    static InputSelection caret(std::size_t at) { return {at, at, false}; }
    bool empty() const { return start >= end; }
    friend bool operator==(const InputSelection&, const InputSelection&) = default;
};

struct ChipSelection {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Chip {
        std::size_t index = 0;
        friend bool operator==(const Chip&, const Chip&) = default;
    };
    struct All {
        std::string text;  // the input's text when every chip was selected
        friend bool operator==(const All&, const All&) = default;
    };
    std::variant<None, Chip, All> value;

    bool none() const { return std::holds_alternative<None>(value); }
    const Chip* chip() const { return std::get_if<Chip>(&value); }
    const All* all() const { return std::get_if<All>(&value); }
    friend bool operator==(const ChipSelection&, const ChipSelection&) = default;
};

enum class EditKind : std::uint8_t { Insert, Delete, Other };

struct RecipientSnapshot {
    std::string committed;
    std::string loaded_input;
    std::string input_text;
    std::optional<std::string> loaded_header;
    InputSelection input_selection;
    friend bool operator==(const RecipientSnapshot&, const RecipientSnapshot&) = default;
};

enum class AppendOutcomeKind : std::uint8_t { Added, Duplicate, Rejected };
struct AppendOutcome {
    AppendOutcomeKind kind = AppendOutcomeKind::Rejected;
    std::size_t index = 0;  // the chip already holding the address, for Duplicate
};

// The text and selection an input must show after a history step.
using InputState = std::pair<std::string, InputSelection>;

// Where the chip strip is scrolled to: one chip, or its end (the input).
struct StripScroll {
    std::optional<std::size_t> chip;
    std::uint64_t requests = 0;  // raised on every scroll request, so views see repeats
};

class RecipientChips {
  public:
    static constexpr std::size_t kHistoryLimit = 64;

    std::vector<RecipientChip> chips;
    std::string committed;
    std::string input_text;
    InputSelection input_selection;
    std::optional<std::string> loaded_header;
    std::string loaded_input;
    ChipSelection selection;
    std::deque<RecipientSnapshot> undo_stack;
    std::deque<RecipientSnapshot> redo_stack;
    EditKind last_edit = EditKind::Other;
    std::size_t edit_caret = 0;
    bool separate_edit = false;
    StripScroll scroll;
    bool updating_input = false;

    // A field for a header value, and the text its input must show.
    static std::pair<RecipientChips, std::string> from_header(std::string_view header);

    // The field's value as header text, `typed` being the input's text.
    std::string compose(std::string_view typed) const;
    AppendOutcome append_raw(std::string_view text);
    std::optional<RecipientChip> remove(std::size_t index);
    void clear_all();
    bool select_last();
    void scroll_to_selection();
    void scroll_to_end();
    std::vector<RecipientChip> summary_chips(std::string_view typed) const;
    void sync_initial_pending(std::string text, InputSelection selection);

    RecipientSnapshot snapshot(std::string_view typed) const;
    RecipientSnapshot snapshot_with_selection(std::string_view typed,
                                              InputSelection selection) const;
    void push_undo(RecipientSnapshot snapshot);
    std::optional<InputState> undo(std::string_view typed, InputSelection selection);
    std::optional<InputState> redo(std::string_view typed, InputSelection selection);
    InputState apply_snapshot(const RecipientSnapshot& snapshot);
    void record_typing_edit(std::string_view text, std::size_t caret);

    // Ends the open typing run: the next typed change starts an undo step of its own.
    void end_typing_run() { last_edit = EditKind::Other; }
};

// The three fields in the order To, Cc, Bcc.
struct RecipientFields {
    std::array<RecipientChips, 3> fields;

    RecipientChips& operator[](RecipientField f) { return fields[static_cast<std::size_t>(f)]; }
    const RecipientChips& operator[](RecipientField f) const {
        return fields[static_cast<std::size_t>(f)];
    }
    // Clears the first chip selection found (To, Cc, Bcc) and names its field.
    std::optional<RecipientField> clear_selection();
};

// Whether the deleted bytes form exactly one extended grapheme cluster.
bool single_grapheme(std::string_view text);

}  // namespace parvex_client::composer
