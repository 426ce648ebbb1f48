#include "parvex_client/editor/web_editor.hpp"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/widget.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

extern "C" GResource* parvex_editor_get_resource(void);
extern "C" void parvex_editor_register_resource(void);

namespace parvex_client::editor {
namespace {

constexpr const char* kHostWorld = "ParvexComposerHost";
constexpr const char* kBlockAll = R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}}])";
// Defines the host world's theme function: one constructed style sheet the page adopts.
constexpr const char* kThemeScript =
    "(() => { const sheet = new CSSStyleSheet();"
    " document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];"
    " globalThis.parvexTheme = (css) => sheet.replaceSync(String(css)); })();";
constexpr const char* kPageKeys[] = {"send", "escape", "save", "link", "backtab"};

// The one compiled content filter of the process, shared by every editor.
struct FilterCell {
    WebKitUserContentFilter* filter = nullptr;
    bool failed = false;
    bool compiling = false;
    std::vector<std::function<void(WebKitUserContentFilter*)>> waiting;
};

FilterCell& filter_cell() {
    static FilterCell cell;
    return cell;
}

void with_blocking_rules(std::function<void(WebKitUserContentFilter*)> done) {
    auto& cell = filter_cell();
    if (cell.filter || cell.failed) {
        done(cell.filter);
        return;
    }
    cell.waiting.push_back(std::move(done));
    if (cell.compiling)
        return;
    cell.compiling = true;
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec) / "parvex-editor-rules";
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
    GBytes* rules = g_bytes_new_static(kBlockAll, std::strlen(kBlockAll));
    webkit_user_content_filter_store_save(
        store, "ParvexComposerBlockAll", rules, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            auto& c = filter_cell();
            GError* error = nullptr;
            c.filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
            if (error)
                g_error_free(error);
            c.failed = c.filter == nullptr;
            c.compiling = false;
            auto waiters = std::exchange(c.waiting, {});
            for (auto& w : waiters)
                w(c.filter);
            g_object_unref(source);
        },
        nullptr);
    g_bytes_unref(rules);
}

std::string json_of(JSCValue* value) {
    char* text = jsc_value_to_json(value, 0);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

}  // namespace

// One editor: its web view, event queue and pending commands. Callbacks hold it weakly.
class WebNativeEditor;

struct EditorCore : std::enable_shared_from_this<EditorCore> {
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::string page;
    std::deque<std::string> events;
    std::set<std::uint64_t> pending;
    std::function<void()> wake;
    bool wake_scheduled = false;
    bool loading = false;
    bool ready = false;
    bool closed = false;
    bool parked = false;
    bool can_indent = false;
    bool file_drag = false;
    bool visible = false;
    std::string theme;
    Glib::RefPtr<Gtk::EventControllerKey> tab_keys;
    Glib::RefPtr<Gtk::DropTarget> drops;

    void emit(const nlohmann::json& event) {
        if (closed)
            return;
        events.push_back(event.dump());
        if (wake_scheduled || !wake)
            return;
        wake_scheduled = true;
        std::weak_ptr<EditorCore> weak = weak_from_this();
        Glib::signal_idle().connect_once([weak] {
            auto self = weak.lock();
            if (!self || self->closed)
                return;
            self->wake_scheduled = false;
            auto w = self->wake;
            if (w)
                w();
        });
    }

    // A core taken from the spare gets its owner's wake: what it queued before is delivered.
    void adopt(std::function<void()> owner_wake) {
        wake = std::move(owner_wake);
        if (events.empty() || wake_scheduled)
            return;
        wake_scheduled = true;
        std::weak_ptr<EditorCore> weak = weak_from_this();
        Glib::signal_idle().connect_once([weak] {
            auto self = weak.lock();
            if (!self || self->closed)
                return;
            self->wake_scheduled = false;
            auto w = self->wake;
            if (w)
                w();
        });
    }

    void call(const std::string& function_body, const char* world, const std::string& argument,
              std::function<void(std::optional<std::string>)> done) {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "m", "s", argument.c_str());
        GVariant* args = g_variant_dict_end(&dict);
        auto* holder = new std::pair<std::weak_ptr<EditorCore>,
                                     std::function<void(std::optional<std::string>)>>(
            weak_from_this(), std::move(done));
        webkit_web_view_call_async_javascript_function(
            view, function_body.c_str(), -1, args, world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<std::weak_ptr<EditorCore>,
                                          std::function<void(std::optional<std::string>)>>>
                    h(static_cast<std::pair<std::weak_ptr<EditorCore>,
                                            std::function<void(std::optional<std::string>)>>*>(
                        data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                std::optional<std::string> answer;
                if (value && jsc_value_is_object(value) && !jsc_value_is_array(value))
                    answer = json_of(value);
                if (value)
                    g_object_unref(value);
                if (error)
                    g_error_free(error);
                if (auto self = h->first.lock(); self && !self->closed && h->second)
                    h->second(std::move(answer));
            },
            holder);
    }

