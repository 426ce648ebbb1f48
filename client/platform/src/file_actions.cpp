#include "parvex_client/desktop/file_actions.hpp"

#include <giomm/file.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtk/gtk.h>
#include <gtkmm/appchooserdialog.h>
#include <gtkmm/pagesetup.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/printcontext.h>
#include <gtkmm/printoperation.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>
#include <pangomm/fontdescription.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "parvex_client/desktop/print_layout.hpp"
#include "parvex_client/platform/text.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::platform {

namespace {

constexpr parvex_diagnostics::Logger kFilesLog{"parvex_client::platform::files"};
constexpr double kPrintMargin = 36;  // points, on every side

// An absolute path that names something that is not a folder.
bool names_a_file(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string file_uri(const std::string& path) {
    return Gio::File::create_for_path(path)->get_uri();
}

// Asks the file manager to show the file. The answer is not waited for: the file manager may
// be missing or may not come forward, and neither is a failure of the reveal.
void reveal_in_file_manager(const std::string& uri) {
    auto* kept = new std::string(uri);
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> revealed(static_cast<std::string*>(data));
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_finish(result, &error);
            if (!bus) {
                kFilesLog.info("reveal_unavailable", {{"error", error->message}});
                g_error_free(error);
                return;
            }
            GVariantBuilder items;
            g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&items, "s", revealed->c_str());
            g_dbus_connection_call(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                +[](GObject* source, GAsyncResult* done, gpointer) {
                    GError* call_error = nullptr;
                    GVariant* reply =
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), done, &call_error);
                    if (reply) {
                        g_variant_unref(reply);
                    } else {
                        kFilesLog.info("reveal_unavailable", {{"error", call_error->message}});
                        g_error_free(call_error);
                    }
                },
                nullptr);
            g_object_unref(bus);
        },
        kept);
}

// Opens a URI with its default application; `done` gets the failure's text, or none.
void show_uri(Gtk::Window* parent, const std::string& uri,
              std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    // GTK names the parent to the desktop through its surface, and crashes on a window that has
    // none (never shown, or destroyed): such a window is no parent.
    GtkWindow* anchor = nullptr;
    if (parent && parent->get_realized() && gtk_native_get_surface(GTK_NATIVE(parent->gobj())))
        anchor = parent->gobj();
    gtk_show_uri_full(
        anchor, uri.c_str(), GDK_CURRENT_TIME, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> finished(static_cast<Done*>(data));
            GError* error = nullptr;
            if (gtk_show_uri_full_finish(GTK_WINDOW(source), result, &error)) {
                (*finished)(std::nullopt);
                return;
            }
            std::string message = error->message ? error->message : "";
            g_error_free(error);
            (*finished)(std::move(message));
        },
        new Done(std::move(done)));
}

std::string system_font_family() {
    auto settings = Gtk::Settings::get_default();
    if (!settings)
        return {};
    const Glib::ustring name = settings->property_gtk_font_name().get_value();
    return Pango::FontDescription(name).get_family();
}

// One print run: the text, its pages once the printable area is known, and the answer.
struct PrintJob {
    std::string text;
    std::string font_family;
    std::unique_ptr<PlainTextPages> pages;
    Answer answer;
    bool answered = false;
};

}  // namespace

struct DesktopFileActions::State {
    Gtk::Window* window = nullptr;
    sigc::connection window_gone;
    bool background = false;
    std::optional<std::string> print_to_pdf;
    Glib::RefPtr<Gtk::PrintOperation> printing;  // the print run under way
    std::unique_ptr<Gtk::PopoverMenu> picker;    // the share menu shown last
    std::unique_ptr<Gtk::AppChooserDialog> chooser;

    ~State() { drop_window_parts(); }

    void drop_window_parts() {
        if (picker && picker->get_parent())
            picker->unparent();
        picker.reset();
        chooser.reset();
    }

    void finish_print(const std::shared_ptr<PrintJob>& job, Gtk::PrintOperation::Result result) {
        if (job->answered)
            return;
        job->answered = true;
        switch (result) {
            case Gtk::PrintOperation::Result::APPLY:
                job->answer.succeed(0);
                break;
            case Gtk::PrintOperation::Result::ERROR: {
                std::string message = "The print failed.";
                GError* error = nullptr;
                if (printing)
                    gtk_print_operation_get_error(printing->gobj(), &error);
                if (error) {
                    message = error->message ? error->message : message;
                    g_error_free(error);
                }
                job->answer.fail(message);
                break;
            }
            default:
                job->answer.succeed(1);
                break;
        }
        printing.reset();
    }

