#include "parvex_client/ui/testing.hpp"

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

// Xlib's macros clash with gtkmm's names: it comes after every gtkmm header.
#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace parvex_client::ui::gui_testing {

bool init() {
    static const bool ready = [] {
        if (!gtk_init_check())
            return false;
        Gtk::init_gtkmm_internals();
        GtkSettings* settings = gtk_settings_get_default();
        g_object_set(settings, "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
        return true;
    }();
    return ready;
}

namespace {
gboolean keep_waking(gpointer) {
    return G_SOURCE_CONTINUE;
}
}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the loop now and then, so the condition is checked even when no event comes. The wake
    // ranks below GTK's frames: at the default priority it was always due again after a slow
    // condition (a window's pixels), and the windows' redraws never got their turn.
    const guint tick = g_timeout_add_full(G_PRIORITY_LOW, 10, &keep_waking, nullptr, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(tick);
    return held;
}

void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    pump_until([end] { return std::chrono::steady_clock::now() >= end; }, span + 1s);
}

bool show(Gtk::Window& window) {
    window.present();
    if (!pump_until([&] { return window.get_realized() && window.get_mapped(); }))
        return false;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (GDK_IS_X11_SURFACE(surface)) {
        // Without a window manager nobody gives the window the keyboard: take it.
        Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
        XSetInputFocus(display, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
        XFlush(display);
    }
    // One whole frame after mapping: the window has been laid out and painted.
    bool painted = false;
    GdkFrameClock* clock = gdk_surface_get_frame_clock(surface);
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
    window.queue_draw();
    const bool ready = pump_until([&] { return window.is_active() && painted; });
    g_signal_handler_disconnect(clock, handler);
    return ready;
}

Gtk::Widget* find_by_name(Gtk::Widget& root, std::string_view name) {
    if (root.get_name().raw() == name)
        return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = find_by_name(*child, name))
            return found;
    }
    return nullptr;
}

std::optional<Bounds> bounds(Gtk::Widget& widget, Gtk::Widget& relative_to) {
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(widget.gobj(), relative_to.gobj(), &r))
        return std::nullopt;
    return Bounds{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

Picture::Picture(int width, int height, std::vector<Rgba8> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

Rgba8 Picture::at(double x, double y) const {
    const int px = static_cast<int>(x * scale_);
    const int py = static_cast<int>(y * scale_);
    if (px < 0 || py < 0 || px >= width_ || py >= height_)
        return {};
    return pixels_[static_cast<std::size_t>(py) * width_ + px];
}

bool Picture::save_png(const std::string& path) const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixels_.size() * 4);
    for (const auto& p : pixels_) {
        bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
    }
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GdkTexture* texture =
        gdk_memory_texture_new(width_, height_, GDK_MEMORY_R8G8B8A8, data, width_ * 4);
    g_bytes_unref(data);
    const bool saved = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    return saved;
}

std::optional<Picture> snapshot(Gtk::Widget& widget) {
    // The whole window is rendered and the widget's part cut out: a widget's own paintable shows
    // nothing for widgets inside a window.
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    if (!native)
        return std::nullopt;
    GtkWidget* root = GTK_WIDGET(native);
    const int root_w = gtk_widget_get_width(root);
    const int root_h = gtk_widget_get_height(root);
    graphene_rect_t area;
    if (root_w <= 0 || root_h <= 0 || !gtk_widget_compute_bounds(widget.gobj(), root, &area))
        return std::nullopt;
    GskRenderer* renderer = gtk_native_get_renderer(native);
    const int scale = widget.get_scale_factor();

    // The paintable takes its picture when the window next draws: it may show nothing at first.
    GdkPaintable* paintable = gtk_widget_paintable_new(root);
    GskRenderNode* node = nullptr;
    pump_until(
        [&] {
            GtkSnapshot* snap = gtk_snapshot_new();
            gtk_snapshot_scale(snap, static_cast<float>(scale), static_cast<float>(scale));
            gdk_paintable_snapshot(paintable, snap, root_w, root_h);
            node = gtk_snapshot_free_to_node(snap);
            if (!node)
                gtk_widget_queue_draw(root);
            return node != nullptr;
        },
        10s);
    g_object_unref(paintable);
    if (!node)
        return std::nullopt;
    graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(area.origin.x * scale, area.origin.y * scale, area.size.width * scale,
                           area.size.height * scale);
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    const int w = gdk_texture_get_width(texture);
    const int h = gdk_texture_get_height(texture);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h * 4);
    // B8G8R8A8 premultiplied on little-endian machines.
    gdk_texture_download(texture, raw.data(), static_cast<gsize>(w) * 4);
    g_object_unref(texture);
    std::vector<Rgba8> pixels(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t b = raw[i * 4], g = raw[i * 4 + 1], r = raw[i * 4 + 2],
                           a = raw[i * 4 + 3];
        auto un = [a](std::uint8_t c) {
            return a == 0 ? std::uint8_t{0}
                          : static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
        };
        pixels[i] = {un(r), un(g), un(b), a};
    }
    Picture picture(w, h, std::move(pixels));
    picture.scale_ = scale;
    return picture;
}

