// The window host: what one toplevel window gives the client's state. It is the state's
// `WindowPort` (frames on request, focus moves by `FocusHandle`), collects the window's
// `WindowFacts` at the start of every frame, and holds the window's substrate: the frame
// scheduler, the key dispatcher and the layer host, whose widget becomes the window's content.
//
// Focus handles name widgets through `bind_focus`; a focus request takes effect at the end of the
// next frame, after the views have synced, so a handle may name a widget that frame creates.
// Main thread only; the window outlives its host.
#pragma once

#include <memory>

#include "parvex_client/window.hpp"

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace parvex_client::ui {

class FrameScheduler;
class KeyDispatcher;
class LayerHost;

class WindowHost final : public WindowPort {
  public:
    explicit WindowHost(Gtk::Window& window);
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    FrameScheduler& frames();
    KeyDispatcher& keys();
    LayerHost& layers();
    Gtk::Window& window();

    void notify() override;
    void focus(FocusHandle handle) override;

    // `widget` is the target of `handle` while it lives; binding the handle again replaces it.
    void bind_focus(FocusHandle handle, Gtk::Widget& widget);
    // None when the handle names no widget, or one that is not in this window now.
    Gtk::Widget* focus_widget(FocusHandle handle) const;
    // The handle of the widget or of its nearest ancestor that has one; the default handle when
    // none has.
    FocusHandle focus_handle_of(const Gtk::Widget* widget) const;

    // The facts as they are now (a frame collects them at its start).
    WindowFacts collect_facts() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
