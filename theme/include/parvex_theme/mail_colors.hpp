// The client's colour set: one drawing colour per use, built field by field from one resolved
// theme (all legibility work is already done there), with the adapted copies that places with
// backgrounds the theme does not know ask for: cards over the window's glass material, the window
// frame, list-row actions, label chips and label marks.
//
// A `MailColors` is a plain value, rebuilt on every draw; only the costly adaptation to glass is
// kept, four entries deep, in `CardSetting`.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "parvex_theme/colors.hpp"
#include "parvex_theme/resolve.hpp"

namespace parvex_theme::colors {

struct ViewsTheme;

// The material state that matters for cards: the frame colour's opacity over the glass and the
// card canvas's opacity over the frame.
struct CardLook {
    float window_tint = 0;
    float content_tint = 0;
};

// The layers that make the colour of a card on glass.
struct CardGlass {
    Hsla backdrop;  // the opaque colour behind the glass
    Hsla frame;     // the frame colour at the window tint
    Hsla content;   // the canvas at the content opacity
    Hsla base;      // the system backdrop colour

    friend bool operator==(const CardGlass&, const CardGlass&) = default;
};

struct CardSetting;

// A ratio needed on a glass backdrop: up to 1% more than on its solid counterpart, in full once
// the two differ by a ratio of 1.05.
float with_glass_bonus(float need, Hsla glass, Hsla solid);

struct MailColors {
    // Plain as drawn on glass, plain solid, hovered on glass, hovered solid, pressed (or cursor)
    // on glass, pressed solid.
    std::array<Hsla, 6> surfaces{};
    Hsla canvas, sidebar, raised, raised_alt, control, hover;
    Hsla text_on_controls, text_secondary_on_controls, text_muted_on_controls;
    Hsla wash, text_on_wash;
    Hsla row_hover, row_cursor, row_checked, row_checked_cursor;
    Hsla line;
    Hsla text, text_secondary, text_secondary_on_rows, warning_on_rows;
    Hsla text_muted_on_hover, text_muted_on_selection;
    Hsla success_on_rows, danger_on_rows, info_mark, warning_mark;
    Hsla raised_hover, raised_cursor;
    Hsla text_secondary_on_raised, text_muted_on_raised, danger_on_raised;
    Hsla text_muted, text_faint;
    Hsla accent, focus, accent_text;
    Hsla info, success, danger, warning;
    Hsla danger_fill, on_danger, danger_fill_hover;
    Hsla on_success, success_hover, on_warning, warning_hover, on_info, info_hover;
    Hsla on_accent, accent_hover, accent_tint;
    Hsla line_solid;
    Hsla shadow_soft, shadow_strong, shadow_medium;

    std::shared_ptr<const Resolved> resolved;  // what this set was built from
    float opacity = 1;                         // of the content over the glass; 1 is solid
    std::optional<CardGlass> glass;            // present only on a card over glass

    // A field of this record that must stay legible on cards, with its needed ratio.
    using Field = Hsla MailColors::*;
    struct CardRole {
        Field field;
        float ratio;
    };

    static MailColors from_resolved(std::shared_ptr<const Resolved> resolved);
    // The set of one appearance: the setting's resolved theme for it, or the built-in default
    // theme without a setting.
    static MailColors current(const PaletteSetting* setting, bool dark);
    // The set for content on a card: `current`, adapted to the setting's look when it has one.
    static MailColors card(CardSetting* setting, const PaletteSetting* palettes, bool dark);

    // Writes every colour slot of the ready-made views' theme this set decides.
    void mirror_into(ViewsTheme& theme) const;

    // The copy adapted to a card over glass; unchanged without a look or with a content tint of 1
    // or more.
    MailColors on_card(bool dark, std::optional<CardLook> look) const;
    // What `layers` (lowest first) look like on this set's card: on glass and solid when the set
    // has glass, else solid only.
    std::vector<Hsla> card_drawn(std::span<const Hsla> layers) const;
    // The 25 fields that must stay legible on cards.
    static std::span<const CardRole> card_roles() noexcept;

    // Text and controls on the window frame: `backgrounds` is the frame colour as drawn on glass
    // and the same colour solid.
    MailColors legible_on(std::array<Hsla, 2> backgrounds) const;
    // The action buttons shown on a list row.
    MailColors row_actions(Hsla background, bool selected) const;
    MailColors row_toggle_actions(Hsla background, bool selected) const;
    // A label chip's fill and text.
    std::pair<Hsla, Hsla> tinted_chip(Hsla label) const;
    // A label colour as a small mark beside a label name.
    Hsla mark(Hsla colour) const;
};

// The application-wide card state: the current look (absent while the window is solid) and the
// last four adaptations, most recent first. Used on the UI thread only; taking it while it is
// taken is a programming error that stops the program.
struct CardSetting {
    struct Entry {
        std::shared_ptr<const Resolved> resolved;
        bool dark = false;
        std::optional<CardLook> look;
        MailColors colors;
    };
    static constexpr std::size_t kCacheSize = 4;

    std::optional<CardLook> look;
    // A deque: a new entry goes in front without moving the others.
    std::deque<Entry> cache;
    bool taken = false;
};

}  // namespace parvex_theme::colors
