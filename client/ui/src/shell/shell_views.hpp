// The main window's views, private to the shell: the start-up screen, the mailbox screen with its
// columns and floating controls, the connection overlay and the toast. Each builds its widgets
// once and `sync`s them from the frame's view-model, touching only what changed.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absolute_box.hpp"
#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/shell/main_view.hpp"

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::ui::shell {

// The window's own buttons start this far from the window's left edge, on every screen.
inline constexpr int kControlsLeft = 14;

// Points a round icon button of the kit at a new label (accessible name and hint) and shortcut.
void set_hint(kit::ButtonFrame& frame, const std::string& label,
              const std::optional<std::string>& shortcut);
// An empty area that a later view fills: named, expanding, with nothing inside.
Gtk::Box* make_placeholder(const std::string& id);
// The name assistive technologies read for the widget.
void set_accessible_label(Gtk::Widget& widget, const std::string& label);
// Adds or removes a style class to follow `on`.
void set_class(Gtk::Widget& widget, const char* name, bool on);

// The window's own controls (close, minimise, maximise as the desktop lays them out), in a strip
// that moves the window when dragged; the Parts put them at the top left of the window.
class WindowControlsStrip {
  public:
    WindowControlsStrip();
    Gtk::WindowHandle& widget() { return handle_; }

  private:
    Gtk::WindowHandle handle_;
    Gtk::WindowControls controls_{Gtk::PackType::START};
};

class StartupScreen {
  public:
    explicit StartupScreen(app::MailApp& app);
    Gtk::Widget& widget() { return root_; }
    void sync(const layout::WindowView& view);

  private:
    app::MailApp& app_;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::WindowHandle title_bar_;
    Gtk::Box title_row_{Gtk::Orientation::HORIZONTAL};
    WindowControlsStrip controls_;
    Gtk::Label title_;
    Gtk::Box welcome_{Gtk::Orientation::VERTICAL};
    Gtk::Box centre_{Gtk::Orientation::VERTICAL};
    Gtk::Stack content_;
    Gtk::Label opening_;
    Gtk::Box* settings_ = nullptr;
    Gtk::Box progress_{Gtk::Orientation::VERTICAL};
    Gtk::Label progress_status_;
    kit::ButtonFrame cancel_;
    Gtk::Box engine_line_{Gtk::Orientation::VERTICAL};
    Gtk::Label status_;
    kit::ButtonFrame restart_;
    std::optional<screens::StartupView> shown_;
    bool full_screen_ = false;

  public:
    Gtk::Box& settings_area() { return *settings_; }
};

class MailboxScreen {
  public:
    MailboxScreen(WindowHost& host, app::MailApp& app);
    ~MailboxScreen();
    Gtk::Widget& widget() { return root_; }
    void sync(const layout::WindowView& view, double width, double height);
    Gtk::Box& area(MainView::Area which);

  private:
    void place_pill(const layout::MailboxLayout& l, double width, double height);

    WindowHost& host_;
    app::MailApp& app_;
    AbsoluteBox root_;
    AbsoluteBox sidebar_column_;
    Gtk::Box* sidebar_ = nullptr;
    Gtk::Box resize_;
    Gtk::Box hairline_;
    Gtk::Box card_{Gtk::Orientation::VERTICAL};
    Gtk::Stack card_content_;
    Gtk::Box* list_ = nullptr;
    Gtk::Box* composer_ = nullptr;
    Gtk::Box* reader_ = nullptr;
    Gtk::Box* context_ = nullptr;
    AbsoluteBox context_slot_;
    Gtk::Box context_outer_{Gtk::Orientation::VERTICAL};
    Gtk::Box context_card_{Gtk::Orientation::VERTICAL};
    Gtk::Box context_blocker_;
    Gtk::WindowHandle drag_strip_;
    WindowControlsStrip controls_;
    Gtk::Box pill_shadow_;
    Gtk::Box pill_fill_;
    Gtk::Box pill_{Gtk::Orientation::HORIZONTAL};
    std::vector<kit::ButtonFrame> pill_buttons_;
    std::vector<layout::PillButton> pill_models_;
    Gtk::Box sync_dot_;
    std::optional<kit::ButtonFrame> toggle_;
    Gtk::Box toggle_row_;
    Gtk::Box backdrop_;
    AbsoluteBox drawer_surface_;
    Gtk::Box* drawer_ = nullptr;
    Gtk::Label live_;
    std::optional<layout::MailboxLayout> shown_;
    std::string live_id_;
    std::string toggle_label_;
    bool full_screen_ = false;
};

class ConnectionOverlayView {
  public:
    explicit ConnectionOverlayView(app::MailApp& app);
    Gtk::Widget& widget() { return root_; }
    void sync(const screens::ConnectionOverlay& overlay);

  private:
    app::MailApp& app_;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Label status_;
    Gtk::Label saved_;
    kit::ButtonFrame cancel_;
    kit::ButtonFrame restart_;
    std::optional<screens::ConnectionOverlay> shown_;
};

// A row no wider than its maximum width (its text wraps instead).
class ToastBox final : public Gtk::Box {
  public:
    ToastBox() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {}
    void set_max_width(double width);

  protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;

  private:
    int max_width_ = 610;
};

class ToastView {
  public:
    explicit ToastView(app::MailApp& app);
    Gtk::Widget& widget() { return root_; }
    void sync(const toast::ToastFrame& frame, const toast::Placement& place);
    double height() const;

  private:
    void rebuild_actions(const toast::ToastModel& model, bool interactive);

    app::MailApp& app_;
    ToastBox root_;
    Gtk::Widget* icon_ = nullptr;
    Gtk::Box icon_box_;
    Gtk::Label text_;
    Gtk::Label count_;
    Gtk::Box actions_{Gtk::Orientation::HORIZONTAL};
    std::optional<toast::ToastModel> shown_;
    bool interactive_ = false;
};

}  // namespace parvex_client::ui::shell
