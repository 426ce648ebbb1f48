// Message bodies on WebKitGTK: one web view per body, placed over the reader's column.
//
// `WebBodyHost` implements the client core's `BodyHost` port. All body views share one ephemeral
// network session and, through a hidden anchor view they are all related to, one web process.
// Page script markup is off (no page script, inline handler or javascript: URL runs); the host's
// own state script runs in a script world of its own and reports height, selection and drags to
// a message handler registered for that world only. Storage, WebGL, WebAudio, media, WebRTC, the
// page cache, hyperlink auditing, DNS prefetching and file access are off; no window is ever
// created; the only navigation allowed is the load of the document itself, and a link the user
// clicks (http, https, mailto) goes to the desktop through `open_link`, never into the view.
// Every remote load is blocked by a content rule list; remote images pass only for a document
// whose own content security policy allows them (`img-src` naming https: or http:).
//
// Placement: bodies are children of one surface widget (`surface()`), which the reader lays over
// its scrolled window (an overlay child above it; WebKit does not draw views inside a scrolled
// viewport). A `BodySlot` in the scrolled column reserves a body's full height; each layout the
// surface places every slot's body over it, clipped to the part the scrolled window shows, the
// view never taller than that part, its page scrolled to match. Wheel and touchpad scrolling
// over a body scrolls the reader.
//
// A web process that ends fails its bodies with "The HTML renderer stopped."; loading the body
// again (Retry) starts a new one. Main thread only; GTK must be initialised.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/reader/body_host.hpp"

namespace Gtk {
class ScrolledWindow;
class Widget;
}  // namespace Gtk

namespace parvex_client::reader {
class HtmlBody;
}

namespace parvex_client::web {

struct BodyHostOptions {
    // A link the user clicked in a body (http, https or mailto), for the desktop to open.
    std::function<void(const std::string&)> open_link;
};

class WebBodyHost final : public reader::BodyHost {
  public:
    explicit WebBodyHost(BodyHostOptions options);
    ~WebBodyHost() override;
    WebBodyHost(const WebBodyHost&) = delete;
    WebBodyHost& operator=(const WebBodyHost&) = delete;

    // The surface every body view is placed on: an overlay child above the reader's scrolled
    // window, where it stays while the client runs.
    Gtk::Widget& surface();
    // The reader's scrolled window whose column holds the slots (none: detach). It must outlive
    // the host or be detached first.
    void attach_reader(Gtk::ScrolledWindow* scroll);

    // ---- the port ----
    parvex_base::Result<Id, std::string> create(std::string_view document) override;
    void load(Id body, std::string_view document) override;
    void close(Id body) override;
    void set_callback(Id body, Changed changed) override;
    void hide(Id body) override;
    void park(Id body) override;
    void clear_selection(Id body) override;
    void frame(Id body, reader::FrameMode mode, const reader::Rect& body_rect,
               const reader::Rect& visible) override;
    int status(Id body) override;
    double height(Id body) override;
    std::string selection(Id body) override;
    std::optional<reader::Rect> selection_rect(Id body) override;
    bool dragging(Id body) override;
    bool painted(Id body) override;
    bool adaptive(Id body) override;
    bool opaque(Id body) override;
    std::string quote(Id body) override;
    void clear_quote(Id body) override;
    std::string error(Id body) override;
    void set_theme(std::string_view stylesheet, bool dark) override;
    bool show_menu(const reader::Rect& anchor, const std::vector<reader::MenuItem>& rows,
                   std::function<void(std::int32_t)> finished) override;
    reader::Tasks& tasks() override;

    // ---- for tests and measurements ----
    // The web view of a body, or null.
    Gtk::Widget* view(Id body);
    // Ends the shared web process, as a crash would.
    void terminate_web_process();
    std::size_t open_count() const;

    struct Impl;

  private:
    friend class BodySlot;
    std::unique_ptr<Impl> impl_;
};

// Reserves the height of one message body in the reader's column and shows the body's view
// over it (or the failure notice of a body that failed). Sync it from its body once per frame.
class BodySlot {
  public:
    explicit BodySlot(WebBodyHost& host);
    ~BodySlot();
    BodySlot(const BodySlot&) = delete;
    BodySlot& operator=(const BodySlot&) = delete;

    Gtk::Widget& widget();
    // The body shown here (none: the slot takes no height).
    void set_body(std::shared_ptr<reader::HtmlBody> body);
    const std::shared_ptr<reader::HtmlBody>& body() const;
    // Takes the body's layout for this frame (its height, frame mode, failure).
    void sync();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvex_client::web