    void send(const std::string& command, std::uint64_t number) {
        auto parsed = nlohmann::json::parse(command, nullptr, false);
        if (closed || !ready || !parsed.is_object()) {
            emit({{"type", "reply"},
                  {"id", number},
                  {"result", {{"error", "unavailable"}, {"ok", false}}}});
            return;
        }
        pending.insert(number);
        std::weak_ptr<EditorCore> weak = weak_from_this();
        call("return parvexEditor.receive(JSON.parse(m))", nullptr, command,
             [weak, number](std::optional<std::string> answer) {
                 auto self = weak.lock();
                 if (!self || !self->pending.erase(number))
                     return;
                 nlohmann::json result = {{"error", "exception"}, {"ok", false}};
                 if (answer) {
                     auto value = nlohmann::json::parse(*answer, nullptr, false);
                     if (value.is_object())
                         result = std::move(value);
                 }
                 self->emit({{"type", "reply"}, {"id", number}, {"result", result}});
             });
        Glib::signal_timeout().connect_once(
            [weak, number] {
                auto self = weak.lock();
                if (!self || self->closed || !self->pending.erase(number))
                    return;
                self->emit({{"type", "reply"},
                            {"id", number},
                            {"result", {{"error", "timeout"}, {"ok", false}}}});
            },
            5000);
    }

    void page_command(const nlohmann::json& command) {
        if (ready && !closed)
            call("return parvexEditor.receive(JSON.parse(m))", nullptr, command.dump(), nullptr);
    }

    void apply_theme() {
        if (ready && !closed)
            call("globalThis.parvexTheme?.(m)", kHostWorld, theme, nullptr);
    }

    void load_page() {
        loading = true;
        ready = false;
        webkit_web_view_load_html(view, page.c_str(), nullptr);
    }

    void message(const nlohmann::json& body) {
        if (closed || !body.is_object() || !body.contains("type") || !body["type"].is_string())
            return;
        const std::string type = body["type"];
        if (type == "ready") {
            ready = true;
            if (!theme.empty())
                apply_theme();
            emit({{"type", "ready"}, {"version", body.value("version", nlohmann::json())}});
        } else if (type == "change") {
            if (body.contains("html") && body["html"].is_string() && body.contains("empty") &&
                (body["empty"].is_number() || body["empty"].is_boolean()) &&
                body.contains("version") && body["version"].is_number())
                emit({{"type", "change"},
                      {"html", body["html"]},
                      {"empty", body["empty"]},
                      {"version", body["version"]}});
        } else if (type == "state") {
            can_indent = body.value("canIndentList", false);
            emit(body);
        } else if (type == "height") {
            if (body.contains("height") && body["height"].is_number())
                emit({{"type", "height"}, {"height", body["height"]}});
        } else if (type == "focus" || type == "blur") {
            emit({{"type", type}});
        } else if (type == "key") {
            const std::string name = body.value("name", std::string());
            for (const char* k : kPageKeys) {
                if (name == k)
                    emit({{"type", "key"}, {"name", name}});
            }
        }
    }

    void close() {
        if (closed)
            return;
        closed = true;
        wake = nullptr;
        if (view) {
            webkit_web_view_stop_loading(view);
            g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                 this);
            g_signal_handlers_disconnect_matched(content, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                                 nullptr, this);
            webkit_user_content_manager_unregister_script_message_handler(content, "parvex",
                                                                          nullptr);
            GtkWidget* widget = GTK_WIDGET(view);
            if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
                if (GTK_IS_BOX(parent))
                    gtk_box_remove(GTK_BOX(parent), widget);
                else if (GTK_IS_WINDOW(parent))
                    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
                else
                    gtk_widget_unparent(widget);
            }
            g_object_unref(view);
            view = nullptr;
        }
    }
};

struct WebEditorHost::State {
    WebKitNetworkSession* session = nullptr;
    WebKitWebContext* context = nullptr;
    std::string page;
    std::weak_ptr<EditorCore> newest;
    // A page loaded ahead of time, handed to the next editor so a composer opens on a ready page.
    std::shared_ptr<EditorCore> spare;
    bool spare_scheduled = false;

    std::shared_ptr<EditorCore> make_core();
    void refill_spare(const std::shared_ptr<State>& self);
};

class WebNativeEditor final : public composer::NativeEditor {
  public:
    explicit WebNativeEditor(std::shared_ptr<EditorCore> core) : core_(std::move(core)) {}
    ~WebNativeEditor() override { core_->close(); }

