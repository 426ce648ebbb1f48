// The composer's editor host on WebKitGTK: it makes the native editors of `composer::EditorHost`.
//
// Every editor shows the embedded editor page in its own web view of the host's web process and
// ephemeral network session, under a content filter that blocks every load (the page is never
// loaded without it). Page messages reach the editor through the "parvex" script message handler
// of the page's world; commands go in through `parvexEditor.receive` with the command as an
// argument, never spliced into script text; each is answered once ("reply"), by the page or with
// "unavailable", "exception" or "timeout" after 5 s. A plain Tab outside an indentable list item
// types a tab character; files dropped on the view are reported, never given to the page.
// Wake-ups coalesce into one idle callback per turn of the main loop. Main thread only; toolkit
// headers stay in the .cpp file.
#pragma once

#include <memory>
#include <string>

#include "parvex_client/composer/editor_host.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::editor {

class WebEditorHost final : public composer::EditorHost {
  public:
    WebEditorHost();
    ~WebEditorHost() override;
    WebEditorHost(const WebEditorHost&) = delete;
    WebEditorHost& operator=(const WebEditorHost&) = delete;

    composer::EditorCreation create_editor(std::function<void()> wake) override;
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void set_smart_punctuation(bool on) override;

    // The web view of the newest editor, for the composer view to place in its body surface.
    Gtk::Widget* newest_view() const;

    // The embedded editor page.
    static std::string page();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace parvex_client::editor
