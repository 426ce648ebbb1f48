#include "parvex_client/ui/window_host.hpp"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <unordered_map>

#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/key_dispatcher.hpp"
#include "parvex_client/ui/layers.hpp"

namespace parvex_client::ui {
namespace {

// The window's content: passes its size on to the layer host and reports every new size, so a
// frame sees the window as it is laid out.
class RootBox final : public Gtk::Widget {
  public:
    explicit RootBox(std::function<void()> on_resize) : on_resize_(std::move(on_resize)) {
        set_name("window-root");
    }
    ~RootBox() override { clear_content(); }
    void clear_content() {
        if (child_)
            child_->unparent();
        child_ = nullptr;
    }
    void set_content(Gtk::Widget& child) {
        child_ = &child;
        child.set_parent(*this);
    }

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
        if (child_)
            child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
        if (width != width_ || height != height_) {
            width_ = width;
            height_ = height;
            on_resize_();
        }
    }

  private:
    std::function<void()> on_resize_;
    Gtk::Widget* child_ = nullptr;
    int width_ = -1;
    int height_ = -1;
};

GQuark focus_handle_quark() {
    static const GQuark quark = g_quark_from_static_string("parvex-focus-handle");
    return quark;
}

}  // namespace

struct WindowHost::State {
    Gtk::Window& window;
    RootBox root;
    FrameScheduler frames;
    KeyDispatcher keys;
    LayerHost layers;
    Glib::RefPtr<Gtk::EventControllerMotion> motion;
    std::optional<Point> pointer;
    std::vector<sigc::connection> connections;
    Subscription focus_step;

    struct Bound {
        FocusHandle handle;
        GtkWidget* widget;
    };
    std::unordered_map<std::uint64_t, Bound> focus_widgets;
    FocusHandle pending_focus;

    explicit State(Gtk::Window& w, WindowHost& host)
        : window(w), root([&host] { host.notify(); }), frames(w), keys(w), layers(frames) {}

    static void widget_gone(gpointer data, GObject* gone) {
        auto* self = static_cast<State*>(data);
        std::erase_if(self->focus_widgets,
                      [gone](const auto& entry) { return G_OBJECT(entry.second.widget) == gone; });
    }

    void unbind(std::uint64_t id) {
        const auto found = focus_widgets.find(id);
        if (found == focus_widgets.end())
            return;
        g_object_weak_unref(G_OBJECT(found->second.widget), &State::widget_gone, this);
        g_object_set_qdata(G_OBJECT(found->second.widget), focus_handle_quark(), nullptr);
        focus_widgets.erase(found);
    }

    // Moves the focus as last requested. Early in a frame (`keep_unbound`) a request whose widget
    // does not exist yet waits for the end of the frame, when the views have made it.
    void apply_pending_focus(bool keep_unbound = false) {
        if (!pending_focus)
            return;
        const auto found = focus_widgets.find(pending_focus.id());
        const bool in_window = found != focus_widgets.end() &&
                               gtk_widget_get_root(found->second.widget) == GTK_ROOT(window.gobj());
        if (!in_window && keep_unbound)
            return;
        pending_focus = FocusHandle{};
        if (in_window)
            gtk_widget_grab_focus(found->second.widget);
    }
};

WindowHost::WindowHost(Gtk::Window& window) : state_(std::make_unique<State>(window, *this)) {
    auto& s = *state_;
    s.root.set_content(s.layers.widget());
    window.set_child(s.root);
    // A focus request made between frames takes effect before the frame reads the focus, so the
    // state's upkeep sees the focus where it asked for it.
    s.frames.set_facts_source([this] {
        state_->apply_pending_focus(true);
        return collect_facts();
    });
    s.focus_step = s.frames.on_frame_end([&s](const WindowFacts&) { s.apply_pending_focus(); });

    s.motion = Gtk::EventControllerMotion::create();
    s.motion->signal_enter().connect([this](double x, double y) {
        state_->pointer = Point{x, y};
        notify();
    });
    s.motion->signal_motion().connect([this](double x, double y) {
        state_->pointer = Point{x, y};
        notify();
    });
    s.motion->signal_leave().connect([this] {
        state_->pointer.reset();
        notify();
    });
    s.root.add_controller(s.motion);

    auto changed = [this] { notify(); };
    s.connections.push_back(window.property_is_active().signal_changed().connect(changed));
    s.connections.push_back(window.property_fullscreened().signal_changed().connect(changed));
    s.connections.push_back(window.property_focus_widget().signal_changed().connect(changed));
    s.connections.push_back(window.property_focus_visible().signal_changed().connect(changed));
}

