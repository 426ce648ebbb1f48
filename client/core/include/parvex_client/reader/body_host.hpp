// The native side of message bodies, as the client's state sees it: a port the web layer
// implements with one web view per body (tests use a fake).
//
// A body is named by the id `create` returns and lives until `close`. Every call is made on the
// main thread. The host calls a body's change callback on the main thread whenever something it
// reports changed (load state, failure, measurement, selection, drag, paint, pending quote) and
// once at registration; the state reads the values afterwards through the getters, never from
// inside the callback.
//
// Rectangles are in the coordinates of the surface the bodies are placed on (the reader's
// scrolled content), y growing downward.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_base/result.hpp"

namespace parvex_client::reader {

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// How a placed body shows: Hidden is positioned and sized but invisible; Shown is visible and
// opaque once painted; Transparent lays the page out and lets it draw while invisible, and marks
// it painted once a frame was drawn.
enum class FrameMode : std::uint8_t { Hidden = 0, Shown = 1, Transparent = 2 };

// Main-thread timers. Work runs on a later turn of the main loop, never inside `after`.
class Tasks {
  public:
    using Id = std::uint64_t;
    virtual ~Tasks() = default;
    virtual Id after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Cancels work not yet run; an unknown or finished id is ignored.
    virtual void cancel(Id id) = 0;
};

// A scheduled task that is cancelled when the handle goes away.
class Task {
  public:
    Task() = default;
    Task(Tasks& tasks, Tasks::Id id) : tasks_(&tasks), id_(id) {}
    Task(Task&& other) noexcept
        : tasks_(std::exchange(other.tasks_, nullptr)), id_(std::exchange(other.id_, 0)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            tasks_ = std::exchange(other.tasks_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    void reset() {
        if (tasks_ != nullptr)
            tasks_->cancel(id_);
        tasks_ = nullptr;
        id_ = 0;
    }
    // Forgets the task without cancelling it (it has run, or runs on its own).
    void release() {
        tasks_ = nullptr;
        id_ = 0;
    }
    explicit operator bool() const noexcept { return tasks_ != nullptr; }

  private:
    Tasks* tasks_ = nullptr;
    Tasks::Id id_ = 0;
};

// One row of a context menu; an empty label is a separator.
struct MenuItem {
    std::string label;
    std::int32_t action = 0;
    bool enabled = true;
    bool checked = false;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

class BodyHost {
  public:
    using Id = std::uint64_t;
    using Changed = std::function<void()>;

    virtual ~BodyHost() = default;

    // ---- life ----
    // Makes a body and starts loading the document at once; its id, or the error text. Nothing
    // remote loads but the remote images of a document whose own policy allows them.
    virtual parvex_base::Result<Id, std::string> create(std::string_view document) = 0;
    // Loads another document into an open body.
    virtual void load(Id body, std::string_view document) = 0;
    // Ends the body; no callback is called afterwards.
    virtual void close(Id body) = 0;
    // Stores the change callback (an empty one clears it); a set callback is called once at once.
    virtual void set_callback(Id body, Changed changed) = 0;

    // ---- showing ----
    virtual void hide(Id body) = 0;
    // Hides the body and clears its selection; it stays loaded for reuse.
    virtual void park(Id body) = 0;
    virtual void clear_selection(Id body) = 0;
    // Places the body: `body` is its whole rectangle at full height, `visible` the part of the
    // surface where bodies may show. Called every frame a body is laid out.
    virtual void frame(Id body, FrameMode mode, const Rect& body_rect, const Rect& visible) = 0;

    // ---- what the page reported ----
    // -1 failed or closed, 0 loading or not yet measured, 1 measured.
    virtual int status(Id body) = 0;
    virtual double height(Id body) = 0;
    virtual std::string selection(Id body) = 0;
    virtual std::optional<Rect> selection_rect(Id body) = 0;
    virtual bool dragging(Id body) = 0;
    virtual bool painted(Id body) = 0;
    // The document follows the app's theme (transparent background, theme stylesheet).
    virtual bool adaptive(Id body) = 0;
    // Shown and fully opaque.
    virtual bool opaque(Id body) = 0;
    virtual std::string quote(Id body) = 0;
    virtual void clear_quote(Id body) = 0;
    virtual std::string error(Id body) = 0;

    // ---- process-wide ----
    // The stylesheet and dark flag of documents that follow the app's theme.
    virtual void set_theme(std::string_view stylesheet, bool dark) = 0;
    // Pops a menu up under `anchor`; false when refused. When accepted, `finished` is called
    // exactly once, later, with the chosen action or -1.
    virtual bool show_menu(const Rect& anchor, const std::vector<MenuItem>& rows,
                           std::function<void(std::int32_t)> finished) = 0;
    virtual Tasks& tasks() = 0;
};

}  // namespace parvex_client::reader
