#include <gdk/gdk.h>
#include <glib.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "page_scripts.hpp"
#include "parvex_diagnostics/log.hpp"
#include "web_body.hpp"

namespace parvex_client::web {
namespace {

using detail::WebBody;

constexpr parvex_diagnostics::Logger kWebLog{"parvex_client::web"};

constexpr std::string_view kAdaptivePrefix =
    "<!doctype html><html data-parvex-appearance=\"adaptive\"";
constexpr const char* kFailureTail = " Use the plain-text version to continue reading.";
constexpr const char* kTooLarge = "This HTML layout is too large to display.";
constexpr const char* kNotDisplayed = "The HTML message could not be displayed.";
constexpr const char* kNotLoaded = "The HTML message could not be loaded.";
constexpr const char* kRendererStopped = "The HTML renderer stopped.";
constexpr double kMaxPageHeight = 200000;
constexpr std::size_t kMaxSelectionUnits = 100000;

// Main-thread timers over GLib sources.
class GlibTasks final : public reader::Tasks {
  public:
    ~GlibTasks() override {
        for (const auto& [id, source] : sources_)
            g_source_remove(source);
    }
    Id after(std::chrono::milliseconds delay, std::function<void()> work) override {
        const Id id = ++next_;
        auto* pending = new Pending{this, id, std::move(work)};
        const guint source = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)),
            &GlibTasks::run, pending, [](gpointer p) { delete static_cast<Pending*>(p); });
        sources_.emplace(id, source);
        return id;
    }
    void cancel(Id id) override {
        if (auto it = sources_.find(id); it != sources_.end()) {
            const guint source = it->second;
            sources_.erase(it);
            g_source_remove(source);
        }
    }

  private:
    struct Pending {
        GlibTasks* owner;
        Id id;
        std::function<void()> work;
    };
    static gboolean run(gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        pending->owner->sources_.erase(pending->id);
        auto work = std::move(pending->work);
        work();
        return G_SOURCE_REMOVE;
    }
    std::map<Id, guint> sources_;
    Id next_ = 0;
};

bool finite_rect(const reader::Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height);
}

reader::Rect intersect(const reader::Rect& a, const reader::Rect& b) {
    const float x0 = std::max(a.x, b.x);
    const float y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width);
    const float y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool empty_rect(const reader::Rect& r) {
    return r.width <= 0 || r.height <= 0;
}

// The first `limit` UTF-16 code units of UTF-8 text.
std::string cut_utf16(const std::string& text, std::size_t limit) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        const std::size_t need = len == 4 ? 2 : 1;
        if (units + need > limit)
            break;
        units += need;
        i += len;
    }
    return text.substr(0, std::min(i, text.size()));
}

bool link_scheme_allowed(const char* uri) {
    if (uri == nullptr)
        return false;
    const char* scheme = g_uri_peek_scheme(uri);  // lower case
    if (scheme == nullptr)
        return false;
    const std::string_view s(scheme);
    return s == "http" || s == "https" || s == "mailto";
}

// Whether the document's own content security policy lets it load remote images: the first
// policy element of the page (the engine writes it at the start of the head; a mail's own markup
// cannot hold a raw quote inside an attribute, so it cannot forge this text) names https: or
// http: among its image sources.
bool policy_allows_remote_images(std::string_view document) {
    constexpr std::string_view kPolicy = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    const auto at = document.find(kPolicy);
    if (at == std::string_view::npos)
        return false;
    const auto start = at + kPolicy.size();
    const auto end = document.find('"', start);
    if (end == std::string_view::npos)
        return false;
    const std::string_view policy = document.substr(start, end - start);
    std::size_t pos = 0;
    while (pos < policy.size()) {
        auto next = policy.find(';', pos);
        if (next == std::string_view::npos)
            next = policy.size();
        std::string_view directive = policy.substr(pos, next - pos);
        while (!directive.empty() && directive.front() == ' ')
            directive.remove_prefix(1);
        if (directive.starts_with("img-src ")) {
            for (std::size_t t = 0; t < directive.size();) {
                auto space = directive.find(' ', t);
                if (space == std::string_view::npos)
                    space = directive.size();
                const auto token = directive.substr(t, space - t);
                if (token == "https:" || token == "http:")
                    return true;
                t = space + 1;
            }
            return false;
        }
        pos = next + 1;
    }
    return false;
}

