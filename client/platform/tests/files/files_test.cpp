#include "parvex_client/desktop/file_actions.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <gtkmm/box.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>
#include <pango/pangocairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/desktop_testing.hpp"
#include "parvex_client/desktop/main_queue.hpp"
#include "parvex_client/desktop/print_layout.hpp"

namespace files_test {
using namespace parvex_client::platform;
namespace dt = parvex_client::platform::desktop_testing;
namespace gui = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

// A file manager on the session bus that records the items it was asked to show.
class FakeFileManager {
  public:
    FakeFileManager() {
        bus_ = dt::other_connection();
        if (!bus_)
            return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/>"
            "<arg type='s' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakeFileManager*>(data);
                GVariantIter* iter = nullptr;
                const char* startup = nullptr;
                g_variant_get(parameters, "(as&s)", &iter, &startup);
                const char* uri = nullptr;
                while (g_variant_iter_loop(iter, "&s", &uri))
                    self->shown.emplace_back(uri);
                g_variant_iter_free(iter);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        registration_ =
            g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owned_ = dt::own_name(bus_, "org.freedesktop.FileManager1");
    }
    ~FakeFileManager() {
        if (!bus_)
            return;
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    bool ready() const { return owned_; }
    std::vector<std::string> shown;

  private:
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    bool owned_ = false;
};

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dt::init());
        window_ = std::make_unique<Gtk::Window>();
        window_->set_decorated(false);
        window_->set_default_size(640, 480);
        content_ = std::make_unique<Gtk::Box>();
        window_->set_child(*content_);
    }
    void TearDown() override {
        actions_.reset();
        window_.reset();
        content_.reset();
    }

    DesktopFileActions& actions(DesktopOptions options = {}) {
        actions_ = std::make_unique<DesktopFileActions>(options);
        actions_->set_window(window_.get());
        return *actions_;
    }

    std::optional<Completion> call(const std::function<void(Answer)>& start) {
        return dt::answer_of(queue_, start);
    }

    // A file in the test tree, with the content given.
    std::string file(const std::string& name, const std::string& content = "hello\n") {
        const auto path = dt::root() / "files" / name;
        dt::write_file(path, content);
        return path.string();
    }

    Gtk::PopoverMenu* picker() {
        return dynamic_cast<Gtk::PopoverMenu*>(gui::find_by_name(*window_, "share-picker"));
    }

    GlibMainQueue queue_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<Gtk::Box> content_;
    std::unique_ptr<DesktopFileActions> actions_;
};

std::string uri_of(const std::string& path) {
    GFile* f = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(f);
    std::string out = uri;
    g_free(uri);
    g_object_unref(f);
    return out;
}

std::vector<std::string> menu_labels(Gtk::PopoverMenu& menu) {
    std::vector<std::string> labels;
    GMenuModel* model = gtk_popover_menu_get_menu_model(menu.gobj());
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        gchar* label = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            labels.emplace_back(label);
            g_free(label);
        }
    }
    return labels;
}

// What the clipboard holds now, as a value of `type`.
template <typename Read>
auto clipboard_value(Gtk::Window& window, GType type, Read read) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, type);
    GdkContentProvider* content = gdk_clipboard_get_content(window.get_clipboard()->gobj());
    const bool got = content && gdk_content_provider_get_value(content, &value, nullptr);
    auto out = read(got ? &value : nullptr);
    g_value_unset(&value);
    return out;
}

TEST_F(FilesTest, AttachmentThatIsNotAFileOnDiskIsRefused) {
    auto& files = actions();
    const std::string existing = file("present.txt");
    struct Case {
        std::string path;
        std::int32_t code;
    };
    const Case cases[] = {
        {"files/present.txt", 1},
        {(dt::root() / "files" / "missing.txt").string(), 1},
        {dt::root().string(), 1},
        {dt::root().string(), 2},
        {existing, 0},
        {existing, 4},
        {existing, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call([&](Answer a) { files.attachment_action(c.path, c.code, std::move(a)); }),
                  dt::failure(kAttachmentMissing))
            << c.path << " " << c.code;
    }
}

