#include "parvex_client/ui/kit/text.hpp"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/windowhandle.h>
#include <pango/pango.h>

#include <cmath>
#include <optional>

#include "parvex_client/kit/text.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/style.hpp"

namespace parvex_client::ui::kit {
namespace {

// One child drawn (and hit) at an offset from its place.
class OffsetBin final : public Gtk::Widget {
  public:
    OffsetBin(Gtk::Widget& child, double dx, double dy) : child_(&child), dx_(dx), dy_(dy) {
        child_->set_parent(*this);
        // A managed bin goes when its parent disposes it: let go of the child then.
        signal_destroy().connect([this] { release(); });
    }
    ~OffsetBin() override { release(); }
    void release() {
        if (child_ && child_->get_parent() == this)
            child_->unparent();
        child_ = nullptr;
    }
    void set_offset(double dx, double dy) {
        if (dx == dx_ && dy == dy_)
            return;
        dx_ = dx;
        dy_ = dy;
        queue_allocate();
    }
    double opacity_base = 1;

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        minimum = natural = 0;
        minimum_baseline = natural_baseline = -1;
        if (child_)
            child_->measure(orientation, for_size, minimum, natural, minimum_baseline,
                            natural_baseline);
    }
    void size_allocate_vfunc(int width, int height, int baseline) override {
        if (!child_)
            return;
        graphene_point_t p = GRAPHENE_POINT_INIT(static_cast<float>(dx_), static_cast<float>(dy_));
        GskTransform* t = dx_ == 0 && dy_ == 0 ? nullptr : gsk_transform_translate(nullptr, &p);
        gtk_widget_allocate(child_->gobj(), width, height, baseline, t);
    }

  private:
    Gtk::Widget* child_;
    double dx_;
    double dy_;
};

void apply_text_attributes(Gtk::Label& label, float size, int weight) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(
        attrs, pango_attr_size_new_absolute(static_cast<int>(std::lround(size * PANGO_SCALE))));
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(std::lround(
                                      parvex_client::kit::line_height(size) * PANGO_SCALE))));
    pango_attr_list_insert(attrs, pango_attr_weight_new(static_cast<PangoWeight>(weight)));
    gtk_label_set_attributes(label.gobj(), attrs);
    pango_attr_list_unref(attrs);
}

}  // namespace

Gtk::Label* make_text(std::string_view content, Role colour, float size, int weight) {
    ensure_kit_style();
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(content));
    apply_text_attributes(*label, size, weight);
    label->add_css_class("kit-text");
    set_fg(*label, colour);
    return label;
}

void set_text_style(Gtk::Label& label, float size, int weight) {
    apply_text_attributes(label, size, weight);
}

Gtk::Widget* make_label_icon(icons::IconName icon, std::string_view label, Role colour,
                             int icon_size, float text_size) {
    ensure_kit_style();
    auto* glyph = make_icon(icon, icon_size);
    set_fg(*glyph, colour);
    auto* shifted = make_offset(*glyph, 0, parvex_client::kit::label_icon_offset(label, text_size));
    shifted->set_valign(Gtk::Align::CENTER);
    return shifted;
}

Gtk::Widget* make_offset(Gtk::Widget& child, double dx, double dy) {
    return Gtk::make_managed<OffsetBin>(child, dx, dy);
}

void set_offset(Gtk::Widget& offset_widget, double dx, double dy) {
    if (auto* bin = dynamic_cast<OffsetBin*>(&offset_widget))
        bin->set_offset(dx, dy);
}

struct TitleBar::State {
    Gtk::WindowHandle handle;
    Gtk::Box strip{Gtk::Orientation::HORIZONTAL};
    std::optional<int> left_override;
    bool full_screen = false;
    bool synced = false;

    void apply(bool full, float opacity) {
        const auto insets = parvex_client::kit::title_bar_insets(full);
        strip.set_margin_start(left_override.value_or(static_cast<int>(insets.left)));
        strip.set_margin_end(static_cast<int>(insets.right));
        if (opacity >= 1)
            handle.add_css_class("solid");
        else
            handle.remove_css_class("solid");
    }
};

TitleBar::TitleBar(Gtk::Widget& content) : state_(std::make_unique<State>()) {
    ensure_kit_style();
    auto& s = *state_;
    s.handle.set_name("title-bar");
    s.handle.add_css_class("title-bar");
    s.handle.set_size_request(-1, 40);
    s.handle.set_hexpand(true);
    s.handle.set_vexpand(false);
    s.strip.set_valign(Gtk::Align::FILL);
    s.strip.append(content);
    content.set_hexpand(true);
    s.handle.set_child(s.strip);
    s.apply(false, 1);
}

TitleBar::~TitleBar() = default;

Gtk::Widget& TitleBar::widget() {
    return state_->handle;
}

void TitleBar::sync(bool full_screen, float surface_opacity) {
    state_->apply(full_screen, surface_opacity);
}

void TitleBar::set_left_inset(std::optional<int> inset) {
    state_->left_override = inset;
    state_->apply(state_->full_screen, 1);
}

struct EntranceBin::State {
    OffsetBin* bin = nullptr;
    Gtk::Widget* child = nullptr;
    parvex_client::kit::EntranceSpec spec;
    parvex_client::kit::EntranceState entrance;
    double own_opacity = 1;
};

EntranceBin::EntranceBin(Gtk::Widget& child, parvex_client::kit::EntranceSpec spec)
    : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.child = &child;
    s.spec = spec;
    s.own_opacity = child.get_opacity();
    s.bin = Gtk::make_managed<OffsetBin>(child, 0, 0);
    s.bin->reference();  // kept while the bin lives, whoever holds the widget
}

EntranceBin::~EntranceBin() {
    state_->bin->unreference();
}

Gtk::Widget& EntranceBin::widget() {
    return *state_->bin;
}

bool EntranceBin::update(bool play, bool reduce_motion, parvex_client::kit::TimePoint now) {
    auto& s = *state_;
    const auto frame =
        parvex_client::kit::step_entrance(s.entrance, s.spec, play, reduce_motion, now);
    s.child->set_opacity(frame.opacity_factor(s.own_opacity, s.spec.from_opacity));
    s.bin->set_offset(frame.offset_x(s.spec.dx), frame.offset_y(s.spec.dy));
    return frame.animating;
}

const parvex_client::kit::EntranceState& EntranceBin::state() const {
    return state_->entrance;
}

}  // namespace parvex_client::ui::kit