WebBody* body_of(gpointer data) {
    auto* body = static_cast<WebBody*>(data);
    return body->closed ? nullptr : body;
}

// ---- WebKit's signals, each with its body as data ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    WebBody* body = body_of(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const auto kind = webkit_navigation_action_get_navigation_type(action);
    if (body != nullptr && body->loading && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        kind == WEBKIT_NAVIGATION_TYPE_OTHER && uri != nullptr &&
        std::string_view(uri) == "about:blank") {
        webkit_policy_decision_use(decision);  // the document itself
        return TRUE;
    }
    // Anything else stays out of the view; a link the user clicked goes to the desktop.
    if (body != nullptr && kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action) && link_scheme_allowed(uri) &&
        body->host->options.open_link)
        body->host->options.open_link(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no window is ever opened
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    WebBody* body = body_of(data);
    if (body == nullptr || !body->loading)
        return;
    if (event == WEBKIT_LOAD_COMMITTED) {
        body->committed = true;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        body->loading = false;
        ++body->layout_serial;
        body->host->watch_drawing(*body);
        if (body->adaptive)
            body->host->apply_theme(*body);
        body->host->signal(*body);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    WebBody* body = body_of(data);
    const bool cancelled =
        error != nullptr &&
        ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
         error->domain == WEBKIT_POLICY_ERROR);
    if (body != nullptr && body->loading && !cancelled)
        body->host->fail(*body, body->committed ? kNotDisplayed : kNotLoaded);
    return TRUE;  // never WebKit's own error page
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    kWebLog.warn("web_process_terminated", {{"reason", static_cast<int>(reason)}});
    if (WebBody* body = body_of(data))
        body->host->fail(*body, kRendererStopped);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    // WebKit's own menu keeps only what copies; nothing that navigates, downloads or inspects.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l != nullptr; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                break;
            default:
                webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void on_state_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    WebBody* body = body_of(data);
    if (body == nullptr || value == nullptr || !jsc_value_is_object(value))
        return;
    char* text = jsc_value_to_json(value, 0);
    if (text == nullptr)
        return;
    const std::string json(text);
    g_free(text);
    body->host->receive_state(*body, json);
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value != nullptr)
        g_object_unref(value);
    if (error != nullptr)
        g_error_free(error);
}

struct RevealWait {
    std::weak_ptr<WebBody> body;
    std::uint64_t generation;
};

void finish_reveal_of(const RevealWait& wait) {
    if (auto body = wait.body.lock(); body && !body->closed)
        body->host->finish_reveal(*body, wait.generation);
}

void on_two_frames(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealWait> wait(static_cast<RevealWait*>(data));
    on_script_done(source, result, nullptr);  // an error counts as done too
    finish_reveal_of(*wait);
}

struct FilterSave {
    std::weak_ptr<bool> alive;
    WebBodyHost::Impl* host;
    bool images;
};

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FilterSave> save(static_cast<FilterSave*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (save->alive.expired()) {  // the host went meanwhile
        if (filter != nullptr)
            webkit_user_content_filter_unref(filter);
        g_clear_error(&error);
        return;
    }
    if (error != nullptr) {
        kWebLog.error("content_rules_failed", {{"error", std::string(error->message)}});
        g_error_free(error);
        save->host->filters_failed = true;
    } else if (save->images) {
        save->host->images_filter = filter;
    } else {
        save->host->block_filter = filter;
    }
    save->host->filters_ready();
}

