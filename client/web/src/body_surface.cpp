#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>

#include <cmath>

#include "page_scripts.hpp"
#include "parvex_client/reader/html_body.hpp"
#include "web_body.hpp"

namespace parvex_client::web {
namespace detail {

// ---- the surface ----

BodySurface::BodySurface(WebBodyHost::Impl& host) : host_(host) {
    set_name("message-body-surface");
    set_overflow(Gtk::Overflow::HIDDEN);
    // Wheel and touchpad scrolling over a body scrolls the reader, before the view sees it.
    wheel_ = Gtk::EventControllerScroll::create();
    wheel_->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    wheel_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    wheel_->signal_scroll().connect([this](double, double dy) { return forward_wheel(dy); }, false);
    add_controller(wheel_);
}

BodySurface::~BodySurface() {
    attach(nullptr);
}

void BodySurface::add_clip(BodyClip& clip) {
    clip.set_parent(*this);
    clip.set_opacity(0);
    clip.set_can_target(false);
}

void BodySurface::remove_clip(BodyClip& clip) {
    clip.unparent();
    delete &clip;
}

void BodySurface::attach(Gtk::ScrolledWindow* scroll) {
    for (auto& c : scroll_watch_)
        c.disconnect();
    scroll_watch_.clear();
    scroll_ = scroll;
    if (scroll_ != nullptr) {
        for (const auto& adjustment : {scroll_->get_vadjustment(), scroll_->get_hadjustment()}) {
            if (!adjustment)
                continue;
            // A scroll moves the column without laying it out again: place the bodies anew.
            scroll_watch_.push_back(
                adjustment->signal_value_changed().connect([this] { queue_allocate(); }));
            scroll_watch_.push_back(
                adjustment->signal_changed().connect([this] { queue_allocate(); }));
        }
    }
    queue_allocate();
}

double BodySurface::reader_height() const {
    if (scroll_ == nullptr)
        return 0;
    return scroll_->get_vadjustment()->get_page_size();
}

bool BodySurface::forward_wheel(double dy) {
    if (scroll_ == nullptr)
        return false;
    auto adjustment = scroll_->get_vadjustment();
    const double page = adjustment->get_page_size();
    const double step = wheel_->get_unit() == Gdk::ScrollUnit::WHEEL
                            ? dy * std::pow(std::max(page, 1.0), 2.0 / 3.0)
                            : dy;
    const double last = std::max(adjustment->get_upper() - page, adjustment->get_lower());
    adjustment->set_value(
        std::clamp(adjustment->get_value() + step, adjustment->get_lower(), last));
    return true;
}

void BodySurface::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

bool BodySurface::contains_vfunc(double, double) const {
    return false;  // only the body views take the pointer; what lies below gets the rest
}

Rect BodySurface::visible_area(int width, int height) const {
    const Rect whole{0, 0, static_cast<float>(width), static_cast<float>(height)};
    if (scroll_ == nullptr)
        return whole;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(scroll_->gobj()),
                                   const_cast<GtkWidget*>(GTK_WIDGET(gobj())), &bounds))
        return {};
    const float x0 = std::max(bounds.origin.x, 0.0F);
    const float y0 = std::max(bounds.origin.y, 0.0F);
    const float x1 = std::min(bounds.origin.x + bounds.size.width, whole.width);
    const float y1 = std::min(bounds.origin.y + bounds.size.height, whole.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

void BodySurface::size_allocate_vfunc(int width, int height, int) {
    allocating_ = true;
    host_.layout(width, height, visible_area(width, height));
    allocating_ = false;
}

// ---- a slot in the reader's column ----

class SlotWidget final : public Gtk::Widget {
  public:
    explicit SlotWidget(BodySlot::Impl& slot) : slot_(slot) {
        set_name("message-body");
        notice_.set_text(std::string(reader::HtmlBody::kFailedNotice));
        notice_.set_wrap(true);
        notice_.set_xalign(0);
        notice_.add_css_class("body-failed-notice");
        notice_.set_visible(false);
        notice_.set_parent(*this);
        slot_.notice = &notice_;
    }
    ~SlotWidget() override { notice_.unparent(); }

    void set_height(int height) {
        if (height != height_) {
            height_ = height;
            queue_resize();
        }
    }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        minimum = 0;
        natural = orientation == Gtk::Orientation::VERTICAL ? height_ : 0;
        if (orientation == Gtk::Orientation::VERTICAL)
            minimum = height_;
        minimum_baseline = natural_baseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        if (notice_.get_visible()) {
            const int pad = 16;  // 1 rem
            notice_.size_allocate(Gtk::Allocation(pad, pad, std::max(width - 2 * pad, 1),
                                                  std::max(height - 2 * pad, 1)),
                                  -1);
        }
    }

  private:
    BodySlot::Impl& slot_;
    Gtk::Label notice_;
    int height_ = 0;
};

}  // namespace detail

