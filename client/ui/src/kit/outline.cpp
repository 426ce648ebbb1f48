#include "parvex_client/ui/kit/outline.hpp"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>

#include <array>
#include <chrono>

#include "parvex_client/kit/keyed_state.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"

namespace parvex_client::ui::kit {
namespace {

constexpr std::chrono::milliseconds kOutlineDelay{300};
constexpr std::array<double, 3> kBodyLines{0.92, 0.84, 0.58};

// A rounded bar `fraction` of the available width, `height` px high, centred vertically.
class FractionBar final : public Gtk::Widget {
  public:
    FractionBar(double fraction, int height) : fraction_(fraction), height_(height) {
        set_hexpand(true);
    }

  protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        minimum = natural = orientation == Gtk::Orientation::VERTICAL ? height_ : 0;
        minimum_baseline = natural_baseline = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GdkRGBA colour{0, 0, 0, 1};
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_lookup_color(gtk_widget_get_style_context(gobj()), "line", &colour);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const float w = static_cast<float>(fraction_ * get_width());
        const float y = (static_cast<float>(get_height()) - height_) / 2;
        graphene_rect_t r = GRAPHENE_RECT_INIT(0, y, w, static_cast<float>(height_));
        GskRoundedRect rr;
        gsk_rounded_rect_init_from_rect(&rr, &r, static_cast<float>(height_) / 2);
        gtk_snapshot_push_rounded_clip(snapshot->gobj(), &rr);
        gtk_snapshot_append_color(snapshot->gobj(), &colour, &r);
        gtk_snapshot_pop(snapshot->gobj());
    }

  private:
    double fraction_;
    int height_;
};

Gtk::Widget* fixed_bar(int width, int height, Role colour) {
    auto* bar = Gtk::make_managed<Gtk::Box>();
    bar->set_size_request(width, height);
    bar->add_css_class("outline-bar");
    set_bg(*bar, colour);
    bar->set_valign(Gtk::Align::CENTER);
    bar->set_hexpand(false);
    return bar;
}

Gtk::Box* body_bars() {
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    for (const double w : kBodyLines) {
        auto* row = Gtk::make_managed<Gtk::Box>();
        row->set_size_request(-1, 22);
        row->append(*Gtk::make_managed<FractionBar>(w, 10));
        lines->append(*row);
    }
    return lines;
}

// An empty, unseen widget whose accessible label is announced as a status.
Gtk::Widget* live_region(const std::string& id, const std::string& text) {
    auto* region = Gtk::make_managed<Gtk::Box>();
    g_object_set(region->gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr);
    region->set_name(parvex_client::kit::element_key(id, "live"));
    gtk_accessible_update_property(GTK_ACCESSIBLE(region->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   text.c_str(), -1);
    region->set_size_request(0, 0);
    region->set_can_target(false);
    return region;
}

}  // namespace

struct OutlineDelay::State {
    bool ready = false;
    sigc::connection timer;
};

OutlineDelay::OutlineDelay(std::function<void()> on_ready) : state_(std::make_unique<State>()) {
    auto* s = state_.get();
    s->timer = Glib::signal_timeout().connect(
        [s, on_ready = std::move(on_ready)] {
            s->ready = true;
            if (on_ready)
                on_ready();
            return false;
        },
        static_cast<unsigned>(kOutlineDelay.count()));
}

OutlineDelay::~OutlineDelay() {
    state_->timer.disconnect();
}

bool OutlineDelay::ready() const {
    return state_->ready;
}

struct ConversationOutline::State {
    std::string id;
    float max_width = 960;
    Gtk::Box* root = nullptr;
    std::unique_ptr<OutlineDelay> delay;