// A right click on a selection of a shown body opens the selection menu ("Copy", "Quote
// selection"); the choice counts only for the same document, not hidden since.
void watch_selection_menu(WebBodyHost::Impl& host, const std::shared_ptr<WebBody>& shared) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    std::weak_ptr<WebBody> weak = shared;
    Gtk::GestureClick* raw = click.get();
    click->signal_pressed().connect([&host, weak, raw](int, double x, double y) {
        auto body = weak.lock();
        if (!body || body->closed || body->loading || body->failed || !body->clip_shown ||
            body->clip_opacity < 1 || body->selection.empty() ||
            !gtk_widget_has_focus(GTK_WIDGET(body->web)))
            return;
        const std::string text = body->selection;
        const std::uint64_t generation = body->generation;
        const std::uint64_t interaction = body->interaction_generation;
        const reader::Rect anchor{body->clip_rect.x + static_cast<float>(x),
                                  body->clip_rect.y + static_cast<float>(y), 0, 0};
        const bool shown = host.owner.show_menu(
            anchor, {{"Copy", 0, true, false}, {"Quote selection", 1, true, false}},
            [weak, text, generation, interaction](std::int32_t action) {
                auto b = weak.lock();
                if (!b || b->closed || b->failed || !b->clip_shown || b->generation != generation ||
                    b->interaction_generation != interaction)
                    return;
                if (action == 1) {
                    b->pending_quote = text;
                    b->host->signal(*b);
                } else if (action == 0) {
                    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(b->web)),
                                           text.c_str());
                }
            });
        if (shown)
            raw->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    shared->clip->add_controller(click);
}

}  // namespace

// ---- the clip ----

namespace detail {

BodyClip::BodyClip(GtkWidget* view) : view_(view) {
    set_overflow(Gtk::Overflow::HIDDEN);
    set_name("message-body-clip");
    gtk_widget_set_parent(view_, gobj());
    failure_.set_wrap(true);
    failure_.set_justify(Gtk::Justification::CENTER);
    failure_.add_css_class("body-failure");
    failure_.set_visible(false);
    failure_.set_parent(*this);
}

BodyClip::~BodyClip() {
    failure_.unparent();
    gtk_widget_unparent(view_);
}

void BodyClip::place_view(double x, double y, double width, double height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
}

void BodyClip::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                             int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void BodyClip::size_allocate_vfunc(int width, int height, int) {
    GtkAllocation view{static_cast<int>(std::lround(x_)), static_cast<int>(std::lround(y_)),
                       std::max(1, static_cast<int>(std::lround(width_))),
                       std::max(1, static_cast<int>(std::lround(height_)))};
    gtk_widget_size_allocate(view_, &view, -1);
    if (failure_.get_visible())
        failure_.size_allocate(Gtk::Allocation(0, 0, std::max(width, 1), std::max(height, 1)), -1);
}

}  // namespace detail

// ---- the host ----

WebBodyHost::Impl::Impl(WebBodyHost& host, BodyHostOptions opts)
    : owner(host), options(std::move(opts)), tasks(std::make_unique<GlibTasks>()) {
    session = webkit_network_session_new_ephemeral();
    // A context of the bodies' own: the web process of bodies caches as a document viewer does.
    context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    settings = webkit_settings_new();
    // Our own scripts run in their own world; the page's markup never runs script.
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Hyperlink auditing (the `ping` attribute) is gone from WebKit; DNS prefetching is set
    // through its property, its setter being deprecated.
    g_object_set(settings, "enable-dns-prefetching", FALSE, nullptr);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);
    webkit_settings_set_allow_modal_dialogs(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

    anchor = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "network-session", session, "settings", settings, nullptr)));
    surface = std::make_unique<detail::BodySurface>(*this);
}

void WebBodyHost::Impl::compile_filters() {
    if (filters_started)
        return;
    filters_started = true;
    // The rule lists are compiled once per host into a folder of its own.
    std::string pattern = "parvex-content-rules-XXXXXX";
    gchar* folder = g_dir_make_tmp(pattern.c_str(), nullptr);
    if (folder == nullptr) {
        filters_failed = true;
        return;
    }
    filter_folder = folder;
    g_free(folder);
    filter_store = webkit_user_content_filter_store_new(filter_folder.c_str());
    for (const bool images : {false, true}) {
        const std::string rules =
            images ? detail::allow_images_rules() : detail::block_remote_rules();
        GBytes* source = g_bytes_new(rules.data(), rules.size());
        webkit_user_content_filter_store_save(filter_store, images ? "images" : "block", source,
                                              nullptr, &on_filter_saved,
                                              new FilterSave{alive, this, images});
        g_bytes_unref(source);
    }
}

