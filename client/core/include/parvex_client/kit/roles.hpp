// The colour roles the UI kit draws with, and where each one lives in the theme engine's colour
// set. Widgets never carry literal colours: they name a role, the stylesheet paints it with the
// palette's named colour of the same role, and tests read the same field to know what to expect.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace parvex_theme::colors {
struct Hsla;
struct MailColors;
}  // namespace parvex_theme::colors

namespace parvex_client::kit {

enum class Role : std::uint8_t {
    kCanvas,          // the window's background
    kControlFill,     // plain controls and text areas
    kInsetFill,       // a second fill from the control fill's colour (thumbnail boxes)
    kControlHover,    // a hovered plain control
    kControlPressed,  // a pressed plain control
    kTitleText,
    kControlText,
    kLine,
    kBorder,
    kForeground,  // the main text colour
    kMutedText,   // secondary words and icons
    kPlaceholder,
    kHintText,
    kKeycapText,
    kHoverWash,    // a hovered plain button
    kPressedWash,  // a pressed plain button
    kAccent,
    kOnAccent,
    kAccentHover,
    kDangerFill,
    kOnDanger,
    kDangerHover,
    kFocus,
    kRowHover,
    kRowCursor,
    kRowChecked,
    kRowCheckedCursor,
    kRowSecondaryText,
    // The thread list's marks, tints and washes.
    kRowSecondaryTextSelected,  // previews, counts and dates of cursor or checked rows
    kDone,                      // the done mark; the word "Draft" of draft senders
    kAttention,                 // delivery problems of scheduled sends
    kDiscard,
    kReminder,
    kStar,
    kSearchHighlight,  // the wash behind search matches
    kHighlightText,    // the text of search matches
    kDestructiveTint,  // destructive bulk actions
    kActiveFilter,     // the filter control while a filter is on
    kDayHeading,
    kChipFill,  // a label chip without a colour of its own
    kChipText,
    kPlaceholderA,  // loading rows' bars
    kPlaceholderB,
};

// Every role, in the order above.
std::span<const Role> all_roles() noexcept;
// The palette stylesheet's name of the colour that paints the role ("raised", "text_muted" …).
std::string_view palette_name(Role role) noexcept;
// The role's name in the kit's style classes ("control-fill", "muted-text" …).
std::string_view role_name(Role role) noexcept;
// The colour of the role in a colour set.
parvex_theme::colors::Hsla role_colour(const parvex_theme::colors::MailColors& colors,
                                       Role role) noexcept;

}  // namespace parvex_client::kit
