// The thread list's widgets, private to the view: the stylesheet, text with search matches and
// tabular figures, the list's row (day headings, a thread row or a placeholder), the draft rows,
// and the pieces of the title bar.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/inbox/thread_list.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace parvex_client::ui::inbox_view {

namespace inbox = parvex_client::inbox;
using parvex_client::kit::Role;

// ---- style -------------------------------------------------------------------------------------

// The list's stylesheet (palette colours only), installed once.
void ensure_inbox_style();

// The colours the list needs as values rather than style classes: search matches, tinted label
// chips and the split tabs' fills. One per view; `apply` with each new colour set.
class ListColours {
  public:
    ListColours();
    ~ListColours();
    void apply(const parvex_theme::colors::MailColors& colors);
    const parvex_theme::colors::MailColors& colors() const;
    // The style class of a label chip of this colour ("" for the default chip colours). Classes
    // are numbered, never made from the label's own text.
    std::string chip_class(const std::optional<parvex_protocol::snapshot::LabelColor>& color);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---- text --------------------------------------------------------------------------------------

struct TextStyle {
    float size = 13;
    int weight = 400;
    bool tabular = false;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A one-line label (ellipsized at the end) in the role's colour.
Gtk::Label* make_line(Role colour, TextStyle style);
// Sets its text with search matches washed in the highlight colours.
void set_line(Gtk::Label& label, const std::string& text, TextStyle style,
              const std::vector<inbox::TextRange>& ranges, const ListColours* colours);

// ---- list rows ---------------------------------------------------------------------------------

// Where a row's events go, with the row's id and the scope it was drawn in.
using EventSink = std::function<void(inbox::ListEvent)>;

class RowContent;
class SkeletonContent;

// One index of the virtual list: a day heading over a thread row or a placeholder; a leaving
// row's ghost may also carry the heading of the row below it.
class ListRow final : public Gtk::Box {
  public:
    ListRow(EventSink sink, ListColours& colours);
    ~ListRow() override;

    // Shows an item drawn in `scope`.
    void bind(const inbox::ListItem& item, const inbox::RowMetrics& metrics,
              const app::SnapshotScope& scope);
    const inbox::ListItem& item() const { return item_; }
    // Ghosts: the heading of the row that moves to the top collapses with this one.
    void set_following_heading(const std::optional<std::string>& heading,
                               const inbox::RowMetrics& metrics);
    void drop_heading();
    void set_ghost(bool ghost);

    Gtk::Widget& fill();
    // The action button with this id, while shown.
    kit::ButtonFrame* action(std::string_view id);

  private:
    void send(inbox::ListEvent event);

    EventSink sink_;
    ListColours& colours_;
    inbox::ListItem item_;
    inbox::RowMetrics metrics_;
    app::SnapshotScope scope_;
    bool bound_ = false;
    bool ghost_ = false;
    Gtk::Box* heading_ = nullptr;
    Gtk::Label* heading_text_ = nullptr;
    Gtk::Box* following_ = nullptr;
    Gtk::Label* following_text_ = nullptr;
    Gtk::Box* inset_ = nullptr;
    RowContent* content_ = nullptr;
    SkeletonContent* skeleton_ = nullptr;
};

// A draft of the Drafts view (a one-line row) or the Scheduled view (a card).
class DraftRow final : public Gtk::Box {
  public:
    DraftRow(EventSink sink, ListColours& colours);
    ~DraftRow() override;
    void bind(const inbox::DraftRowView& view, const inbox::RowMetrics& metrics,
              const app::SnapshotScope& scope);
    const inbox::DraftRowView& view() const { return view_; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    inbox::DraftRowView view_;
};

}  // namespace parvex_client::ui::inbox_view