    // The widget the share menu points from: the window's content, whose corner is where the
    // client's coordinates start.
    Gtk::Widget* anchor_widget() const {
        if (!window)
            return nullptr;
        if (auto* child = window->get_child())
            return child;
        return window;
    }

    void copy_item(const std::optional<std::string>& text, const std::optional<std::string>& path) {
        if (!window)
            return;
        auto clipboard = window->get_clipboard();
        if (path) {
            GFile* file = g_file_new_for_path(path->c_str());
            gdk_clipboard_set(clipboard->gobj(), G_TYPE_FILE, file);
            g_object_unref(file);
        } else if (text) {
            clipboard->set_text(*text);
        }
    }

    void open_with(const std::string& path) {
        if (!window)
            return;
        auto file = Gio::File::create_for_path(path);
        chooser = std::make_unique<Gtk::AppChooserDialog>(file, *window);
        chooser->set_modal(true);
        chooser->set_name("share-open-with");
        auto* dialog = chooser.get();
        dialog->signal_response().connect([this, dialog, file](int response) {
            if (response == Gtk::ResponseType::OK) {
                if (auto app = dialog->get_app_info()) {
                    try {
                        app->launch(file);
                    } catch (const Glib::Error& e) {
                        kFilesLog.warn("open_with_failed", {{"error", e.what()}});
                    }
                }
            }
            dialog->hide();
        });
        dialog->show();
    }
};

DesktopFileActions::DesktopFileActions(const DesktopOptions& options)
    : state_(std::make_shared<State>()) {
    state_->background = options.background;
    state_->print_to_pdf = options.print_to_pdf;
}

DesktopFileActions::~DesktopFileActions() {
    state_->window_gone.disconnect();
    state_->drop_window_parts();
    state_->window = nullptr;
}

void DesktopFileActions::set_window(Gtk::Window* window) {
    state_->window_gone.disconnect();
    state_->drop_window_parts();
    state_->window = window;
    if (window) {
        state_->window_gone = window->signal_destroy().connect([state = state_.get()] {
            state->drop_window_parts();
            state->window = nullptr;
        });
    }
}

std::optional<std::string> DesktopFileActions::window_unavailable() const {
    if (!state_->window)
        return std::string(kNoWindow);
    return std::nullopt;
}

void DesktopFileActions::print_text(std::string text, Answer answer) {
    if (state_->background) {
        answer.fail(kBackgroundRefusal);
        return;
    }
    if (!state_->window || state_->printing || !valid_utf8(text)) {
        answer.fail(kPrintUnavailable);
        return;
    }
    auto job = std::make_shared<PrintJob>();
    job->text = std::move(text);
    job->font_family = system_font_family();
    job->answer = std::move(answer);

    auto op = Gtk::PrintOperation::create();
    op->set_unit(Gtk::Unit::POINTS);
    auto setup = Gtk::PageSetup::create();
    setup->set_top_margin(kPrintMargin, Gtk::Unit::POINTS);
    setup->set_bottom_margin(kPrintMargin, Gtk::Unit::POINTS);
    setup->set_left_margin(kPrintMargin, Gtk::Unit::POINTS);
    setup->set_right_margin(kPrintMargin, Gtk::Unit::POINTS);
    op->set_default_page_setup(setup);
    op->set_allow_async(true);
    Gtk::PrintOperation* raw = op.get();
    op->signal_begin_print().connect([job, raw](const Glib::RefPtr<Gtk::PrintContext>& context) {
        PangoContext* pango = gtk_print_context_create_pango_context(context->gobj());
        job->pages = std::make_unique<PlainTextPages>(pango, job->text, job->font_family,
                                                      context->get_width(), context->get_height());
        g_object_unref(pango);
        raw->set_n_pages(job->pages->count());
    });
    op->signal_draw_page().connect([job](const Glib::RefPtr<Gtk::PrintContext>& context, int page) {
        if (job->pages)
            job->pages->draw(context->get_cairo_context()->cobj(), page);
    });
    std::weak_ptr<State> weak = state_;
    op->signal_done().connect([weak, job](Gtk::PrintOperation::Result result) {
        if (auto state = weak.lock())
            state->finish_print(job, result);
    });

    state_->printing = op;
    auto action = Gtk::PrintOperation::Action::PRINT_DIALOG;
    if (state_->print_to_pdf) {
        action = Gtk::PrintOperation::Action::EXPORT;
        op->set_export_filename(*state_->print_to_pdf);
    }
    try {
        const auto result = op->run(action, *state_->window);
        if (result != Gtk::PrintOperation::Result::IN_PROGRESS)
            state_->finish_print(job, result);
    } catch (const Glib::Error& e) {
        state_->printing.reset();
        if (!job->answered) {
            job->answered = true;
            job->answer.fail(e.what());
        }
    }
}