WebBodyHost::Impl::~Impl() {
    alive.reset();
    auto open = bodies;
    for (auto& [id, body] : open)
        close_body(*body);
    bodies.clear();
    if (surface) {
        if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(surface->gobj()));
            parent != nullptr && GTK_IS_OVERLAY(parent))
            gtk_overlay_remove_overlay(GTK_OVERLAY(parent), GTK_WIDGET(surface->gobj()));
    }
    surface.reset();
    if (block_filter != nullptr)
        webkit_user_content_filter_unref(block_filter);
    if (images_filter != nullptr)
        webkit_user_content_filter_unref(images_filter);
    if (filter_store != nullptr)
        g_object_unref(filter_store);
    if (anchor != nullptr)
        g_object_unref(anchor);
    if (settings != nullptr)
        g_object_unref(settings);
    if (context != nullptr)
        g_object_unref(context);
    if (session != nullptr)
        g_object_unref(session);
    if (!filter_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(filter_folder, ec);
    }
}

WebBody* WebBodyHost::Impl::find(Id id) {
    auto it = bodies.find(id);
    return it == bodies.end() || it->second->closed ? nullptr : it->second.get();
}

void WebBodyHost::Impl::filters_ready() {
    if (!filters_failed && (block_filter == nullptr || images_filter == nullptr))
        return;
    for (auto& [id, body] : bodies) {
        if (!body->waiting_document || body->closed)
            continue;
        std::string document = std::move(*body->waiting_document);
        body->waiting_document.reset();
        if (filters_failed)
            fail(*body, kNotLoaded);  // never load a document without its rules
        else
            load_now(*body, document);
    }
}

void WebBodyHost::Impl::start_load(WebBody& body, std::string document) {
    hide(body);
    body.loading = true;
    body.failed = false;
    body.painted = false;
    body.measured = false;
    body.dragging = false;
    body.committed = false;
    body.error.clear();
    body.selection.clear();
    body.selection_rect = {};
    body.height = 160;
    body.offset = -1;
    ++body.layout_serial;
    body.clip->failure_label().set_visible(false);
    gtk_widget_set_visible(GTK_WIDGET(body.web), TRUE);
    ++body.generation;
    body.adaptive = std::string_view(document).starts_with(kAdaptivePrefix);
    body.remote_images = policy_allows_remote_images(document);
    apply_scheme(body);
    if (filters_failed) {
        fail(body, kNotLoaded);
        return;
    }
    if (block_filter == nullptr || images_filter == nullptr) {
        body.waiting_document = std::move(document);
        signal(body);
        return;
    }
    load_now(body, document);
}

void WebBodyHost::Impl::load_now(WebBody& body, const std::string& document) {
    WebKitUserContentManager* content = body.content;
    webkit_user_content_manager_remove_all_scripts(content);
    const std::string state = detail::state_script(body.generation);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        state.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, detail::kStateWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (body.adaptive) {
        const std::string theme = detail::theme_install_script(theme_stylesheet);
        WebKitUserScript* install = webkit_user_script_new_for_world(
            theme.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, detail::kStateWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, install);
        webkit_user_script_unref(install);
    }
    webkit_user_content_manager_remove_all_filters(content);
    webkit_user_content_manager_add_filter(content,
                                           body.remote_images ? images_filter : block_filter);
    webkit_web_view_load_html(body.web, document.c_str(), nullptr);
    signal(body);
}

void WebBodyHost::Impl::signal(WebBody& body) {
    if (!body.closed && body.changed) {
        auto changed = body.changed;  // the callback may replace itself
        changed();
    }
}

void WebBodyHost::Impl::fail(WebBody& body, const std::string& message) {
    if (body.closed)
        return;
    body.loading = false;
    body.failed = true;
    body.error = message;
    restore_focus(body);
    gtk_widget_set_visible(GTK_WIDGET(body.web), FALSE);
    body.clip->failure_label().set_text(message + kFailureTail);
    body.clip->failure_label().set_visible(true);
    kWebLog.warn("html_body_failed", {{"error", message}});
    signal(body);
}

