// The theme chosen for one appearance: one of the built-in palettes or a custom theme by id, and
// the text the settings save it as ("nord", or "custom:" followed by the id).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace parvex_theme {

// A built-in palette: its position in the built-in themes' fixed order ("default" is 0).
class ThemePalette {
  public:
    constexpr ThemePalette() = default;
    // nullopt past the last built-in theme.
    static std::optional<ThemePalette> at(std::size_t index) noexcept;
    // The palette saved under exactly this name (a built-in theme id).
    static std::optional<ThemePalette> named(std::string_view name) noexcept;

    std::size_t index() const noexcept { return index_; }
    // The saved name, which is the built-in theme's id.
    std::string_view name() const noexcept;

    friend bool operator==(const ThemePalette&, const ThemePalette&) = default;

  private:
    constexpr explicit ThemePalette(std::uint8_t index) : index_(index) {}
    std::uint8_t index_ = 0;
};

// 1 to 24 characters, each a-z, 0-9 or "-".
bool is_custom_theme_id(std::string_view id) noexcept;

class ThemeChoice {
  public:
    ThemeChoice() = default;
    ThemeChoice(ThemePalette palette) : palette_(palette) {}  // NOLINT: a palette is a choice
    static ThemeChoice custom(std::string id) {
        ThemeChoice c;
        c.custom_ = std::move(id);
        return c;
    }

    // "custom:" with a valid id gives that custom theme, a palette name that palette, anything
    // else the default palette.
    static ThemeChoice named(std::string_view text);
    // The palette's name, or "custom:" followed by the id.
    std::string saved() const;

    std::optional<ThemePalette> palette() const noexcept {
        return custom_ ? std::nullopt : std::optional<ThemePalette>(palette_);
    }
    const std::optional<std::string>& custom_id() const noexcept { return custom_; }

    friend bool operator==(const ThemeChoice&, const ThemeChoice&) = default;

  private:
    ThemePalette palette_;               // when not custom
    std::optional<std::string> custom_;  // the custom theme's id
};

}  // namespace parvex_theme