WindowHost::~WindowHost() {
    auto& s = *state_;
    for (auto& c : s.connections)
        c.disconnect();
    while (!s.focus_widgets.empty())
        s.unbind(s.focus_widgets.begin()->first);
    if (s.window.get_child() == &s.root)
        s.window.unset_child();
    // The layer host's widget goes before the layer host does.
    s.root.clear_content();
}

FrameScheduler& WindowHost::frames() {
    return state_->frames;
}
KeyDispatcher& WindowHost::keys() {
    return state_->keys;
}
LayerHost& WindowHost::layers() {
    return state_->layers;
}
Gtk::Window& WindowHost::window() {
    return state_->window;
}

void WindowHost::notify() {
    state_->frames.notify();
}

void WindowHost::focus(FocusHandle handle) {
    state_->pending_focus = handle;
    notify();
}

void WindowHost::bind_focus(FocusHandle handle, Gtk::Widget& widget) {
    auto& s = *state_;
    if (!handle)
        return;
    s.unbind(handle.id());
    // A widget names one handle: an earlier handle of this widget is dropped.
    if (const auto old = focus_handle_of(&widget); old && focus_widget(old) == &widget)
        s.unbind(old.id());
    s.focus_widgets[handle.id()] = State::Bound{handle, widget.gobj()};
    g_object_weak_ref(G_OBJECT(widget.gobj()), &State::widget_gone, state_.get());
    g_object_set_qdata(G_OBJECT(widget.gobj()), focus_handle_quark(),
                       reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(handle.id())));
}

Gtk::Widget* WindowHost::focus_widget(FocusHandle handle) const {
    const auto found = state_->focus_widgets.find(handle.id());
    if (found == state_->focus_widgets.end())
        return nullptr;
    // A widget taken out of the window is no focus target of it, even before it is freed.
    GtkWidget* widget = found->second.widget;
    if (gtk_widget_get_root(widget) != GTK_ROOT(state_->window.gobj()))
        return nullptr;
    return Glib::wrap(widget);
}

FocusHandle WindowHost::focus_handle_of(const Gtk::Widget* widget) const {
    // The window may still name a focus widget that has just been taken out of it.
    if (!widget || gtk_widget_get_root(const_cast<Gtk::Widget*>(widget)->gobj()) !=
                       GTK_ROOT(state_->window.gobj()))
        return {};
    for (auto* w = widget; w; w = w->get_parent()) {
        const auto id = reinterpret_cast<std::uintptr_t>(g_object_get_qdata(
            G_OBJECT(const_cast<Gtk::Widget*>(w)->gobj()), focus_handle_quark()));
        if (id == 0)
            continue;
        const auto found = state_->focus_widgets.find(id);
        if (found != state_->focus_widgets.end() && found->second.widget == w->gobj())
            return found->second.handle;
    }
    return {};
}

WindowFacts WindowHost::collect_facts() const {
    const auto& s = *state_;
    WindowFacts facts;
    facts.width = s.root.get_width();
    facts.height = s.root.get_height();
    facts.full_screen = s.window.is_fullscreen();
    facts.active = s.window.is_active();
    const Gtk::Widget* focus = s.window.get_focus();
    facts.has_focus = focus != nullptr;
    // The focused target is the handle of the focus widget itself, or of the composite whose
    // inner part holds the focus (an entry's text); a button or row without a handle of its own
    // is no named target, though it lies inside one.
    if (focus) {
        const auto own = [this](const Gtk::Widget* w) {
            const auto handle = focus_handle_of(w);
            return handle && focus_widget(handle) == w ? handle : FocusHandle{};
        };
        facts.focused = own(focus);
        const Gtk::Widget* parent = focus->get_parent();
        if (!facts.focused && parent && !parent->get_focusable())
            facts.focused = own(parent);
    }
    for (const auto* w = focus; w && facts.has_focus; w = w->get_parent()) {
        const auto handle = focus_handle_of(w);
        if (!handle)
            break;
        if (facts.focus_path.empty() || facts.focus_path.back() != handle)
            facts.focus_path.push_back(handle);
        // Continue above the widget that carries this handle.
        w = focus_widget(handle);
        if (!w)
            break;
    }
    facts.focus_visible = s.window.get_focus_visible();
    facts.open_layers = s.layers.open_layers();
    facts.pointer = s.pointer;
    facts.now = s.frames.now();
    return facts;
}

}  // namespace parvex_client::ui
