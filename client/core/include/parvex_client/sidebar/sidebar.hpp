// The sidebar's persisted state (`sidebar.json` in the data folder), the sidebar's remembered
// per-label states, the drawer of narrow windows and the docked pane's layout.
//
// A missing or unreadable `sidebar.json` gives the defaults; a failed save is logged and
// otherwise ignored. Labels are remembered by name per account: folded, hidden, or in the More
// flyout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/layout/motion.hpp"
#include "parvex_client/window.hpp"

namespace parvex_protocol::snapshot {
struct MailLabel;
}

namespace parvex_client::sidebar {

inline constexpr std::string_view kFileName = "sidebar.json";

// What the sidebar remembers of one label.
struct LabelState {
    bool folded = false;
    bool hidden = false;
    bool in_more = false;
    friend bool operator==(const LabelState&, const LabelState&) = default;
};

struct SidebarState {
    std::optional<double> width;
    std::optional<double> tint;
    std::optional<double> card_tint;
    bool hidden = false;
    bool clear_glass = false;
    bool reduced_glass = false;
    bool reduce_motion = false;
    bool smart_punctuation = true;
    std::map<std::string, bool> counts;  // folder-count settings by folder
    // account id -> label name -> state
    std::map<std::string, std::map<std::string, LabelState>> labels;

    // Reads `sidebar.json` in `data_dir`; defaults when it is missing or invalid.
    static SidebarState load(const std::filesystem::path& data_dir);
    // Writes it (to a temporary name, then renamed); false when that failed.
    bool save(const std::filesystem::path& data_dir) const;
    friend bool operator==(const SidebarState&, const SidebarState&) = default;
};

struct SidebarPane;

class Sidebar {
  public:
    Sidebar(SidebarState state, std::filesystem::path data_dir)
        : state_(std::move(state)), data_dir_(std::move(data_dir)) {}

    const SidebarState& state() const noexcept { return state_; }
    SidebarState& state() noexcept { return state_; }

    // The remembered states of a renamed label follow it to its new name. With `keep_old` the
    // old name keeps its states too.
    void follow(const std::string& account_id, const std::string& old_name,
                const std::string& new_name, bool keep_old);
    // Forgets the remembered states of deleted labels (by name) of an account.
    void forget_label(const std::string& account_id, const std::vector<std::string>& names);
    // Drops remembered states of labels the account no longer has.
    void prune(const std::string& account_id,
               const std::vector<parvex_protocol::snapshot::MailLabel>& labels);
    // Marks a label name as refused after a failed label request.
    void refuse_label(const std::string& account_id, const std::string& name);
    bool refused(const std::string& account_id, const std::string& name) const;
    // Writes the state; a failure is logged.
    void save();
    // Takes over the docked pane's stored values (width, hidden, tints, glass, animations off,
    // smart punctuation, folder counts) and writes them when they changed.
    void set_pane(const SidebarPane& pane);

  private:
    SidebarState state_;
    std::filesystem::path data_dir_;
    std::map<std::string, std::set<std::string>> refused_;
};

// The narrow-window drawer.
struct Drawer {
    bool open = false;
    FocusHandle focus;
    std::optional<FocusHandle> remembered;
    std::optional<layout::Slide> slide;  // while it opens or closes
    // Closes at once, without the slide.
    void dismiss() {
        open = false;
        slide.reset();
    }
};

// The docked sidebar's layout and appearance.
struct SidebarPane {
    enum class Glass : std::uint8_t { Regular, Clear, Reduced };
    double width = 232;
    bool hidden = false;
    std::optional<double> tint;
    std::optional<double> card_tint;
    Glass glass = Glass::Regular;
    bool reduce_motion = false;
    bool smart_punctuation = true;
    std::map<std::string, bool> counts;
    std::optional<layout::Slide> slide;  // while it folds or unfolds
    bool resizing = false;               // a resize drag of the docked sidebar runs

    // The pane of a stored state: width clamped to 200-280 (232 when none), reduced glass over
    // clear glass.
    static SidebarPane from(const SidebarState& state);
};

}  // namespace parvex_client::sidebar