namespace {

void show_clip(WebBody& body) {
    const bool shown = body.clip_shown;
    body.clip->set_opacity(shown ? body.clip_opacity : 0.0);
    body.clip->set_can_target(shown && body.clip_opacity >= 1.0);
}

}  // namespace

void WebBodyHost::Impl::hide(WebBody& body) {
    ++body.interaction_generation;
    ++body.reveal_generation;
    body.pending_quote.clear();
    restore_focus(body);
    body.clip_shown = false;
    show_clip(body);
}

void WebBodyHost::Impl::reveal(WebBody& body) {
    const std::uint64_t g = ++body.reveal_generation;
    body.painted = false;
    body.clip_shown = true;
    if (body.failed) {
        body.clip_opacity = 1;
        show_clip(body);
        return;
    }
    body.clip_opacity = 0;  // it lays out and draws, invisible, until two frames are drawn
    show_clip(body);
    if (body.drawn_serial == body.layout_serial) {
        // It drew this very layout while hidden (a warm or parked body): nothing to wait for.
        finish_reveal(body, g);
        return;
    }
    auto shared = bodies.at(body.id);
    webkit_web_view_call_async_javascript_function(body.web, detail::kTwoFrames, -1, nullptr,
                                                   detail::kStateWorld, nullptr, nullptr,
                                                   &on_two_frames, new RevealWait{shared, g});
    RevealWait later{shared, g};
    tasks->after(std::chrono::milliseconds(150), [later] { finish_reveal_of(later); });
}

void WebBodyHost::Impl::finish_reveal(WebBody& body, std::uint64_t generation) {
    if (body.closed || body.reveal_generation != generation || body.painted)
        return;
    body.painted = true;
    if (body.showing) {
        body.clip_opacity = 1;
        show_clip(body);
    }
    signal(body);
}

void WebBodyHost::Impl::watch_drawing(WebBody& body) {
    struct DrawWait {
        std::weak_ptr<WebBody> body;
        std::uint64_t serial;
    };
    webkit_web_view_call_async_javascript_function(
        body.web, detail::kTwoFrames, -1, nullptr, detail::kStateWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<DrawWait> wait(static_cast<DrawWait*>(data));
            on_script_done(source, result, nullptr);
            auto b = wait->body.lock();
            if (!b || b->closed || b->loading || b->layout_serial != wait->serial)
                return;
            b->drawn_serial = wait->serial;
        },
        new DrawWait{bodies.at(body.id), body.layout_serial});
}

void WebBodyHost::Impl::apply_scheme(WebBody& body) {
    // An adaptive page is transparent: the reader's own background shows through.
    const GdkRGBA transparent{0, 0, 0, 0};
    const GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(body.web, body.adaptive ? &transparent : &white);
}

void WebBodyHost::Impl::apply_theme(WebBody& body) {
    apply_scheme(body);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "css", g_variant_new_string(theme_stylesheet.c_str()));
    run_in_world(body, detail::kApplyTheme, g_variant_dict_end(&args));
}

void WebBodyHost::Impl::restore_focus(WebBody& body) {
    GtkWidget* view = GTK_WIDGET(body.web);
    GtkRoot* root = gtk_widget_get_root(view);
    if (root == nullptr)
        return;
    GtkWidget* focus = gtk_root_get_focus(root);
    if (focus != nullptr && (focus == view || gtk_widget_is_ancestor(focus, view)))
        gtk_root_set_focus(root, nullptr);
}

void WebBodyHost::Impl::run_in_world(WebBody& body, const char* function, GVariant* arguments) {
    webkit_web_view_call_async_javascript_function(body.web, function, -1, arguments,
                                                   detail::kStateWorld, nullptr, nullptr,
                                                   &on_script_done, nullptr);
}

