// The theme gallery of one appearance: the offered themes (built-in, then custom) that pass the
// search, each with its card id and whether it is the choice in force; the texts of the two
// theme summaries and of the mode row.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/model/preferences.hpp"
#include "parvex_theme/choice.hpp"
#include "parvex_theme/colors.hpp"
#include "parvex_theme/custom.hpp"
#include "parvex_theme/resolve.hpp"

namespace parvex_client::settings {

struct GalleryCard {
    std::string id;    // "light-theme-Nord", "dark-theme-custom-<id>"
    std::string name;  // the display name
    parvex_theme::ThemeChoice choice;
    std::shared_ptr<const parvex_theme::Resolved> theme;
    bool selected = false;
};

// The card id of a choice in one appearance.
std::string gallery_card_id(bool dark, const parvex_theme::ThemeChoice& choice);

// The offered themes that pass `search` (trimmed, case-blind; a built-in theme also passes when
// its family's name holds the text), in the offered order, marked selected when equal to
// `current`.
std::vector<GalleryCard> gallery_cards(
    bool dark, const std::vector<parvex_theme::custom::CustomTheme>& customs,
    const parvex_theme::ThemeChoice& current, std::string_view search);

// The theme a summary shows: the offered theme equal to `current`, else the first offered.
GalleryCard summary_theme(bool dark, const std::vector<parvex_theme::custom::CustomTheme>& customs,
                          const parvex_theme::ThemeChoice& current);

// "Light theme, Nord" or "Dark theme, Nord, in use".
std::string summary_text(bool dark, std::string_view name, bool in_use);

// The Mode row's detail: "Light appearance", "Dark appearance" or "Following the system · dark".
std::string mode_summary(model::ThemePreference mode, bool shown_dark);

}  // namespace parvex_client::settings
