#include "absolute_box.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace parvex_client::ui::shell {

AbsoluteBox::AbsoluteBox() {
    set_overflow(Gtk::Overflow::VISIBLE);
}

AbsoluteBox::~AbsoluteBox() {
    for (auto& c : children_)
        c.widget->unparent();
}

void AbsoluteBox::add(Gtk::Widget& child) {
    children_.push_back({&child, {}});
    child.set_parent(*this);
}

void AbsoluteBox::place(Gtk::Widget& child, const layout::Rect& rect) {
    for (auto& c : children_) {
        if (c.widget == &child && !(c.rect == rect)) {
            c.rect = rect;
            queue_allocate();
        }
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
    for (auto& c : children_) {
        if (!c.widget->get_visible())
            continue;
        int min_w = 0, min_h = 0, nat = 0, base = 0;
        c.widget->measure(Gtk::Orientation::HORIZONTAL, -1, min_w, nat, base, base);
        const int width = std::max(min_w, static_cast<int>(std::lround(c.rect.width)));
        c.widget->measure(Gtk::Orientation::VERTICAL, width, min_h, nat, base, base);
        const int height = std::max(min_h, static_cast<int>(std::lround(c.rect.height)));
        graphene_point_t origin;
        graphene_point_init(&origin, static_cast<float>(c.rect.x), static_cast<float>(c.rect.y));
        gtk_widget_allocate(c.widget->gobj(), width, height, -1,
                            gsk_transform_translate(nullptr, &origin));
    }
}

}  // namespace parvex_client::ui::shell