void WebBodyHost::Impl::receive_state(WebBody& body, const std::string& text) {
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object())
        return;
    auto generation = message.find("generation");
    auto reported = message.find("height");
    auto selection = message.find("selection");
    if (generation == message.end() || !generation->is_number() ||
        generation->get<double>() != static_cast<double>(body.generation) ||
        reported == message.end() || !reported->is_number() || selection == message.end() ||
        !selection->is_string())
        return;
    const double raw = reported->get<double>();
    if (!std::isfinite(raw) || raw < 0 || raw > kMaxPageHeight) {
        fail(body, kTooLarge);
        return;
    }
    const double h = std::max(raw, body.adaptive ? 22.0 : 80.0);
    std::string text_now = cut_utf16(selection->get<std::string>(), kMaxSelectionUnits);
    auto drag_at = message.find("dragging");
    bool drag = drag_at != message.end() && drag_at->is_boolean() && drag_at->get<bool>();
    reader::Rect r;
    if (auto rect = message.find("rect");
        !drag && !text_now.empty() && rect != message.end() && rect->is_object()) {
        auto value = [&](const char* key) {
            auto v = rect->find(key);
            return v != rect->end() && v->is_number() ? v->get<double>() : NAN;
        };
        const double x = value("x"), y = value("y"), w = value("width"), hh = value("height");
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(hh) &&
            w >= 0 && hh >= 0 && (w > 0 || hh > 0))
            r = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                 static_cast<float>(hh)};
    }
    const bool focused = gtk_widget_has_focus(GTK_WIDGET(body.web));
    if (text_now.empty() && !body.selection.empty() && (!body.clip_shown || !focused)) {
        // A selection lost only because the view lost focus is kept.
        text_now = body.selection;
        r = std::fabs(body.height - h) <= 0.5 ? body.selection_rect : reader::Rect{};
        drag = false;
    }
    const bool same = body.measured && std::fabs(body.height - h) <= 0.5 &&
                      text_now == body.selection && r == body.selection_rect;
    const bool drag_changed = drag != body.dragging;
    body.measured = true;
    body.height = h;
    body.selection = std::move(text_now);
    body.selection_rect = r;
    body.dragging = drag;
    if (!same || drag_changed)
        signal(body);
}

void WebBodyHost::Impl::close_body(WebBody& body) {
    if (body.closed)
        return;
    body.closed = true;
    body.changed = nullptr;
    body.pending_quote.clear();
    restore_focus(body);
    webkit_web_view_stop_loading(body.web);
    g_signal_handlers_disconnect_by_data(body.web, &body);
    g_signal_handlers_disconnect_by_data(body.content, &body);
    webkit_user_content_manager_unregister_script_message_handler(
        body.content, detail::kStateHandler, detail::kStateWorld);
    surface->remove_clip(*body.clip);
    body.clip = nullptr;
    body.web = nullptr;
    g_object_unref(body.content);
    body.content = nullptr;
}

void WebBodyHost::Impl::queue_layout() {
    if (surface && !surface->allocating())
        surface->queue_allocate();
}

void WebBodyHost::Impl::allocate_clips() {
    for (auto& [id, body] : bodies) {
        if (body->closed)
            continue;
        const auto& r = body->clip_rect;
        body->clip->size_allocate(
            Gtk::Allocation(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                            std::max(1, static_cast<int>(std::lround(r.width))),
                            std::max(1, static_cast<int>(std::lround(r.height)))),
            -1);
    }
}

// ---- the port ----

WebBodyHost::WebBodyHost(BodyHostOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

WebBodyHost::~WebBodyHost() = default;

Gtk::Widget& WebBodyHost::surface() {
    return *impl_->surface;
}

reader::Tasks& WebBodyHost::tasks() {
    return *impl_->tasks;
}

parvex_base::Result<reader::BodyHost::Id, std::string> WebBodyHost::create(
    std::string_view document) {
    if (!g_utf8_validate(document.data(), static_cast<gssize>(document.size()), nullptr))
        return parvex_base::Err{std::string("The document is not valid UTF-8.")};
    auto body = std::make_shared<WebBody>();
    body->id = ++impl_->next_id;
    body->host = impl_.get();
    body->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(
        body->content, detail::kStateHandler, detail::kStateWorld);
    g_signal_connect(body->content, "script-message-received::parvexState",
                     G_CALLBACK(on_state_message), body.get());
    body->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", impl_->anchor,
                                             "settings", impl_->settings, "user-content-manager",
                                             body->content, nullptr));
    g_signal_connect(body->web, "decide-policy", G_CALLBACK(on_decide_policy), body.get());
    g_signal_connect(body->web, "create", G_CALLBACK(on_create), body.get());
    g_signal_connect(body->web, "load-changed", G_CALLBACK(on_load_changed), body.get());
    g_signal_connect(body->web, "load-failed", G_CALLBACK(on_load_failed), body.get());
    g_signal_connect(body->web, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     body.get());
    g_signal_connect(body->web, "context-menu", G_CALLBACK(on_context_menu), body.get());
    gtk_widget_set_name(GTK_WIDGET(body->web), "message-body-view");
    body->clip = new detail::BodyClip(GTK_WIDGET(body->web));
    watch_selection_menu(*impl_, body);
    impl_->surface->add_clip(*body->clip);
    impl_->bodies.emplace(body->id, body);
    impl_->compile_filters();
    impl_->start_load(*body, std::string(document));
    return body->id;
}

