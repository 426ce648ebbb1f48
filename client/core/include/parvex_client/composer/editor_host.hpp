// The composer's web editor as the state may ask things of it.
//
// `EditorHost` makes native editors: each shows the editor page in its own web view, carries JSON
// commands into the page and queues the page's messages and its own events (JSON texts) for the
// client to take. An editor never calls into the client's state: when it queues events it only
// calls the wake-up it was made with, later and on the main thread, at most once per turn of the
// main loop however many events arrived. Dropping the editor closes it: no event is queued and no
// wake-up is delivered after that. The toolkit layer implements both; tests use fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/result.hpp"

namespace parvex_client::composer {

// A rectangle in window coordinates (points, y downward).
struct EditorRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const EditorRect&, const EditorRect&) = default;
};

class NativeEditor {
  public:
    virtual ~NativeEditor() = default;
    // Delivers one command (a JSON object text) to the page; its answer is queued later as a
    // "reply" event with `number` (at once with an "unavailable" result when the page is not
    // ready or the text is not an object).
    virtual void send(const std::string& command, std::uint64_t number) = 0;
    // The oldest queued event (a JSON text), or none.
    virtual std::optional<std::string> next_event() = 0;
    // Places the view in the visible part of `bounds`; answers whether it is shown.
    virtual bool frame(bool visible, EditorRect bounds, EditorRect clip) = 0;
    // Keyboard focus into the view (parked while it is hidden).
    virtual void focus() = 0;
    // Carries out a parked focus request when the window allows it.
    virtual void resume() = 0;
    virtual void hide() = 0;
    // Gives keyboard focus back from the view to the window.
    virtual void blur() = 0;
    // Light or dark appearance, and the page's adopted theme style sheet.
    virtual void set_theme(const std::string& css, bool dark) = 0;
};

// Made by `EditorHost::create_editor`: an editor, none (the window has no place for one; nothing
// is reported), or the error text.
using EditorCreation = parvex_base::Result<std::unique_ptr<NativeEditor>, std::string>;

class EditorHost {
  public:
    virtual ~EditorHost() = default;
    // A new editor showing the editor page; `wake` is called when it queued events.
    virtual EditorCreation create_editor(std::function<void()> /*wake*/) {
        return std::unique_ptr<NativeEditor>();
    }
    // Runs `task` on the main thread once `delay` has passed (never inside this call).
    virtual void schedule(std::chrono::milliseconds /*delay*/, std::function<void()> /*task*/) {}
    // Whether the editor takes typing; only sent when the editor is ready and the value changes.
    virtual void set_editable(bool /*editable*/) {}
    // Smart quotes and dashes while typing.
    virtual void set_smart_punctuation(bool /*on*/) {}
};

// The client side of one native editor: numbers the commands (from 1) and takes the queued
// events as JSON values (texts that are not JSON are skipped).
class Editor {
  public:
    explicit Editor(std::unique_ptr<NativeEditor> native) : native_(std::move(native)) {}

    std::uint64_t send(const nlohmann::json& command);
    std::vector<nlohmann::json> events();
    NativeEditor& native() { return *native_; }

  private:
    std::unique_ptr<NativeEditor> native_;
    std::uint64_t next_ = 1;
};

}  // namespace parvex_client::composer
