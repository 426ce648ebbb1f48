#include "parvex_client/kit/roles.hpp"

#include <array>

#include "parvex_theme/mail_colors.hpp"

namespace parvex_client::kit {
namespace {

using parvex_theme::colors::Hsla;
using parvex_theme::colors::MailColors;

struct RoleEntry {
    Role role;
    std::string_view name;
    std::string_view palette;
    Hsla MailColors::*field;
};

// The palette names are those of the palette stylesheet; each role is one field of the set.
constexpr std::array<RoleEntry, 43> kRoleTable{{
    {Role::kCanvas, "canvas", "canvas", &MailColors::canvas},
    {Role::kControlFill, "control-fill", "raised", &MailColors::raised},
    {Role::kInsetFill, "inset-fill", "raised_alt", &MailColors::raised_alt},
    {Role::kControlHover, "control-hover", "hover", &MailColors::hover},
    {Role::kControlPressed, "control-pressed", "control", &MailColors::control},
    {Role::kTitleText, "title-text", "text", &MailColors::text},
    {Role::kControlText, "control-text", "text_secondary_on_controls",
     &MailColors::text_secondary_on_controls},
    {Role::kLine, "line", "line", &MailColors::line},
    {Role::kBorder, "border", "line_solid", &MailColors::line_solid},
    {Role::kForeground, "foreground", "text", &MailColors::text},
    {Role::kMutedText, "muted-text", "text_muted", &MailColors::text_muted},
    {Role::kPlaceholder, "placeholder", "text_faint", &MailColors::text_faint},
    {Role::kHintText, "hint-text", "text_secondary", &MailColors::text_secondary},
    {Role::kKeycapText, "keycap-text", "text_secondary_on_controls",
     &MailColors::text_secondary_on_controls},
    {Role::kHoverWash, "hover-wash", "wash", &MailColors::wash},
    {Role::kPressedWash, "pressed-wash", "control", &MailColors::control},
    {Role::kAccent, "accent", "accent", &MailColors::accent},
    {Role::kOnAccent, "on-accent", "on_accent", &MailColors::on_accent},
    {Role::kAccentHover, "accent-hover", "accent_hover", &MailColors::accent_hover},
    {Role::kDangerFill, "danger-fill", "danger_fill", &MailColors::danger_fill},
    {Role::kOnDanger, "on-danger", "on_danger", &MailColors::on_danger},
    {Role::kDangerHover, "danger-hover", "danger_fill_hover", &MailColors::danger_fill_hover},
    {Role::kFocus, "focus", "focus", &MailColors::focus},
    {Role::kRowHover, "row-hover", "row_hover", &MailColors::row_hover},
    {Role::kRowCursor, "row-cursor", "row_cursor", &MailColors::row_cursor},
    {Role::kRowChecked, "row-checked", "row_checked", &MailColors::row_checked},
    {Role::kRowCheckedCursor, "row-checked-cursor", "row_checked_cursor",
     &MailColors::row_checked_cursor},
    {Role::kRowSecondaryText, "row-secondary-text", "text_secondary_on_rows",
     &MailColors::text_secondary_on_rows},
    {Role::kRowSecondaryTextSelected, "row-secondary-text-selected", "text_muted_on_selection",
     &MailColors::text_muted_on_selection},
    {Role::kDone, "done", "success_on_rows", &MailColors::success_on_rows},
    {Role::kAttention, "attention", "warning_on_rows", &MailColors::warning_on_rows},
    {Role::kDiscard, "discard", "danger_on_rows", &MailColors::danger_on_rows},
    {Role::kReminder, "reminder", "info_mark", &MailColors::info_mark},
    {Role::kStar, "star", "warning_mark", &MailColors::warning_mark},
    {Role::kSearchHighlight, "search-highlight", "accent_tint", &MailColors::accent_tint},
    {Role::kHighlightText, "highlight-text", "text", &MailColors::text},
    {Role::kDestructiveTint, "destructive-tint", "danger", &MailColors::danger},
    {Role::kActiveFilter, "active-filter", "accent_tint", &MailColors::accent_tint},
    {Role::kDayHeading, "day-heading", "text_muted", &MailColors::text_muted},
    {Role::kChipFill, "chip-fill", "control", &MailColors::control},
    {Role::kChipText, "chip-text", "text_secondary_on_controls",
     &MailColors::text_secondary_on_controls},
    {Role::kPlaceholderA, "placeholder-a", "control", &MailColors::control},
    {Role::kPlaceholderB, "placeholder-b", "hover", &MailColors::hover},
}};

constexpr std::array<Role, kRoleTable.size()> list_roles() {
    std::array<Role, kRoleTable.size()> out{};
    for (std::size_t i = 0; i < kRoleTable.size(); ++i)
        out[i] = kRoleTable[i].role;
    return out;
}
constexpr auto kAllRoles = list_roles();

const RoleEntry& role_entry(Role role) noexcept {
    return kRoleTable[static_cast<std::size_t>(role)];
}

}  // namespace

std::span<const Role> all_roles() noexcept {
    return kAllRoles;
}

std::string_view palette_name(Role role) noexcept {
    return role_entry(role).palette;
}

std::string_view role_name(Role role) noexcept {
    return role_entry(role).name;
}

Hsla role_colour(const MailColors& colors, Role role) noexcept {
    return colors.*role_entry(role).field;
}

}  // namespace parvex_client::kit
