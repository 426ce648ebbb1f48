#include "parvex_client/ui/icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

#include <map>
#include <string>
#include <utility>

#include "parvex_client/ui/resources.hpp"
#include "parvex_theme/colors.hpp"

namespace parvex_client::ui {
namespace {

class IconWidget final : public Gtk::Widget {
  public:
    IconWidget(icons::IconName icon, int size) : icon_(icon), size_(size) {
        add_css_class("icon");
        set_can_target(false);
    }

    void set_icon(icons::IconName icon) {
        if (icon != icon_) {
            icon_ = icon;
            queue_draw();
        }
    }
    void set_size(int size) {
        if (size != size_) {
            size_ = size;
            queue_resize();
        }
    }
    void set_colour(const std::optional<parvex_theme::colors::Hsla>& colour) {
        if (colour != colour_) {
            colour_ = colour;
            queue_draw();
        }
    }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override {
        minimum = natural = size_;
        minimum_baseline = natural_baseline = -1;
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const int pixels = size_ * get_scale_factor();
        GdkTexture* texture = icon_texture(icon_, pixels);
        if (!texture)
            return;
        GdkRGBA rgba;
        if (colour_) {
            const auto c = parvex_theme::colors::to_rgba(*colour_);
            rgba = {c.r, c.g, c.b, c.a};
        } else {
            gtk_style_context_get_color(gtk_widget_get_style_context(gobj()), &rgba);
        }
        // Every pixel becomes the colour, at the drawing's coverage times the colour's alpha.
        graphene_matrix_t matrix;
        const float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, rgba.alpha};
        graphene_matrix_init_from_float(&matrix, m);
        graphene_vec4_t offset;
        graphene_vec4_init(&offset, rgba.red, rgba.green, rgba.blue, 0);
        const double x = (get_width() - size_) / 2.0;
        const double y = (get_height() - size_) / 2.0;
        graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                               static_cast<float>(size_), static_cast<float>(size_));
        GtkSnapshot* s = snapshot->gobj();
        gtk_snapshot_push_color_matrix(s, &matrix, &offset);
        gtk_snapshot_append_texture(s, texture, &bounds);
        gtk_snapshot_pop(s);
    }

  private:
    icons::IconName icon_;
    int size_;
    std::optional<parvex_theme::colors::Hsla> colour_;
};

IconWidget* as_icon(Gtk::Widget& widget) {
    return dynamic_cast<IconWidget*>(&widget);
}

}  // namespace

Gtk::Widget* make_icon(icons::IconName icon, int size) {
    return Gtk::make_managed<IconWidget>(icon, size);
}

void set_icon(Gtk::Widget& icon_widget, icons::IconName icon) {
    if (auto* w = as_icon(icon_widget))
        w->set_icon(icon);
}

void set_icon_size(Gtk::Widget& icon_widget, int size) {
    if (auto* w = as_icon(icon_widget))
        w->set_size(size);
}

void set_icon_color(Gtk::Widget& icon_widget,
                    const std::optional<parvex_theme::colors::Hsla>& colour) {
    if (auto* w = as_icon(icon_widget))
        w->set_colour(colour);
}

GdkTexture* icon_texture(icons::IconName icon, int pixels) {
    static std::map<std::pair<icons::IconName, int>, GdkTexture*> cache;
    if (pixels <= 0)
        return nullptr;
    const auto key = std::make_pair(icon, pixels);
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    ensure_resources();
    const auto path = "/" + std::string(icons::path(icon));
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_resource_at_scale(path.c_str(), pixels, pixels, TRUE, nullptr);
    GdkTexture* texture = nullptr;
    if (pixbuf) {
        texture = gdk_texture_new_for_pixbuf(pixbuf);
        g_object_unref(pixbuf);
    }
    cache.emplace(key, texture);
    return texture;
}

}  // namespace parvex_client::ui
