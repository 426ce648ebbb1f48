// One formatted message body: the client's record of a native web view that shows one rendered
// message document.
//
// `HtmlBody` creates the view through `BodyHost`, loads documents into it, watches what the page
// reports (load state, content height, selection, drag, pending quote, first paint), gives up on
// a document that takes too long, and can lie over another body that stays visible underneath
// until the new one has painted. It also holds what the reader's layout needs each frame: the
// height to reserve, the frame mode, and the placement last sent (`render`, `place`).
//
// Bodies are shared (`std::shared_ptr`): the reader, the warm-up cache and a pending swap may
// hold the same one. The native view closes when the last holder lets go. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_base/result.hpp"
#include "parvex_client/reader/body_host.hpp"
#include "parvex_client/reader/observers.hpp"

namespace parvex_client::reader {

struct HtmlLoadState {
    enum class Kind : std::uint8_t { Loading, Ready, Failed };
    Kind kind = Kind::Loading;
    std::string message;  // the failure's text (Failed only)

    static HtmlLoadState loading() { return {}; }
    static HtmlLoadState ready() { return {Kind::Ready, {}}; }
    static HtmlLoadState failed(std::string message) { return {Kind::Failed, std::move(message)}; }
    bool loading_now() const noexcept { return kind == Kind::Loading; }
    bool ready_now() const noexcept { return kind == Kind::Ready; }
    bool failed_now() const noexcept { return kind == Kind::Failed; }
    friend bool operator==(const HtmlLoadState&, const HtmlLoadState&) = default;
};

// The placement last sent for a shown body.
struct HtmlPlacement {
    Rect bounds;
    Rect clip;
    float scroll_offset = 0;  // of the bound scroll container at that time
    friend bool operator==(const HtmlPlacement&, const HtmlPlacement&) = default;
};

// The vertical offset of the scroll container the bodies are laid out in, kept current by the
// reader's view.
struct ScrollHandle {
    float offset = 0;
};

// What the reader's layout needs of a body for one frame.
struct BodyRender {
    bool failed = false;      // draw the failure notice (`kFailedNotice`) instead of the view
    float layout_height = 0;  // the height the body takes in the reader's layout
    float native_height = 0;  // the height of the page the view shows
    FrameMode mode = FrameMode::Hidden;
    bool selection_pill = false;  // a settled selection is showing
    friend bool operator==(const BodyRender&, const BodyRender&) = default;
};

// Replaces every NUL of a document by U+FFFD, so it can cross to the native side as C text.
std::string document_string(std::string_view document);

// The native view of a body. Closing it clears the change callback first.
class NativeBody {
  public:
    NativeBody(BodyHost& host, BodyHost::Id id) : host_(host), id_(id) {}
    ~NativeBody();
    NativeBody(const NativeBody&) = delete;
    NativeBody& operator=(const NativeBody&) = delete;
    BodyHost& host() const noexcept { return host_; }
    BodyHost::Id id() const noexcept { return id_; }

  private:
    BodyHost& host_;
    BodyHost::Id id_;
};

class HtmlBody : public std::enable_shared_from_this<HtmlBody> {
  public:
    static constexpr float kPlaceholderHeight = 160;
    static constexpr float kMinHeight = 22;
    static constexpr float kMaxHeight = 200000;
    static constexpr std::chrono::milliseconds kLoadTimeout{15'000};
    static constexpr std::string_view kTimeoutMessage = "The HTML message took too long to load.";
    static constexpr std::string_view kCreateFailure = "Could not create native HTML body";
    static constexpr std::string_view kFailedNotice =
        "Couldn't load the formatted message. Showing plain text.";
    static constexpr float kFailedNoticeHeight = 80;

    // Makes the native view and starts loading the document. No watcher or timeout runs yet:
    // the first `watch` (the installer, or the first render) starts both.
    static parvex_base::Result<std::shared_ptr<HtmlBody>, std::string> create(
        BodyHost& host, std::string_view document);

    HtmlBody(const HtmlBody&) = delete;
    HtmlBody& operator=(const HtmlBody&) = delete;
    ~HtmlBody();

    // ---- state; every field is read by the reader ----
    std::string selection;
    HtmlLoadState load;
    std::optional<float> reserved_height = kPlaceholderHeight;
    std::uint64_t generation = 0;  // documents given to `set_document`
    std::optional<Rect> selection_rect;
    float height = kPlaceholderHeight;
    bool dragging = false;
    std::optional<HtmlPlacement> placement;
    std::shared_ptr<ScrollHandle> scroll;
    std::weak_ptr<HtmlBody> beneath;
    bool visible = true;

    // ---- operations ----
    // Loads another document into the same view. `keep_height` keeps the area at its present
    // size while it loads (not after a failure).
    parvex_base::Result<void, std::string> set_document(std::string_view document,
                                                        bool keep_height);
    // Readies a body off screen so its page lays out at the reader's column width.
    void prepare_hidden(float width);
    // Takes the body off screen, keeping its page for a later return.
    void park();
    void set_visible(bool visible);
    void clear_selection();
    // Drops the placeholder without notifying.
    void release_height();
    // Starts the state watcher once (and the load timeout).
    void watch();
    void start_timeout();
    // This body is shown over `other`, which stays visible underneath until hidden.
    void keep_beneath(const std::shared_ptr<HtmlBody>& other);
    void hide_beneath();
    // Places this body as the one underneath another, then the rest of the chain.
    void place_beneath(const Rect& bounds, const Rect& clip);
    void bind_scroll(std::shared_ptr<ScrollHandle> handle);

    // ---- the reader's layout ----
    // What to lay out this frame (starts the watcher; a loading body without a placeholder gets
    // one).
    BodyRender render();
    // The per-frame placement after layout: `bounds` of the body's element, `clip` the visible
    // part of the surface. Nothing is sent when `bounds` is absent.
    void place(const BodyRender& frame, const std::optional<Rect>& bounds, const Rect& clip);

    // ---- events ----
    Subscription observe(std::function<void()> changed);
    Subscription on_quote(std::function<void(const std::string&)> quoted);

    BodyHost::Id native_id() const noexcept { return native_->id(); }
    const std::shared_ptr<NativeBody>& native() const noexcept { return native_; }
    bool watching() const noexcept { return watching_; }
    bool timing_out() const noexcept { return static_cast<bool>(timeout_); }

  private:
    HtmlBody(BodyHost& host, std::shared_ptr<NativeBody> native);

    void notify();
    // Reads the page's state after a change signal.
    void tick();
    void time_out(std::uint64_t generation);
    void hide_now();
    FrameMode mode_now() const;

    BodyHost& host_;
    std::shared_ptr<NativeBody> native_;
    bool watching_ = false;
    Task pending_tick_;
    Task timeout_;
    Task deferred_notify_;
    Signal<> changed_;
    Signal<std::string> quoted_;
};

}  // namespace parvex_client::reader
