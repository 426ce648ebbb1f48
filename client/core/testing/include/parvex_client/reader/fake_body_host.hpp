// Message bodies for tests of the client's state: a `BodyHost` that records every call and keeps
// each body's reported state for the test to set, with timers that run only when the test moves
// its clock (`advance`) or asks for what is due now (`run_due`).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/reader/body_host.hpp"

namespace parvex_client::reader::testing {

// Timers on a clock the test moves.
class ManualTasks final : public Tasks {
  public:
    Id after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void cancel(Id id) override;

    // Runs everything due at the current time, including work it schedules that is due too.
    std::size_t run_due();
    // Moves the clock forward, running work as it falls due, in time order.
    std::size_t advance(std::chrono::milliseconds span);
    std::size_t pending() const { return work_.size(); }
    std::chrono::milliseconds now() const { return now_; }

  private:
    struct Entry {
        std::chrono::milliseconds due;
        Id id;
        std::function<void()> work;
    };
    std::chrono::milliseconds now_{0};
    Id next_ = 0;
    std::vector<Entry> work_;
};

class FakeBodyHost final : public BodyHost {
  public:
    struct Body {
        std::string document;
        std::vector<std::string> loads;  // documents loaded after creation
        Changed callback;
        bool closed = false;
        bool hidden = true;
        int parks = 0;
        int selection_clears = 0;
        std::optional<FrameMode> mode;  // of the last frame
        Rect body_rect;
        Rect visible;
        int frames = 0;
        // what the page reports
        int status = 0;
        double height = 160;
        std::string selection;
        std::optional<Rect> selection_rect;
        bool dragging = false;
        bool painted = false;
        bool adaptive = false;
        bool opaque = false;
        std::string quote;
        std::string error;
    };

    parvex_base::Result<Id, std::string> create(std::string_view document) override;
    void load(Id body, std::string_view document) override;
    void close(Id body) override;
    void set_callback(Id body, Changed changed) override;
    void hide(Id body) override;
    void park(Id body) override;
    void clear_selection(Id body) override;
    void frame(Id body, FrameMode mode, const Rect& body_rect, const Rect& visible) override;
    int status(Id body) override;
    double height(Id body) override;
    std::string selection(Id body) override;
    std::optional<Rect> selection_rect(Id body) override;
    bool dragging(Id body) override;
    bool painted(Id body) override;
    bool adaptive(Id body) override;
    bool opaque(Id body) override;
    std::string quote(Id body) override;
    void clear_quote(Id body) override;
    std::string error(Id body) override;
    void set_theme(std::string_view stylesheet, bool dark) override;
    bool show_menu(const Rect& anchor, const std::vector<MenuItem>& rows,
                   std::function<void(std::int32_t)> finished) override;
    Tasks& tasks() override { return tasks_; }

    // The page reports a change: calls the body's callback (the state reads it on a later turn).
    void signal(Id body);
    // The page finished: measured at `height` and painted.
    void ready(Id body, double height = 400);
    void fail(Id body, std::string error);

    Body& at(Id body) { return bodies.at(body); }
    // Bodies not closed.
    std::size_t open_count() const;
    // The id of the newest body made from `document`, or 0.
    Id find(std::string_view document) const;

    ManualTasks tasks_;
    bool fail_create = false;
    bool refuse_menus = false;
    std::map<Id, Body> bodies;
    std::vector<Id> created;  // in creation order
    struct ShownMenu {
        Rect anchor;
        std::vector<MenuItem> rows;
        std::function<void(std::int32_t)> finished;
    };
    std::vector<ShownMenu> menus;
    std::string theme;
    bool theme_dark = false;

  private:
    Body* live(Id body);
    Id next_ = 0;
};

}  // namespace parvex_client::reader::testing