// ---- laying the bodies out ----

void WebBodyHost::Impl::layout(int width, int height, const reader::Rect& visible) {
    (void)width;
    (void)height;
    for (auto* slot : slots) {
        if (!slot->body || !slot->render || !slot->widget->get_mapped())
            continue;
        graphene_rect_t bounds;
        std::optional<reader::Rect> at;
        if (gtk_widget_compute_bounds(slot->widget->gobj(), GTK_WIDGET(surface->gobj()), &bounds))
            at = reader::Rect{bounds.origin.x, bounds.origin.y, bounds.size.width,
                              bounds.size.height};
        slot->body->place(*slot->render, at, visible);
    }
    allocate_clips();
}

void WebBodyHost::attach_reader(Gtk::ScrolledWindow* scroll) {
    impl_->surface->attach(scroll);
}

BodySlot::BodySlot(WebBodyHost& host)
    : impl_(std::make_unique<Impl>(Impl{*host.impl_, nullptr, nullptr, std::nullopt, nullptr})) {
    impl_->widget = std::make_unique<detail::SlotWidget>(*impl_);
    impl_->host.slots.insert(impl_.get());
}

BodySlot::~BodySlot() {
    impl_->host.slots.erase(impl_.get());
    impl_->widget.reset();
}

Gtk::Widget& BodySlot::widget() {
    return *impl_->widget;
}

void BodySlot::set_body(std::shared_ptr<reader::HtmlBody> body) {
    impl_->body = std::move(body);
    impl_->render.reset();
    sync();
}

const std::shared_ptr<reader::HtmlBody>& BodySlot::body() const {
    return impl_->body;
}

void BodySlot::sync() {
    auto& slot = *impl_;
    auto* widget = static_cast<detail::SlotWidget*>(slot.widget.get());
    if (!slot.body) {
        slot.render.reset();
        slot.notice->set_visible(false);
        widget->set_height(0);
        return;
    }
    const auto render = slot.body->render();
    if (slot.render == render)
        return;  // nothing to lay out or place anew
    slot.render = render;
    slot.notice->set_visible(render.failed);
    widget->set_height(static_cast<int>(std::ceil(render.layout_height)));
    slot.host.queue_layout();
}

// ---- menus ----

bool WebBodyHost::show_menu(const reader::Rect& anchor, const std::vector<reader::MenuItem>& rows,
                            std::function<void(std::int32_t)> finished) {
    auto& surface = *impl_->surface;
    auto* root = surface.get_root();
    if (rows.empty() || root == nullptr || !surface.get_mapped() || !std::isfinite(anchor.x) ||
        !std::isfinite(anchor.y) || !std::isfinite(anchor.width) || !std::isfinite(anchor.height))
        return false;
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    auto actions = Gio::SimpleActionGroup::create();
    auto chosen = std::make_shared<std::int32_t>(-1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.label.empty()) {
            if (section->get_n_items() > 0)
                menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        const std::string name = "row" + std::to_string(i);
        Glib::RefPtr<Gio::SimpleAction> action = row.checked
                                                     ? Gio::SimpleAction::create_bool(name, true)
                                                     : Gio::SimpleAction::create(name);
        action->set_enabled(row.enabled);
        const std::int32_t answer = row.action;
        action->signal_activate().connect(
            [chosen, answer](const Glib::VariantBase&) { *chosen = answer; });
        actions->add_action(action);
        section->append(row.label, "parvex-menu." + name);
    }
    if (section->get_n_items() > 0)
        menu->append_section(section);
    auto* popover = new Gtk::PopoverMenu(menu);
    popover->set_name("native-menu");
    popover->insert_action_group("parvex-menu", actions);
    popover->set_has_arrow(false);
    popover->set_position(Gtk::PositionType::BOTTOM);
    popover->set_halign(Gtk::Align::END);  // right edges lined up
    popover->set_offset(0, 6);
    popover->set_parent(surface);
    const Gdk::Rectangle at(static_cast<int>(std::lround(anchor.x)),
                            static_cast<int>(std::lround(anchor.y)),
                            std::max(1, static_cast<int>(std::lround(anchor.width))),
                            std::max(1, static_cast<int>(std::lround(anchor.height))));
    popover->set_pointing_to(at);
    auto answered = std::make_shared<bool>(false);
    popover->signal_closed().connect([popover, chosen, answered, finished] {
        // The chosen row's action runs before the menu closes; answer once, later.
        Glib::signal_idle().connect_once([popover, chosen, answered, finished] {
            if (!*answered) {
                *answered = true;
                finished(*chosen);
            }
            popover->unparent();
            delete popover;
        });
    });
    popover->popup();
    return true;
}

}  // namespace parvex_client::web