void DesktopFileActions::attachment_action(std::string path, std::int32_t code, Answer answer) {
    if (state_->background) {
        answer.fail(kBackgroundRefusal);
        return;
    }
    if (!names_a_file(path) || code < 1 || code > 3) {
        answer.fail(kAttachmentMissing);
        return;
    }
    const std::string uri = file_uri(path);
    const auto action = static_cast<AttachmentCode>(code);
    if (action == AttachmentCode::reveal) {
        reveal_in_file_manager(uri);
        answer.succeed(0);
        return;
    }
    if (action == AttachmentCode::preview && (!state_->window || !state_->window->get_mapped())) {
        answer.fail(kPreviewNeedsWindow);
        return;
    }
    auto kept = std::make_shared<Answer>(std::move(answer));
    show_uri(state_->window, uri, [kept](std::optional<std::string> failure) {
        if (failure) {
            kFilesLog.info("attachment_open_failed", {{"error", *failure}});
            kept->fail(kNoOpener);
        } else {
            kept->succeed(0);
        }
    });
}

void DesktopFileActions::share(std::optional<std::string> text, std::optional<std::string> path,
                               Rect anchor, Answer answer) {
    if (state_->background) {
        answer.fail(kBackgroundRefusal);
        return;
    }
    auto* parent = state_->anchor_widget();
    if (!parent || !state_->window->get_mapped()) {
        answer.fail(kShareNeedsWindow);
        return;
    }
    if (path) {
        if (!names_a_file(*path)) {
            answer.fail(kAttachmentMissing);
            return;
        }
        text.reset();
    } else if (text && !valid_utf8(*text)) {
        text.reset();
    }
    if (!path && !text) {
        answer.fail(kNothingToShare);
        return;
    }

    auto menu = Gio::Menu::create();
    menu->append("Copy", "share.copy");
    auto actions = Gio::SimpleActionGroup::create();
    State* state = state_.get();
    actions->add_action("copy", [state, text, path] { state->copy_item(text, path); });
    if (path) {
        menu->append("Open With…", "share.open-with");
        menu->append("Reveal in Folder", "share.reveal");
        actions->add_action("open-with", [state, p = *path] { state->open_with(p); });
        actions->add_action("reveal", [p = *path] { reveal_in_file_manager(file_uri(p)); });
    }

    state_->drop_window_parts();
    state_->picker = std::make_unique<Gtk::PopoverMenu>(menu);
    auto& picker = *state_->picker;
    picker.set_name("share-picker");
    picker.insert_action_group("share", actions);
    picker.set_parent(*parent);
    const Gdk::Rectangle rect(static_cast<int>(std::floor(anchor.x)),
                              static_cast<int>(std::floor(anchor.y)),
                              std::max(1, static_cast<int>(std::ceil(anchor.width))),
                              std::max(1, static_cast<int>(std::ceil(anchor.height))));
    picker.set_pointing_to(rect);
    picker.set_position(Gtk::PositionType::BOTTOM);
    picker.popup();
    answer.succeed(0);
}

void DesktopFileActions::open_url(std::string url) {
    if (state_->background)
        return;
    show_uri(state_->window, url, [](std::optional<std::string> failure) {
        if (failure)
            kFilesLog.info("open_url_failed", {{"error", *failure}});
    });
}

}  // namespace parvex_client::platform