TEST_F(FilesTest, OpeningAndPreviewHandTheFileToItsDefaultApplication) {
    auto& files = actions();
    const std::string opened = file("opened-report.txt");
    EXPECT_EQ(call([&](Answer a) { files.attachment_action(opened, 1, std::move(a)); }),
              (Completion{0, ""}));
    // The application gets the file's path (or its URI).
    EXPECT_TRUE(
        dt::wait_opened([&](const std::string& l) { return l == opened || l == uri_of(opened); }));

    const std::string previewed = file("previewed-report.txt");
    EXPECT_EQ(call([&](Answer a) { files.attachment_action(previewed, 3, std::move(a)); }),
              dt::failure(kPreviewNeedsWindow))
        << "a preview needs the window on screen";
    ASSERT_TRUE(gui::show(*window_));
    EXPECT_EQ(call([&](Answer a) { files.attachment_action(previewed, 3, std::move(a)); }),
              (Completion{0, ""}));
    EXPECT_TRUE(dt::wait_opened(
        [&](const std::string& l) { return l == previewed || l == uri_of(previewed); }));
}

TEST_F(FilesTest, FileNoApplicationOpensFails) {
    auto& files = actions();
    const std::string blob = file("data.parvexblob", std::string("\x00\x01\x02\xFF\xFE", 5));
    EXPECT_EQ(call([&](Answer a) { files.attachment_action(blob, 1, std::move(a)); }),
              dt::failure(kNoOpener));
}

TEST_F(FilesTest, RevealAsksTheFileManagerAndAnswersEitherWay) {
    auto& files = actions();
    const std::string saved = file("saved.pdf", "%PDF-1.4\n");
    {
        FakeFileManager manager;
        ASSERT_TRUE(manager.ready());
        EXPECT_EQ(call([&](Answer a) { files.attachment_action(saved, 2, std::move(a)); }),
                  (Completion{0, ""}));
        ASSERT_TRUE(gui::pump_until([&] { return !manager.shown.empty(); }));
        EXPECT_EQ(manager.shown, std::vector<std::string>{uri_of(saved)});
    }
    // No file manager on the bus any more: revealing still answers success.
    EXPECT_EQ(call([&](Answer a) { files.attachment_action(saved, 2, std::move(a)); }),
              (Completion{0, ""}));
}

TEST_F(FilesTest, BackgroundLaunchShowsNothing) {
    DesktopOptions options;
    options.background = true;
    auto& files = actions(options);
    ASSERT_TRUE(gui::show(*window_));
    const std::string path = file("background.txt");
    const auto refused = dt::failure(kBackgroundRefusal);
    EXPECT_EQ(call([&](Answer a) { files.print_text("text", std::move(a)); }), refused);
    for (std::int32_t code : {1, 2, 3})
        EXPECT_EQ(call([&](Answer a) { files.attachment_action(path, code, std::move(a)); }),
                  refused);
    EXPECT_EQ(call([&](Answer a) { files.share("text", std::nullopt, Rect{}, std::move(a)); }),
              refused);
    EXPECT_EQ(picker(), nullptr);
    files.open_url("https://example.com/background");

    // A link opened afterwards arrives; the background one never does.
    auto& visible = actions();
    visible.open_url("https://example.com/after-background");
    ASSERT_TRUE(dt::wait_opened(
        [](const std::string& l) { return l == "https://example.com/after-background"; }));
    for (const auto& line : dt::opened()) {
        EXPECT_NE(line, "https://example.com/background");
        EXPECT_NE(line, path);
        EXPECT_NE(line, uri_of(path));
    }
}

TEST_F(FilesTest, LinksGoToTheirApplication) {
    auto& files = actions();
    files.open_url("https://example.com/settings?tab=vacation");
    EXPECT_TRUE(dt::wait_opened(
        [](const std::string& l) { return l == "https://example.com/settings?tab=vacation"; }));
}

TEST_F(FilesTest, ShareNeedsAShownWindowAndSomethingToShare) {
    auto& files = actions();
    EXPECT_EQ(call([&](Answer a) { files.share("text", std::nullopt, Rect{}, std::move(a)); }),
              dt::failure(kShareNeedsWindow));
    ASSERT_TRUE(gui::show(*window_));
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> path;
        std::string_view failure;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, kNothingToShare},
        {"bad \xFF text", std::nullopt, kNothingToShare},
        // A folder is refused even with a text beside it.
        {"a text", dt::root().string(), kAttachmentMissing},
        {std::nullopt, "relative.txt", kAttachmentMissing},
        {std::nullopt, (dt::root() / "nowhere.txt").string(), kAttachmentMissing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call([&](Answer a) { files.share(c.text, c.path, Rect{}, std::move(a)); }),
                  dt::failure(c.failure));
    }
    EXPECT_EQ(picker(), nullptr);
    window_.reset();
    EXPECT_EQ(call([&](Answer a) { files.share("text", std::nullopt, Rect{}, std::move(a)); }),
              dt::failure(kShareNeedsWindow))
        << "the window was destroyed";
}

