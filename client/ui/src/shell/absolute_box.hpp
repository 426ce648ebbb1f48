// A container that places each child at a rectangle its owner gives (points, fractions kept), for
// the window's floating controls and columns whose geometry the layout computes. Children never
// get less than their minimum size. Private to the shell views.
#pragma once

#include <gtkmm/widget.h>

#include <vector>

#include "parvex_client/layout/main_layout.hpp"

namespace parvex_client::ui::shell {

class AbsoluteBox final : public Gtk::Widget {
  public:
    AbsoluteBox();
    ~AbsoluteBox() override;

    // Adds a child (drawn above the earlier ones) at an empty rectangle.
    void add(Gtk::Widget& child);
    // Moves a child; nothing happens when the rectangle is the same.
    void place(Gtk::Widget& child, const layout::Rect& rect);
    // Clips children to the box's own bounds.
    void set_clips(bool clips);

    // The child's natural size.
    static std::pair<double, double> natural_size(Gtk::Widget& child);

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
};

}  // namespace parvex_client::ui::shell