void Picture::draw_over(const Picture& top, int x, int y) {
    for (int ty = 0; ty < top.height_; ++ty) {
        for (int tx = 0; tx < top.width_; ++tx) {
            const int px = x + tx;
            const int py = y + ty;
            if (px < 0 || py < 0 || px >= width_ || py >= height_)
                continue;
            const Rgba8 t = top.pixels_[static_cast<std::size_t>(ty) * top.width_ + tx];
            Rgba8& b = pixels_[static_cast<std::size_t>(py) * width_ + px];
            const int a = t.a;
            auto mix = [a](int over, int under) {
                return static_cast<std::uint8_t>((over * a + under * (255 - a) + 127) / 255);
            };
            b = {mix(t.r, b.r), mix(t.g, b.g), mix(t.b, b.b),
                 static_cast<std::uint8_t>(std::min(255, a + b.a * (255 - a) / 255))};
        }
    }
}

namespace {
void collect_popovers(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER(child) && gtk_widget_get_mapped(child))
            out.push_back(child);
        collect_popovers(child, out);
    }
}
}  // namespace

std::optional<Picture> snapshot_with_popovers(Gtk::Widget& widget) {
    auto picture = snapshot(widget);
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    if (!picture || !native)
        return picture;
    graphene_rect_t area;
    if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(native), &area))
        return picture;
    double surface_x = 0, surface_y = 0;
    gtk_native_get_surface_transform(native, &surface_x, &surface_y);
    std::vector<GtkWidget*> popovers;
    collect_popovers(widget.gobj(), popovers);
    const int scale = widget.get_scale_factor();
    for (GtkWidget* popover : popovers) {
        auto* wrapped = Glib::wrap(popover);
        auto top = snapshot(*wrapped);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
        if (!top || !surface || !GDK_IS_POPUP(surface))
            continue;
        double inner_x = 0, inner_y = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(popover), &inner_x, &inner_y);
        // Popup surfaces are placed relative to their parent's surface.
        const double x =
            gdk_popup_get_position_x(GDK_POPUP(surface)) + inner_x - surface_x - area.origin.x;
        const double y =
            gdk_popup_get_position_y(GDK_POPUP(surface)) + inner_y - surface_y - area.origin.y;
        picture->draw_over(*top, static_cast<int>(x * scale), static_cast<int>(y * scale));
    }
    return picture;
}

bool near(Rgba8 a, Rgba8 b, int tolerance) {
    auto close = [tolerance](int x, int y) { return std::abs(x - y) <= tolerance; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

namespace {
bool run_xdotool(const std::vector<std::string>& args) {
    std::vector<const gchar*> argv{"xdotool"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    const bool ran =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                     nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (error)
        g_error_free(error);
    return ran && g_spawn_check_wait_status(status, nullptr);
}
}  // namespace

bool xdotool_key(std::string_view keys) {
    return run_xdotool({"key", "--delay", "20", std::string(keys)});
}

namespace {
// xdotool's arguments that put the pointer at a point in `relative_to`'s coordinates.
std::optional<std::vector<std::string>> pointer_at(Gtk::Widget& relative_to, double x, double y) {
    GtkNative* native = gtk_widget_get_native(relative_to.gobj());
    if (!native)
        return std::nullopt;
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t out;
    if (!gtk_widget_compute_point(relative_to.gobj(), GTK_WIDGET(native), &in, &out))
        return std::nullopt;
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!GDK_IS_X11_SURFACE(surface))
        return std::nullopt;
    const auto xid = gdk_x11_surface_get_xid(surface);
    return std::vector<std::string>{"mousemove", "--window", std::to_string(xid),
                                    std::to_string(static_cast<int>(out.x + dx)),
                                    std::to_string(static_cast<int>(out.y + dy))};
}
}  // namespace

bool xdotool_click(Gtk::Widget& relative_to, double x, double y) {
    auto args = pointer_at(relative_to, x, y);
    if (!args)
        return false;
    args->insert(args->end(), {"click", "1"});
    return run_xdotool(*args);
}

bool xdotool_move(Gtk::Widget& relative_to, double x, double y) {
    const auto args = pointer_at(relative_to, x, y);
    return args && run_xdotool(*args);
}

}  // namespace parvex_client::ui::gui_testing
