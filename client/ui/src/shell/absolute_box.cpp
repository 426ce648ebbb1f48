#include "absolute_box.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace parvex_client::ui::shell {
namespace {

// A child's rectangle rides on the child itself, so the toolkit's list of children stays the one
// truth about who is in the box.
GQuark absolute_rect_quark() {
    static const GQuark quark = g_quark_from_static_string("parvex-absolute-rect");
    return quark;
}

layout::Rect* absolute_rect_of(Gtk::Widget& child) {
    return static_cast<layout::Rect*>(
        g_object_get_qdata(G_OBJECT(child.gobj()), absolute_rect_quark()));
}

}  // namespace

AbsoluteBox::AbsoluteBox() {
    set_overflow(Gtk::Overflow::VISIBLE);
}

AbsoluteBox::~AbsoluteBox() {
    while (auto* child = get_first_child())
        child->unparent();
}

void AbsoluteBox::add(Gtk::Widget& child) {
    g_object_set_qdata_full(G_OBJECT(child.gobj()), absolute_rect_quark(), new layout::Rect{},
                            [](gpointer rect) { delete static_cast<layout::Rect*>(rect); });
    child.set_parent(*this);
}

void AbsoluteBox::place(Gtk::Widget& child, const layout::Rect& rect) {
    if (child.get_parent() != this)
        return;
    auto* current = absolute_rect_of(child);
    if (current && !(*current == rect)) {
        *current = rect;
        queue_allocate();
    }
}

void AbsoluteBox::set_clips(bool clips) {
    set_overflow(clips ? Gtk::Overflow::HIDDEN : Gtk::Overflow::VISIBLE);
}

std::pair<double, double> AbsoluteBox::natural_size(Gtk::Widget& child) {
    int min = 0, nat_w = 0, nat_h = 0, base = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat_w, base, base);
    child.measure(Gtk::Orientation::VERTICAL, nat_w, min, nat_h, base, base);
    return {static_cast<double>(nat_w), static_cast<double>(nat_h)};
}

Gtk::SizeRequestMode AbsoluteBox::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void AbsoluteBox::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                int& minimum_baseline, int& natural_baseline) const {
    // The owner sizes the box; its children never ask it to grow.
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void AbsoluteBox::size_allocate_vfunc(int, int, int) {
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        const auto* rect = absolute_rect_of(*child);
        if (!rect || !child->get_visible())
            continue;
        int min_w = 0, min_h = 0, nat = 0, base = 0;
        child->measure(Gtk::Orientation::HORIZONTAL, -1, min_w, nat, base, base);
        const int width = std::max(min_w, static_cast<int>(std::lround(rect->width)));
        child->measure(Gtk::Orientation::VERTICAL, width, min_h, nat, base, base);
        const int height = std::max(min_h, static_cast<int>(std::lround(rect->height)));
        graphene_point_t origin;
        graphene_point_init(&origin, static_cast<float>(rect->x), static_cast<float>(rect->y));
        gtk_widget_allocate(child->gobj(), width, height, -1,
                            gsk_transform_translate(nullptr, &origin));
    }
}

}  // namespace parvex_client::ui::shell
