// The round avatar of a person: the photo the engine sent (a Base64 PNG, decoded once per process
// through the photo cache) or, without one, the person's initials on a colour picked stably from
// them (one of 12 hues, lighter or darker with the theme). Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace parvex_client::ui::kit {

// A new avatar `size` px square.
Gtk::Widget* make_avatar(std::string_view name, std::string_view address,
                         const std::optional<std::string>& photo, int size);
// Changes an avatar made by `make_avatar`.
void set_avatar_person(Gtk::Widget& avatar, std::string_view name, std::string_view address,
                       const std::optional<std::string>& photo);
// What the avatar shows: its initials, and whether a photo replaces them.
std::string avatar_initials(Gtk::Widget& avatar);
bool avatar_has_photo(Gtk::Widget& avatar);

}  // namespace parvex_client::ui::kit
