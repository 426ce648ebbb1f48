// The host's private parts: one body (its web view inside a clipping widget), the surface they
// are placed on, and the host's shared state.
#pragma once

#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parvex_client/reader/body_host.hpp"
#include "parvex_client/reader/html_body.hpp"
#include "parvex_client/web/body_host.hpp"

namespace parvex_client::web::detail {

using reader::FrameMode;
using reader::Rect;

// Holds one web view and its failure label, clipped to the visible part of its body.
class BodyClip final : public Gtk::Widget {
  public:
    explicit BodyClip(GtkWidget* view);
    ~BodyClip() override;

    GtkWidget* view() const { return view_; }
    Gtk::Label& failure_label() { return failure_; }
    // Where the view lies inside the clip.
    void place_view(double x, double y, double width, double height);

  protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

  private:
    GtkWidget* view_;
    Gtk::Label failure_;
    double x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

struct WebBody {
    reader::BodyHost::Id id = 0;
    WebBodyHost::Impl* host = nullptr;
    WebKitWebView* web = nullptr;  // owned by `clip`
    WebKitUserContentManager* content = nullptr;
    BodyClip* clip = nullptr;  // a child of the surface

    bool loading = false;
    bool failed = false;
    bool closed = false;
    bool showing = false;
    bool painted = false;
    bool measured = false;
    bool adaptive = false;
    bool dragging = false;
    bool committed = false;  // the current load has started to show
    bool remote_images = false;
    std::uint64_t generation = 0;
    std::uint64_t interaction_generation = 0;
    std::uint64_t reveal_generation = 0;
    double height = 160;
    double offset = -1;
    double width = 0;
    std::string selection;
    Rect selection_rect;
    std::string pending_quote;
    std::string error;
    reader::BodyHost::Changed changed;
    std::optional<std::string> waiting_document;  // until the rule lists are ready
    // Each load and each change of the view's size starts a new layout; once the page has drawn
    // two frames of it (visible or not), it can be shown at once.
    std::uint64_t layout_serial = 0;
    std::uint64_t drawn_serial = 0;

    // Where the clip lies on the surface, and whether it shows (else invisible and untouchable).
    Rect clip_rect;
    bool clip_shown = false;
    double clip_opacity = 0;
};

// The widget every body's clip is a child of; it places the slots' bodies when laid out.
class BodySurface final : public Gtk::Widget {
  public:
    explicit BodySurface(WebBodyHost::Impl& host);
    ~BodySurface() override;

    void add_clip(BodyClip& clip);
    void remove_clip(BodyClip& clip);
    bool allocating() const { return allocating_; }
    void attach(Gtk::ScrolledWindow* scroll);
    // The height of the reader's visible area, or 0 without a reader.
    double reader_height() const;

  protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    bool contains_vfunc(double x, double y) const override;

  private:
    // The part of the surface the reader's scrolled window shows.
    Rect visible_area(int width, int height) const;
    bool forward_wheel(double dy);

    WebBodyHost::Impl& host_;
    bool allocating_ = false;
    Gtk::ScrolledWindow* scroll_ = nullptr;
    std::vector<sigc::connection> scroll_watch_;
    Glib::RefPtr<Gtk::EventControllerScroll> wheel_;
};

}  // namespace parvex_client::web::detail

namespace parvex_client::web {

struct WebBodyHost::Impl {
    explicit Impl(WebBodyHost& owner, BodyHostOptions options);
    ~Impl();

    WebBodyHost& owner;
    BodyHostOptions options;
    std::unique_ptr<reader::Tasks> tasks;
    WebKitNetworkSession* session = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebView* anchor = nullptr;  // hidden; every body view is related to it
    WebKitSettings* settings = nullptr;
    WebKitUserContentFilterStore* filter_store = nullptr;
    std::string filter_folder;
    WebKitUserContentFilter* block_filter = nullptr;
    WebKitUserContentFilter* images_filter = nullptr;
    bool filters_failed = false;
    bool filters_started = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // for answers that come late
    std::unique_ptr<detail::BodySurface> surface;
    std::map<Id, std::shared_ptr<detail::WebBody>> bodies;
    std::set<BodySlot::Impl*> slots;
    Id next_id = 0;
    std::string theme_stylesheet;
    bool theme_dark = false;
    std::set<int> web_processes;

    detail::WebBody* find(Id id);
    // Compiles the rule lists, once, when the first body is made.
    void compile_filters();
    void filters_ready();
    // Loads a document now, or once the rule lists are compiled.
    void start_load(detail::WebBody& body, std::string document);
    void load_now(detail::WebBody& body, const std::string& document);
    void signal(detail::WebBody& body);
    void fail(detail::WebBody& body, const std::string& message);
    void hide(detail::WebBody& body);
    void reveal(detail::WebBody& body);
    void finish_reveal(detail::WebBody& body, std::uint64_t generation);
    // Notes when the page has drawn its current layout.
    void watch_drawing(detail::WebBody& body);
    void apply_scheme(detail::WebBody& body);
    void apply_theme(detail::WebBody& body);
    void restore_focus(detail::WebBody& body);
    void run_in_world(detail::WebBody& body, const char* function, GVariant* arguments);
    void receive_state(detail::WebBody& body, const std::string& json);
    void close_body(detail::WebBody& body);
    // Places the slots' bodies and then every clip; called by the surface when laid out.
    void layout(int width, int height, const reader::Rect& visible);
    void allocate_clips();
    void queue_layout();
};

struct BodySlot::Impl {
    WebBodyHost::Impl& host;
    std::unique_ptr<Gtk::Widget> widget;
    std::shared_ptr<reader::HtmlBody> body;
    std::optional<reader::BodyRender> render;
    Gtk::Label* notice = nullptr;
};

}  // namespace parvex_client::web