    void send(const std::string& command, std::uint64_t number) override {
        core_->send(command, number);
    }
    std::optional<std::string> next_event() override {
        if (core_->events.empty())
            return std::nullopt;
        auto e = std::move(core_->events.front());
        core_->events.pop_front();
        return e;
    }
    bool frame(bool visible, composer::EditorRect bounds, composer::EditorRect clip) override {
        const bool finite = std::isfinite(bounds.x) && std::isfinite(bounds.y) &&
                            std::isfinite(bounds.width) && std::isfinite(bounds.height) &&
                            std::isfinite(clip.x) && std::isfinite(clip.y) &&
                            std::isfinite(clip.width) && std::isfinite(clip.height);
        const bool show = visible && finite && bounds.width > 0 && bounds.height > 0 &&
                          clip.width > 0 && clip.height > 0 && core_->ready;
        core_->visible = show;
        gtk_widget_set_visible(GTK_WIDGET(core_->view), show);
        if (!show && core_->view && gtk_widget_has_focus(GTK_WIDGET(core_->view)))
            core_->parked = true;
        return show;
    }
    void focus() override {
        if (core_->closed)
            return;
        if (!core_->visible) {
            core_->parked = true;
            return;
        }
        core_->parked = false;
        gtk_widget_grab_focus(GTK_WIDGET(core_->view));
        core_->page_command({{"type", "focus"}});
    }
    void resume() override {
        if (std::exchange(core_->parked, false))
            focus();
    }
    void hide() override {
        core_->visible = false;
        gtk_widget_set_visible(GTK_WIDGET(core_->view), false);
    }
    void blur() override {
        core_->parked = false;
        GtkWidget* widget = GTK_WIDGET(core_->view);
        if (GtkRoot* root = gtk_widget_get_root(widget); root && gtk_widget_has_focus(widget))
            gtk_root_set_focus(root, nullptr);
    }
    void set_theme(const std::string& css, bool dark) override {
        (void)dark;  // the page follows its color-scheme; the theme sheet carries the colours
        if (css == core_->theme)
            return;
        core_->theme = css;
        core_->apply_theme();
    }

  private:
    std::shared_ptr<EditorCore> core_;
};

std::string WebEditorHost::page() {
    parvex_editor_register_resource();
    GBytes* bytes = g_resources_lookup_data("/parvex/editor/editor.html",
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes)
        return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

WebEditorHost::WebEditorHost() : state_(std::make_shared<State>()) {
    state_->session = webkit_network_session_new_ephemeral();
    state_->context = webkit_web_context_new();
    state_->page = page();
}

WebEditorHost::~WebEditorHost() {
    if (state_->spare)
        state_->spare->close();
    state_->spare.reset();
    g_clear_object(&state_->session);
    g_clear_object(&state_->context);
}

Gtk::Widget* WebEditorHost::newest_view() const {
    auto core = state_->newest.lock();
    return core && core->view ? Glib::wrap(GTK_WIDGET(core->view)) : nullptr;
}

void WebEditorHost::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    Glib::signal_timeout().connect_once(std::move(task), static_cast<unsigned>(delay.count()));
}

void WebEditorHost::set_smart_punctuation(bool) {
    // WebKitGTK substitutes no quotes or dashes while typing: nothing to turn off.
}

composer::EditorCreation WebEditorHost::create_editor(std::function<void()> wake) {
    if (state_->page.empty())
        return parvex_base::Err{std::string("Could not create the message editor")};
    std::shared_ptr<EditorCore> core;
    if (state_->spare && !state_->spare->closed)
        core = std::exchange(state_->spare, nullptr);
    else
        core = state_->make_core();
    core->adopt(std::move(wake));
    state_->newest = core;
    state_->refill_spare(state_);
    return std::unique_ptr<composer::NativeEditor>(std::make_unique<WebNativeEditor>(core));
}

void WebEditorHost::State::refill_spare(const std::shared_ptr<State>& self) {
    if (spare || spare_scheduled)
        return;
    spare_scheduled = true;
    // Once the page just handed out is ready, so the two loads never compete.
    std::weak_ptr<State> weak = self;
    Glib::signal_timeout().connect(
        [weak] {
            auto state = weak.lock();
            if (!state)
                return false;
            auto handed = state->newest.lock();
            if (handed && !handed->closed && !handed->ready)
                return true;  // asked again shortly
            state->spare_scheduled = false;
            if (!state->spare)
                state->spare = state->make_core();
            return false;
        },
        100);
}

