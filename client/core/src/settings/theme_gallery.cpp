#include "parvex_client/settings/theme_gallery.hpp"

#include <unicode/unistr.h>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/format.hpp"

namespace parvex_client::settings {
namespace {

std::string fold(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The name the built-in theme's file gives its family ("Tokyo Night Storm", "Parvex").
std::string family_name(const parvex_theme::ThemeChoice& choice) {
    const auto palette = choice.palette();
    if (!palette)
        return {};
    const auto* theme = parvex_theme::builtin::get(palette->index());
    return theme ? theme->name : std::string();
}

std::vector<GalleryCard> all_cards(bool dark,
                                   const std::vector<parvex_theme::custom::CustomTheme>& customs,
                                   const parvex_theme::ThemeChoice& current) {
    std::vector<GalleryCard> cards;
    for (auto& offered : parvex_theme::custom::offered(dark, customs)) {
        GalleryCard card;
        card.id = gallery_card_id(dark, offered.choice);
        card.name = std::move(offered.name);
        card.selected = offered.choice == current;
        card.choice = std::move(offered.choice);
        card.theme = std::move(offered.variant);
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace

std::string gallery_card_id(bool dark, const parvex_theme::ThemeChoice& choice) {
    const std::string mode = dark ? "dark" : "light";
    if (choice.custom_id())
        return mode + "-theme-custom-" + *choice.custom_id();
    return mode + "-theme-" +
           model::display_name(choice.palette().value_or(parvex_theme::ThemePalette{}));
}

std::vector<GalleryCard> gallery_cards(
    bool dark, const std::vector<parvex_theme::custom::CustomTheme>& customs,
    const parvex_theme::ThemeChoice& current, std::string_view search) {
    auto cards = all_cards(dark, customs, current);
    const std::string wanted = fold(trimmed(search));
    if (wanted.empty())
        return cards;
    std::vector<GalleryCard> kept;
    for (auto& card : cards) {
        const bool by_name = fold(card.name).find(wanted) != std::string::npos;
        const bool by_family = !card.choice.custom_id() &&
                               fold(family_name(card.choice)).find(wanted) != std::string::npos;
        if (by_name || by_family)
            kept.push_back(std::move(card));
    }
    return kept;
}

GalleryCard summary_theme(bool dark, const std::vector<parvex_theme::custom::CustomTheme>& customs,
                          const parvex_theme::ThemeChoice& current) {
    auto cards = all_cards(dark, customs, current);
    for (auto& card : cards) {
        if (card.selected)
            return std::move(card);
    }
    if (!cards.empty())
        return std::move(cards.front());
    GalleryCard fallback;
    fallback.name = "Parvex";
    return fallback;
}

std::string summary_text(bool dark, std::string_view name, bool in_use) {
    std::string text = std::string(dark ? "Dark" : "Light") + " theme, " + std::string(name);
    if (in_use)
        text += ", in use";
    return text;
}

std::string mode_summary(model::ThemePreference mode, bool shown_dark) {
    switch (mode) {
        case model::ThemePreference::Light:
            return "Light appearance";
        case model::ThemePreference::Dark:
            return "Dark appearance";
        case model::ThemePreference::System:
            break;
    }
    return std::string("Following the system · ") + (shown_dark ? "dark" : "light");
}

}  // namespace parvex_client::settings