void WebBodyHost::load(Id id, std::string_view document) {
    WebBody* body = impl_->find(id);
    if (body == nullptr ||
        !g_utf8_validate(document.data(), static_cast<gssize>(document.size()), nullptr))
        return;
    impl_->start_load(*body, std::string(document));
}

void WebBodyHost::close(Id id) {
    auto it = impl_->bodies.find(id);
    if (it == impl_->bodies.end())
        return;
    auto body = it->second;
    impl_->bodies.erase(it);
    impl_->close_body(*body);
}

void WebBodyHost::set_callback(Id id, Changed changed) {
    WebBody* body = impl_->find(id);
    if (body == nullptr)
        return;
    body->changed = std::move(changed);
    impl_->signal(*body);
}

void WebBodyHost::hide(Id id) {
    if (WebBody* body = impl_->find(id))
        impl_->hide(*body);
}

void WebBodyHost::park(Id id) {
    WebBody* body = impl_->find(id);
    if (body == nullptr)
        return;
    impl_->hide(*body);
    body->selection.clear();
    body->selection_rect = {};
    body->dragging = false;
    impl_->run_in_world(*body, detail::kClearSelection, nullptr);
    impl_->signal(*body);
}

void WebBodyHost::clear_selection(Id id) {
    WebBody* body = impl_->find(id);
    if (body == nullptr)
        return;
    body->selection.clear();
    body->selection_rect = {};
    body->dragging = false;
    impl_->run_in_world(*body, detail::kClearSelection, nullptr);
    impl_->signal(*body);
}

void WebBodyHost::frame(Id id, reader::FrameMode mode, const reader::Rect& b,
                        const reader::Rect& v) {
    WebBody* body = impl_->find(id);
    if (body == nullptr)
        return;
    if (!finite_rect(b) || !finite_rect(v) || empty_rect(b) || empty_rect(v)) {
        impl_->hide(*body);
        return;
    }
    body->showing = mode == reader::FrameMode::Shown;
    const reader::Rect m = intersect(b, v);
    // A hidden body is laid out as tall as the reader's visible area, so that showing it there
    // later changes nothing of its layout.
    double l = std::max<double>(v.height, 80);
    if (mode == reader::FrameMode::Hidden && impl_->surface->reader_height() > 0)
        l = std::max(impl_->surface->reader_height(), 80.0);
    bool relayout = false;
    if (std::fabs(body->width - b.width) > 0.5) {
        body->width = b.width;
        relayout = true;
        if (!gtk_widget_has_focus(GTK_WIDGET(body->web)) && !body->selection.empty() &&
            !empty_rect(body->selection_rect)) {
            body->selection_rect = {};
            impl_->signal(*body);
        }
    } else {
        relayout = std::fabs(gtk_widget_get_height(GTK_WIDGET(body->web)) - l) > 0.5;
    }
    if (relayout && !body->loading) {
        ++body->layout_serial;
        impl_->watch_drawing(*body);
    }
    if (empty_rect(m)) {
        if (relayout) {
            body->clip_rect = {0, 0, b.width, static_cast<float>(l)};
            body->clip->place_view(0, 0, b.width, l);
        }
        impl_->hide(*body);
        if (mode == reader::FrameMode::Transparent && !body->loading && !body->painted) {
            body->painted = true;
            impl_->signal(*body);
        }
        impl_->queue_layout();
        return;
    }
    body->clip_rect = m;
    const double top = std::max<double>(m.y - b.y, 0);
    const double scroll = std::min(top, std::max(body->height - l, 0.0));
    // The page shows from `scroll` down; when it cannot scroll that far (the end of the message
    // is in view) the view moves up instead.
    body->clip->place_view(b.x - m.x, (b.y + scroll) - m.y, b.width, l);
    if (!body->loading && (relayout || std::fabs(scroll - body->offset) > 0.5)) {
        body->offset = scroll;
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert_value(&args, "y", g_variant_new_double(scroll));
        impl_->run_in_world(*body, detail::kScrollTo, g_variant_dict_end(&args));
    }
    if (mode != reader::FrameMode::Hidden && !body->loading) {
        if (!body->clip_shown) {
            impl_->reveal(*body);
        } else if (body->showing && body->painted) {
            body->clip_opacity = 1;
            show_clip(*body);
        }
    } else {
        impl_->hide(*body);
    }
    impl_->queue_layout();
}