std::shared_ptr<EditorCore> WebEditorHost::State::make_core() {
    auto core = std::make_shared<EditorCore>();
    core->page = page;
    core->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(core->content, "parvex", nullptr);
    g_signal_connect(core->content, "script-message-received::parvex",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                         auto* self = static_cast<EditorCore*>(data);
                         self->message(nlohmann::json::parse(json_of(value), nullptr, false));
                     }),
                     core.get());
    WebKitUserScript* theme = webkit_user_script_new_for_world(
        kThemeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kHostWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(core->content, theme);
    webkit_user_script_unref(theme);

    core->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                              "web-context", context, "user-content-manager",
                                              core->content, nullptr));
    g_object_ref_sink(core->view);
    g_object_unref(core->content);
    WebKitSettings* settings = webkit_web_view_get_settings(core->view);
    webkit_settings_set_enable_developer_extras(
        settings, g_strcmp0(g_getenv("PARVEX_WEB_INSPECTOR"), "1") == 0);
    webkit_settings_set_enable_webgl(settings, false);
    webkit_settings_set_enable_webaudio(settings, false);
    webkit_settings_set_enable_media(settings, false);
    webkit_settings_set_enable_webrtc(settings, false);
    webkit_settings_set_enable_page_cache(settings, false);
    webkit_settings_set_allow_file_access_from_file_urls(settings, false);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, false);
    webkit_settings_set_media_playback_requires_user_gesture(settings, true);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(core->view, &clear);
    gtk_widget_set_name(GTK_WIDGET(core->view), "draft-body");

    g_signal_connect(
        core->view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) -> gboolean {
            auto* self = static_cast<EditorCore*>(data);
            bool allow = false;
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->loading) {
                auto* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                allow = webkit_navigation_action_get_navigation_type(action) ==
                            WEBKIT_NAVIGATION_TYPE_OTHER &&
                        g_strcmp0(uri, "about:blank") == 0;
            }
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                allow = true;
            if (allow)
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        core.get());
    g_signal_connect(core->view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(core->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             static_cast<EditorCore*>(data)->loading = false;
                         }
                     }),
                     core.get());
    g_signal_connect(
        core->view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            auto* self = static_cast<EditorCore*>(data);
            if (self->closed)
                return;
            self->ready = false;
            self->emit({{"type", "terminated"}});
            self->load_page();
        }),
        core.get());

    // A plain Tab types a tab character unless the caret is in a list item that can be indented.
    Gtk::Widget* widget = Glib::wrap(GTK_WIDGET(core->view));
    core->tab_keys = Gtk::EventControllerKey::create();
    core->tab_keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    std::weak_ptr<EditorCore> weak = core;
    core->tab_keys->signal_key_pressed().connect(
        [weak](guint keyval, guint, Gdk::ModifierType state) {
            auto self = weak.lock();
            const auto held =
                state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                         Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                         Gdk::ModifierType::META_MASK);
            if (!self || keyval != GDK_KEY_Tab || held != Gdk::ModifierType{} || self->can_indent ||
                !self->visible)
                return false;
            self->page_command({{"type", "insertText"}, {"text", "\t"}});
            return true;
        },
        false);
    widget->add_controller(core->tab_keys);

    // Files dragged over the editor are the composer's, never the page's.
    core->drops = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    core->drops->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    core->drops->signal_enter().connect(
        [weak](double, double) {
            if (auto self = weak.lock()) {
                self->file_drag = true;
                self->emit({{"type", "fileDrag"}, {"active", true}});
            }
            return Gdk::DragAction::COPY;
        },
        false);
    core->drops->signal_leave().connect([weak] {
        if (auto self = weak.lock(); self && std::exchange(self->file_drag, false))
            self->emit({{"type", "fileDrag"}, {"active", false}});
    });
    core->drops->signal_drop().connect(
        [weak](const Glib::ValueBase& value, double, double) {
            auto self = weak.lock();
            if (!self)
                return false;
            if (std::exchange(self->file_drag, false))
                self->emit({{"type", "fileDrag"}, {"active", false}});
            nlohmann::json paths = nlohmann::json::array();
            auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
            GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
            for (GSList* f = files; f; f = f->next) {
                if (char* path = g_file_get_path(G_FILE(f->data))) {
                    paths.push_back(path);
                    g_free(path);
                }
            }
            g_slist_free(files);
            if (!paths.empty())
                self->emit({{"type", "files"}, {"paths", paths}});
            return true;
        },
        false);
    widget->add_controller(core->drops);

    with_blocking_rules([weak](WebKitUserContentFilter* filter) {
        auto self = weak.lock();
        if (!self || self->closed)
            return;
        if (!filter) {
            self->emit({{"type", "failed"}});
            return;
        }
        webkit_user_content_manager_add_filter(self->content, filter);
        self->load_page();
    });
    return core;
}

}  // namespace parvex_client::editor