TEST_F(FilesTest, SharingATextOffersCopyAtTheAnchor) {
    auto& files = actions();
    ASSERT_TRUE(gui::show(*window_));
    EXPECT_EQ(
        call([&](Answer a) {
            files.share("Quarterly numbers", std::nullopt, Rect{100.4, 50, 0, 0}, std::move(a));
        }),
        (Completion{0, ""}));
    auto* menu = picker();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(gui::pump_until([&] { return menu->get_mapped(); }));
    EXPECT_EQ(menu->get_parent(), content_.get()) << "points from the window's content";
    Gdk::Rectangle rect;
    ASSERT_TRUE(menu->get_pointing_to(rect));
    EXPECT_EQ(rect.get_x(), 100);
    EXPECT_EQ(rect.get_y(), 50);
    EXPECT_EQ(rect.get_width(), 1) << "an empty anchor becomes one point";
    EXPECT_EQ(rect.get_height(), 1);
    EXPECT_EQ(menu_labels(*menu), std::vector<std::string>{"Copy"});

    menu->activate_action("share.copy");
    const auto copied = clipboard_value(*window_, G_TYPE_STRING, [](const GValue* v) {
        return std::string(v && g_value_get_string(v) ? g_value_get_string(v) : "(nothing)");
    });
    EXPECT_EQ(copied, "Quarterly numbers");
}

TEST_F(FilesTest, SharingAFileOffersCopyOpenWithAndReveal) {
    auto& files = actions();
    ASSERT_TRUE(gui::show(*window_));
    const std::string path = file("shared-invoice.pdf", "%PDF-1.4\n");
    EXPECT_EQ(call([&](Answer a) {
                  files.share("ignored text", path, Rect{20, 30, 40, 10}, std::move(a));
              }),
              (Completion{0, ""}));
    auto* menu = picker();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_labels(*menu),
              (std::vector<std::string>{"Copy", "Open With\xE2\x80\xA6", "Reveal in Folder"}));

    menu->activate_action("share.copy");
    const auto copied = clipboard_value(*window_, G_TYPE_FILE, [](const GValue* v) {
        GFile* f = v ? static_cast<GFile*>(g_value_get_object(v)) : nullptr;
        if (!f)
            return std::string("(nothing)");
        gchar* p = g_file_get_path(f);
        std::string out = p ? p : "";
        g_free(p);
        return out;
    });
    EXPECT_EQ(copied, path) << "the file is copied, not the text";

    FakeFileManager manager;
    ASSERT_TRUE(manager.ready());
    menu->activate_action("share.reveal");
    ASSERT_TRUE(gui::pump_until([&] { return !manager.shown.empty(); }));
    EXPECT_EQ(manager.shown, std::vector<std::string>{uri_of(path)});

    menu->activate_action("share.open-with");
    Gtk::Widget* chooser = nullptr;
    ASSERT_TRUE(gui::pump_until([&] {
        for (auto* w : Gtk::Window::list_toplevels()) {
            if (w->get_name() == "share-open-with" && w->get_mapped())
                chooser = w;
        }
        return chooser != nullptr;
    }));
}

TEST_F(FilesTest, ANewShareReplacesThePicker) {
    auto& files = actions();
    ASSERT_TRUE(gui::show(*window_));
    for (const char* text : {"first", "second"}) {
        EXPECT_EQ(call([&](Answer a) { files.share(text, std::nullopt, Rect{}, std::move(a)); }),
                  (Completion{0, ""}));
    }
    int pickers = 0;
    for (auto* child = content_->get_first_child(); child; child = child->get_next_sibling()) {
        if (child->get_name() == "share-picker")
            ++pickers;
    }
    EXPECT_EQ(pickers, 1);
    picker()->activate_action("share.copy");
    const auto copied = clipboard_value(*window_, G_TYPE_STRING, [](const GValue* v) {
        return std::string(v && g_value_get_string(v) ? g_value_get_string(v) : "(nothing)");
    });
    EXPECT_EQ(copied, "second");

    // The window goes while its picker is out: the picker goes with it.
    window_.reset();
    EXPECT_EQ(actions_->window_unavailable(), std::string(kNoWindow));
    EXPECT_EQ(content_->get_first_child(), nullptr);
}

// Pages in an exported PDF: its page objects.
int pdf_pages(const std::string& pdf) {
    int pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
         at = pdf.find("/Type /Page", at + 1)) {
        if (pdf.compare(at, 12, "/Type /Pages") != 0)
            ++pages;
    }
    return pages;
}

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "Line " + std::to_string(i) + " of the conversation\n";
    return text;
}