int WebBodyHost::status(Id id) {
    WebBody* body = impl_->find(id);
    if (body == nullptr || body->failed)
        return -1;
    if (body->loading)
        return 0;
    return body->measured ? 1 : 0;
}

double WebBodyHost::height(Id id) {
    WebBody* body = impl_->find(id);
    return body ? body->height : 160;
}

std::string WebBodyHost::selection(Id id) {
    WebBody* body = impl_->find(id);
    return body ? body->selection : std::string();
}

std::optional<reader::Rect> WebBodyHost::selection_rect(Id id) {
    WebBody* body = impl_->find(id);
    if (body == nullptr || (body->selection_rect.width <= 0 && body->selection_rect.height <= 0))
        return std::nullopt;
    return body->selection_rect;
}

bool WebBodyHost::dragging(Id id) {
    WebBody* body = impl_->find(id);
    return body && body->dragging;
}

bool WebBodyHost::painted(Id id) {
    WebBody* body = impl_->find(id);
    return body && body->painted;
}

bool WebBodyHost::adaptive(Id id) {
    WebBody* body = impl_->find(id);
    return body && body->adaptive;
}

bool WebBodyHost::opaque(Id id) {
    WebBody* body = impl_->find(id);
    return body && body->clip_shown && body->clip_opacity >= 1;
}

std::string WebBodyHost::quote(Id id) {
    WebBody* body = impl_->find(id);
    return body ? body->pending_quote : std::string();
}

void WebBodyHost::clear_quote(Id id) {
    if (WebBody* body = impl_->find(id))
        body->pending_quote.clear();
}

std::string WebBodyHost::error(Id id) {
    WebBody* body = impl_->find(id);
    return body ? body->error : std::string();
}

void WebBodyHost::set_theme(std::string_view stylesheet, bool dark) {
    if (!g_utf8_validate(stylesheet.data(), static_cast<gssize>(stylesheet.size()), nullptr) ||
        (stylesheet == impl_->theme_stylesheet && dark == impl_->theme_dark))
        return;
    impl_->theme_stylesheet = std::string(stylesheet);
    impl_->theme_dark = dark;
    for (auto& [id, body] : impl_->bodies) {
        if (body->adaptive && !body->closed)
            impl_->apply_theme(*body);
    }
}

Gtk::Widget* WebBodyHost::view(Id id) {
    WebBody* body = impl_->find(id);
    return body ? Glib::wrap(GTK_WIDGET(body->web)) : nullptr;
}

void WebBodyHost::terminate_web_process() {
    for (auto& [id, body] : impl_->bodies) {
        if (!body->closed) {
            webkit_web_view_terminate_web_process(body->web);
            return;
        }
    }
}

std::size_t WebBodyHost::open_count() const {
    return static_cast<std::size_t>(std::count_if(impl_->bodies.begin(), impl_->bodies.end(),
                                                  [](const auto& e) { return !e.second->closed; }));
}

}  // namespace parvex_client::web
