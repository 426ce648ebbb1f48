#include "parvex_client/ui/kit/avatar.hpp"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>
#include <pango/pango.h>

#include <array>
#include <memory>

#include "parvex_client/kit/initials.hpp"
#include "parvex_client/kit/keyed_state.hpp"

namespace parvex_client::ui::kit {
namespace {

// A decoded photo as the toolkit draws it.
struct TexturePhoto final : parvex_client::kit::PhotoImage {
    explicit TexturePhoto(GdkTexture* t) : texture(t) {}
    ~TexturePhoto() override { g_object_unref(texture); }
    GdkTexture* texture;
};

std::shared_ptr<const parvex_client::kit::PhotoImage> make_texture(const std::string& png) {
    GBytes* bytes = g_bytes_new(png.data(), png.size());
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    if (!texture)
        return nullptr;
    return std::make_shared<TexturePhoto>(texture);
}

// The 12 hues, as (fill, text) in light and in dark appearance.
struct Hue {
    GdkRGBA light_fill, light_text, dark_fill, dark_text;
};
GdkRGBA rgb(int r, int g, int b) {
    return {static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
            static_cast<float>(b / 255.0), 1};
}
const std::array<Hue, 12>& hues() {
    static const std::array<Hue, 12> table = [] {
        const std::array<std::array<int, 3>, 12> base{{{229, 57, 53},
                                                       {216, 27, 96},
                                                       {142, 36, 170},
                                                       {94, 53, 177},
                                                       {57, 73, 171},
                                                       {30, 136, 229},
                                                       {3, 155, 229},
                                                       {0, 137, 123},
                                                       {67, 160, 71},
                                                       {192, 202, 51},
                                                       {251, 140, 0},
                                                       {109, 76, 65}}};
        std::array<Hue, 12> out{};
        for (std::size_t i = 0; i < base.size(); ++i) {
            const auto [r, g, b] = base[i];
            auto mix = [](int c, int toward, double t) {
                return static_cast<int>(c + (toward - c) * t);
            };
            out[i] = {rgb(mix(r, 255, 0.78), mix(g, 255, 0.78), mix(b, 255, 0.78)),
                      rgb(mix(r, 0, 0.35), mix(g, 0, 0.35), mix(b, 0, 0.35)),
                      rgb(mix(r, 0, 0.55), mix(g, 0, 0.55), mix(b, 0, 0.55)),
                      rgb(mix(r, 255, 0.6), mix(g, 255, 0.6), mix(b, 255, 0.6))};
        }
        return out;
    }();
    return table;
}

// Uppercased first character of each of the first two blank-separated words.
std::string shown_letters(const std::string& initials) {
    std::string out;
    int words = 0;
    bool at_start = true;
    for (std::size_t i = 0; i < initials.size() && words < 2;) {
        const unsigned char c = static_cast<unsigned char>(initials[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (initials[i] == ' ') {
            at_start = true;
        } else if (at_start) {
            out += initials.substr(i, len);
            ++words;
            at_start = false;
        }
        i += len;
    }
    return out;
}

class AvatarWidget final : public Gtk::Widget {
  public:
    explicit AvatarWidget(int size) : size_(size) {
        g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr);
        set_halign(Gtk::Align::CENTER);
        set_valign(Gtk::Align::CENTER);
    }

    void set_person(std::string_view name, std::string_view address,
                    const std::optional<std::string>& photo) {
        initials_ = parvex_client::kit::contact_initials(name, address);
        photo_.reset();
        if (photo)
            photo_ = parvex_client::kit::photo_cache().image(*photo, &make_texture);
        const std::string label = name.empty() ? std::string(address) : std::string(name);
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       label.c_str(), -1);
        queue_draw();
    }
    const std::string& initials() const { return initials_; }
    bool has_photo() const { return photo_ != nullptr; }

  protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override {
        minimum = natural = size_;
        minimum_baseline = natural_baseline = -1;
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        auto* s = snapshot->gobj();
        const float size = static_cast<float>(size_);
        graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, size, size);
        GskRoundedRect circle;
        gsk_rounded_rect_init_from_rect(&circle, &r, size / 2);
        gtk_snapshot_push_rounded_clip(s, &circle);
        if (const auto* photo = dynamic_cast<const TexturePhoto*>(photo_.get())) {
            // Scaled to cover the circle, centred.
            const float w = static_cast<float>(gdk_texture_get_width(photo->texture));
            const float h = static_cast<float>(gdk_texture_get_height(photo->texture));
            const float scale = std::max(size / std::max(w, 1.0f), size / std::max(h, 1.0f));
            graphene_rect_t area = GRAPHENE_RECT_INIT((size - w * scale) / 2,
                                                      (size - h * scale) / 2, w * scale, h * scale);
            gtk_snapshot_append_texture(s, photo->texture, &area);
        } else {
            const auto letters = shown_letters(initials_);
            const auto& hue = hues()[parvex_client::kit::initials_hue(letters)];
            const bool dark = is_dark();
            gtk_snapshot_append_color(s, dark ? &hue.dark_fill : &hue.light_fill, &r);
            PangoLayout* layout = gtk_widget_create_pango_layout(gobj(), letters.c_str());
            PangoFontDescription* font = pango_font_description_new();
            pango_font_description_set_absolute_size(font, 0.34 * size * PANGO_SCALE);
            pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
            pango_layout_set_font_description(layout, font);
            int tw = 0;
            int th = 0;
            pango_layout_get_pixel_size(layout, &tw, &th);
            graphene_point_t at = GRAPHENE_POINT_INIT((size - static_cast<float>(tw)) / 2,
                                                      (size - static_cast<float>(th)) / 2);
            gtk_snapshot_save(s);
            gtk_snapshot_translate(s, &at);
            gtk_snapshot_append_layout(s, layout, dark ? &hue.dark_text : &hue.light_text);
            gtk_snapshot_restore(s);
            pango_font_description_free(font);
            g_object_unref(layout);
        }
        gtk_snapshot_pop(s);
    }

  private:
    bool is_dark() {
        GdkRGBA canvas{1, 1, 1, 1};
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_lookup_color(gtk_widget_get_style_context(gobj()), "canvas", &canvas);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return 0.2126 * canvas.red + 0.7152 * canvas.green + 0.0722 * canvas.blue < 0.5;
    }

    int size_;
    std::string initials_;
    std::shared_ptr<const parvex_client::kit::PhotoImage> photo_;
};

}  // namespace

Gtk::Widget* make_avatar(std::string_view name, std::string_view address,
                         const std::optional<std::string>& photo, int size) {
    auto* avatar = Gtk::make_managed<AvatarWidget>(size);
    avatar->set_person(name, address, photo);
    return avatar;
}

void set_avatar_person(Gtk::Widget& avatar, std::string_view name, std::string_view address,
                       const std::optional<std::string>& photo) {
    if (auto* a = dynamic_cast<AvatarWidget*>(&avatar))
        a->set_person(name, address, photo);
}

std::string avatar_initials(Gtk::Widget& avatar) {
    auto* a = dynamic_cast<AvatarWidget*>(&avatar);
    return a ? a->initials() : std::string();
}

bool avatar_has_photo(Gtk::Widget& avatar) {
    auto* a = dynamic_cast<AvatarWidget*>(&avatar);
    return a && a->has_photo();
}

}  // namespace parvex_client::ui::kit