TEST_F(FilesTest, PrintedTextFillsAsManyPagesAsItNeeds) {
    struct Case {
        std::string text;
        int min_pages;
        int max_pages;
    };
    const Case cases[] = {
        {"Hello\nWorld", 1, 1},
        {"", 1, 1},
        {numbered_lines(300), 4, 10},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto pdf = dt::root() / ("print-" + std::to_string(++n) + ".pdf");
        DesktopOptions options;
        options.print_to_pdf = pdf.string();
        auto& files = actions(options);
        EXPECT_EQ(call([&](Answer a) { files.print_text(c.text, std::move(a)); }),
                  (Completion{0, ""}));
        const std::string bytes = dt::read_file(pdf);
        ASSERT_EQ(bytes.rfind("%PDF", 0), 0u) << pdf;
        const int pages = pdf_pages(bytes);
        EXPECT_GE(pages, c.min_pages);
        EXPECT_LE(pages, c.max_pages);
    }
}

TEST_F(FilesTest, PrintDialogIsOneAtATimeAndCancellingIsNoFailure) {
    Gtk::Settings::get_default()->property_gtk_print_backends() = "file";
    auto& files = actions();
    ASSERT_TRUE(gui::show(*window_));
    for (int round = 0; round < 2; ++round) {
        std::optional<Completion> first;
        Task task = receive<Completion>(
            queue_,
            [&](Sender<Completion> s) { files.print_text("Print me", Answer(std::move(s))); },
            std::function<void(Completion)>([&](Completion c) { first = c; }));
        GtkWidget* dialog = nullptr;
        ASSERT_TRUE(gui::pump_until([&] {
            for (auto* w : Gtk::Window::list_toplevels()) {
                if (GTK_IS_PRINT_UNIX_DIALOG(w->gobj()) && w->get_mapped())
                    dialog = GTK_WIDGET(w->gobj());
            }
            return dialog != nullptr;
        }));
        EXPECT_EQ(call([&](Answer a) { files.print_text("Second", std::move(a)); }),
                  dt::failure(kPrintUnavailable))
            << "a second print while the dialog is open";
        EXPECT_FALSE(first.has_value());
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(gui::pump_until([&] { return first.has_value(); }));
        EXPECT_EQ(*first, (Completion{1, ""})) << "cancelled is not printed, and no failure";
    }
    EXPECT_EQ(call([&](Answer a) { files.print_text("bad \xFF", std::move(a)); }),
              dt::failure(kPrintUnavailable));
}

TEST_F(FilesTest, PagesBreakBetweenLinesAndFitTheWidth) {
    PangoFontMap* fonts = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(fonts);
    pango_cairo_context_set_resolution(context, 72);
    struct Case {
        int lines;
        double width;
        double height;
        double scale;
        int min_pages;
        int max_pages;
    };
    const Case cases[] = {
        {1, 520, 720, 1.0, 1, 1},
        {3, 1040, 720, 2.0, 1, 1},
        // About 14 points a line: 40 lines need more than one 300-point page.
        {40, 520, 300, 1.0, 2, 3},
        // A page lower than a line still takes one line each, and ends.
        {5, 520, 4, 1.0, 5, 5},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; i < c.lines; ++i)
            text += "A line of text\n";
        text.pop_back();
        PlainTextPages pages(context, text, "DejaVu Sans", c.width, c.height);
        EXPECT_DOUBLE_EQ(pages.scale(), c.scale);
        EXPECT_GE(pages.count(), c.min_pages) << c.lines << " lines";
        EXPECT_LE(pages.count(), c.max_pages) << c.lines << " lines";

        // Ink stays on the page, in black, below the column's inset.
        const int w = static_cast<int>(c.width);
        const int h = static_cast<int>(std::max(c.height, 40.0));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        pages.draw(cr, 0);
        pages.draw(cr, pages.count());  // past the end: nothing
        cairo_surface_flush(surface);
        const auto* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int top = -1;
        int darkest = 255;
        for (int y = 0; y < h && top < 0; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t g = data[y * stride + x * 4 + 1];
                darkest = std::min<int>(darkest, g);
                if (g < 128) {
                    top = y;
                    break;
                }
            }
        }
        if (c.height >= 40) {
            EXPECT_GE(top, static_cast<int>(10 * c.scale)) << "ink above the inset";
            EXPECT_LT(darkest, 40) << "the text is black";
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    g_object_unref(context);
}

}  // namespace files_test
