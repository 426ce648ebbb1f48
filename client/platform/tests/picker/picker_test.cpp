#include "parvex_client/desktop/file_picker.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/desktop_testing.hpp"
#include "parvex_client/desktop/main_queue.hpp"

namespace picker_test {
using namespace parvex_client::platform;
namespace dt = parvex_client::platform::desktop_testing;
namespace gui = parvex_client::ui::gui_testing;

class PickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dt::init());
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(400, 300);
        ASSERT_TRUE(gui::show(*window_));
    }

    // Starts a pick; the answer lands in `picked_`.
    Task start(NativeFilePicker& picker) {
        picked_.reset();
        return receive<PickedFiles>(
            queue_,
            [&](Sender<PickedFiles> s) { picker.choose_files("Attach Files", std::move(s)); },
            std::function<void(PickedFiles)>([this](PickedFiles p) { picked_ = std::move(p); }));
    }

    // GTK's own chooser dialog, which stands in for the desktop's when there is no portal.
    GtkWidget* chooser_dialog() {
        GtkWidget* found = nullptr;
        gui::pump_until([&] {
            for (auto* w : Gtk::Window::list_toplevels()) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(w->gobj()) && w->get_mapped())
                    found = GTK_WIDGET(w->gobj());
            }
            return found != nullptr;
        });
        return found;
    }

    GlibMainQueue queue_;
    std::unique_ptr<Gtk::Window> window_;
    std::optional<PickedFiles> picked_;
};

TEST_F(PickerTest, ChosenFilesAreAnsweredAsPaths) {
    NativeFilePicker picker(DesktopOptions{});
    picker.set_window(window_.get());
    const auto path = dt::root() / "pick" / "invoice.pdf";
    dt::write_file(path, "%PDF-1.4\n");
    Task task = start(picker);
    GtkWidget* dialog = chooser_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Attach Files");
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window_->gobj());

    GFile* file = g_file_new_for_path(path.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_file_chooser_set_file(GTK_FILE_CHOOSER(dialog), file, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(file);
    // The chooser selects the file once its folder has loaded.
    ASSERT_TRUE(gui::pump_until([&] {
        GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        const bool selected = g_list_model_get_n_items(files) == 1;
        g_object_unref(files);
        return selected;
    }));
    // Pressed as a person would: the dialog checks the selection before it answers.
    GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(accept, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "Attach Files");
    gtk_widget_activate(accept);
    ASSERT_TRUE(gui::pump_until([&] { return picked_.has_value(); }));
    ASSERT_TRUE(picked_->ok()) << picked_->error();
    EXPECT_EQ(picked_->value(), std::vector<std::string>{path.string()});
}

TEST_F(PickerTest, CancellingAnswersNoFiles) {
    NativeFilePicker picker(DesktopOptions{});
    picker.set_window(window_.get());
    Task task = start(picker);
    GtkWidget* dialog = chooser_dialog();
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(gui::pump_until([&] { return picked_.has_value(); }));
    ASSERT_TRUE(picked_->ok());
    EXPECT_TRUE(picked_->value().empty());
}

TEST_F(PickerTest, BackgroundLaunchShowsNoPicker) {
    DesktopOptions options;
    options.background = true;
    NativeFilePicker picker(options);
    picker.set_window(window_.get());
    Task task = start(picker);
    ASSERT_TRUE(gui::pump_until([&] { return picked_.has_value(); }));
    ASSERT_FALSE(picked_->ok());
    EXPECT_EQ(picked_->error(), kBackgroundRefusal);
    for (auto* w : Gtk::Window::list_toplevels())
        EXPECT_FALSE(GTK_IS_FILE_CHOOSER_DIALOG(w->gobj()) && w->get_mapped());
}

TEST_F(PickerTest, PickerGoneBeforeTheAnswerClosesTheChannel) {
    std::optional<Task> task;
    {
        NativeFilePicker picker(DesktopOptions{});
        picker.set_window(window_.get());
        task.emplace(start(picker));
        ASSERT_NE(chooser_dialog(), nullptr);
    }
    ASSERT_TRUE(gui::pump_until([&] { return !task->pending(); }));
    EXPECT_FALSE(picked_.has_value()) << "nobody chose anything";
}

}  // namespace picker_test