    void show() {
        root->append(*live_region(id, "Loading conversation"));
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        column->set_name("outline-shown");
        column->set_halign(Gtk::Align::FILL);
        column->set_hexpand(true);
        // Narrow windows shrink the column; wide ones stop it at the reading width.
        column->set_size_request(-1, -1);
        auto* subject = Gtk::make_managed<Gtk::Box>();
        subject->set_size_request(-1, 56);
        subject->set_margin_start(24);
        subject->set_margin_end(24);
        auto* subject_bar = Gtk::make_managed<FractionBar>(0.56, 16);
        subject->append(*subject_bar);
        column->append(*subject);

        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        card->add_css_class("outline-card");
        card->set_margin_start(24);
        card->set_margin_end(24);
        card->set_margin_top(4);
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        header->set_margin_start(16);
        header->set_margin_end(16);
        header->set_margin_top(16);
        header->append(*fixed_bar(32, 32, Role::kLine));
        auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        names->set_hexpand(true);
        names->set_valign(Gtk::Align::CENTER);
        auto* name_bar = fixed_bar(128, 10, Role::kLine);
        name_bar->set_halign(Gtk::Align::START);
        auto* address_bar = fixed_bar(92, 8, Role::kControlHover);
        address_bar->set_halign(Gtk::Align::START);
        names->append(*name_bar);
        names->append(*address_bar);
        header->append(*names);
        header->append(*fixed_bar(40, 8, Role::kControlHover));
        card->append(*header);
        auto* body = body_bars();
        body->set_margin_start(60);
        body->set_margin_end(16);
        body->set_margin_top(14);
        body->set_margin_bottom(16);
        card->append(*body);
        column->append(*card);

        // At most the reading width, centred.
        auto* clamp = Gtk::make_managed<Gtk::Box>();
        clamp->set_halign(Gtk::Align::CENTER);
        clamp->set_hexpand(true);
        column->set_size_request(static_cast<int>(max_width), -1);
        clamp->append(*column);
        root->append(*clamp);
    }
};

ConversationOutline::ConversationOutline(std::string id, float max_width)
    : state_(std::make_unique<State>()) {
    ensure_kit_style();
    auto* s = state_.get();
    s->id = std::move(id);
    s->max_width = max_width;
    s->root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    s->root->reference();
    s->root->set_name(s->id);
    s->root->set_hexpand(true);
    s->root->set_vexpand(true);
    s->delay = std::make_unique<OutlineDelay>([s] { s->show(); });
}

ConversationOutline::~ConversationOutline() {
    state_->delay.reset();
    state_->root->unreference();
}

Gtk::Widget& ConversationOutline::widget() {
    return *state_->root;
}

bool ConversationOutline::shown() const {
    return state_->delay->ready();
}

struct BodyOutline::State {
    std::string id;
    Gtk::Box* root = nullptr;
    std::unique_ptr<OutlineDelay> delay;
};

BodyOutline::BodyOutline(std::string id) : state_(std::make_unique<State>()) {
    ensure_kit_style();
    auto* s = state_.get();
    s->id = std::move(id);
    s->root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    s->root->reference();
    s->root->set_name(s->id);
    s->root->set_hexpand(true);
    s->delay = std::make_unique<OutlineDelay>([s] {
        s->root->append(*live_region(s->id, "Loading message"));
        auto* shown = body_bars();
        shown->set_name("outline-shown");
        s->root->append(*shown);
    });
}

BodyOutline::~BodyOutline() {
    state_->delay.reset();
    state_->root->unreference();
}

Gtk::Widget& BodyOutline::widget() {
    return *state_->root;
}

bool BodyOutline::shown() const {
    return state_->delay->ready();
}

Gtk::Widget* make_body_notice(std::string_view id, std::string_view text, Gtk::Widget* trailing) {
    ensure_kit_style();
    auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    strip->set_name(std::string(id));
    strip->add_css_class("body-notice");
    strip->set_hexpand(true);
    auto* words = make_text(text, Role::kControlText, 12);
    words->set_name(parvex_client::kit::element_key(id, "live"));
    g_object_set(words->gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr);
    set_text_style(*words, 12, 400);
    words->set_wrap(true);
    words->set_xalign(0);
    words->set_hexpand(true);
    words->set_valign(Gtk::Align::CENTER);
    strip->append(*words);
    if (trailing) {
        trailing->set_hexpand(false);
        trailing->set_valign(Gtk::Align::CENTER);
        strip->append(*trailing);
    }
    return strip;
}

}  // namespace parvex_client::ui::kit
