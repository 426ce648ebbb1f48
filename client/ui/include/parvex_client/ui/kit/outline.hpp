// Loading outlines: the skeleton of a conversation and of a message body, shown only once their
// content has been on its way for 300 ms (a conversation that loads faster never flashes one),
// each announcing itself to assistive technology; and the notice strip that stands where a
// message body cannot be shown. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace parvex_client::ui::kit {

// True 300 ms after it was made; `on_ready` runs then (not after it is dropped).
class OutlineDelay {
  public:
    explicit OutlineDelay(std::function<void()> on_ready);
    ~OutlineDelay();
    bool ready() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A subject bar over a card with avatar, name, address and date bars and three body lines, its
// column at most `max_width` px wide; the root is named `id`, the shown column "outline-shown".
class ConversationOutline {
  public:
    ConversationOutline(std::string id, float max_width);
    ~ConversationOutline();
    Gtk::Widget& widget();
    bool shown() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Three body lines.
class BodyOutline {
  public:
    explicit BodyOutline(std::string id);
    ~BodyOutline();
    Gtk::Widget& widget();
    bool shown() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A rounded strip with a notice (announced when shown) and an optional control at its end.
Gtk::Widget* make_body_notice(std::string_view id, std::string_view text,
                              Gtk::Widget* trailing = nullptr);

}  // namespace parvex_client::ui::kit
