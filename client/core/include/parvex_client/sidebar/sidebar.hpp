// The sidebar's persisted state (`sidebar.json` in the data folder): collapsed label branches per
// account, the folders moved into the More flyout, the Labels section's fold, the docked pane's
// width and hidden state, tints, glass, motion and punctuation switches and the folder counts.
//
// The file is private to the client. It is read once at start; a missing, unreadable, damaged or
// foreign file gives the defaults (a wrong type under `more` or `counts` drops only that part) and
// never stops the client. Saving writes "sidebar.json.partial" and moves it into place, so a
// reader never sees half a file and a failed write leaves the old file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/layout/motion.hpp"
#include "parvex_client/sidebar/sidebar_view.hpp"
#include "parvex_client/window.hpp"

namespace parvex_protocol::snapshot {
struct MailLabel;
}

namespace parvex_client::sidebar {

inline constexpr std::string_view kFileName = "sidebar.json";
inline constexpr std::string_view kPartialName = "sidebar.json.partial";

// The count a folder row shows.
enum class FolderCount : std::uint8_t { Off, Unread, All };
std::string_view folder_count_name(FolderCount count);

// Folders that can move into the More flyout (all but Inbox), and the default More set.
bool movable_folder(std::string_view name);
const std::set<std::string>& default_more();

struct SidebarState {
    bool labels_folded = false;
    std::map<std::string, std::set<std::string>> collapsed;  // account -> label-tree keys
    std::optional<std::set<std::string>> more;               // unset: the default More set
    bool hidden = false;
    std::optional<float> width;
    std::optional<float> tint;
    std::optional<float> card_tint;
    bool clear_glass = false;
    bool reduced_glass = false;
    bool reduce_motion = false;
    bool smart_punctuation = false;
    std::map<std::string, FolderCount> counts;

    // Reads `sidebar.json` in `data_dir`; never fails (defaults for a missing or invalid file).
    static SidebarState load(const std::filesystem::path& data_dir);
    // Parses the file's text; defaults when it is not a valid state.
    static SidebarState parse(std::string_view text);
    // The compact one-line JSON the file holds.
    std::string to_json() const;
    // Writes the partial file and moves it into place; the I/O error's text on failure.
    std::optional<std::string> save(const std::filesystem::path& data_dir) const;

    // The account's collapsed keys (empty without an account or entry).
    const std::set<std::string>& folded(const std::optional<std::string>& account_id) const;
    void toggle(const std::string& key, const std::string& account_id);
    // Drops the label's key and every key under it.
    void forget(std::string_view label_name, const std::string& account_id);
    // Carries collapsed keys of `folds` over a rename; the old keys stay until pruned.
    void follow(std::string_view old_name, std::string_view new_name, const std::string& account_id,
                const std::set<std::string>& folds);
    // Drops collapsed keys that no longer name a branch (keeping those on the path of a key in
    // `keep`); true when something changed.
    bool prune(const std::string& account_id,
               const std::vector<parvex_protocol::snapshot::MailLabel>& labels,
               const std::optional<std::set<std::string>>& keep = std::nullopt);
    bool in_more(std::string_view folder) const;
    bool set_in_more(std::string_view folder, bool wanted);

    friend bool operator==(const SidebarState&, const SidebarState&) = default;
};

// The last sidebar view and what it was derived from. The sidebar is drawn every frame while the
// list scrolls; a frame whose inputs are the last one's takes the view as it stands instead of
// deriving it again. A snapshot is replaced, never changed in place, so the one held here stands
// for its contents (held, not only pointed at, so its address cannot come back as another's).
class SidebarViewCache {
  public:
    // Derives the view again when an input differs from the last view's; true when it did.
    bool update(const SidebarInputs& in,
                std::shared_ptr<const parvex_protocol::snapshot::Snapshot> snapshot);
    const SidebarView& view() const noexcept { return view_; }
    std::uint64_t derivations() const noexcept { return derivations_; }

  private:
    struct Key {
        std::shared_ptr<const parvex_protocol::snapshot::Snapshot> snapshot;
        SidebarState state;
        std::optional<std::string> account_id;
        std::string current;
        std::string search_text;
        bool connected = false;
        bool warning_dot = false;
        std::optional<SyncFooterView> sync_problem;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::optional<Key> key_;
    SidebarView view_;
    std::uint64_t derivations_ = 0;
};

struct SidebarPane;

class Sidebar {
  public:
    Sidebar(SidebarState state, std::filesystem::path data_dir)
        : state_(std::move(state)), data_dir_(std::move(data_dir)) {}

    const SidebarState& state() const noexcept { return state_; }
    SidebarState& state() noexcept { return state_; }

    // After a rename answered: the collapsed keys `folds` (read when it was asked) follow the
    // label to its new name, and the state is saved.
    void follow(const std::string& account_id, const std::string& old_name,
                const std::string& new_name, const std::set<std::string>& folds);
    // After a deletion answered: releases the held names and drops their folds; saves.
    void forget_label(const std::string& account_id, const std::vector<std::string>& names);
    // After a label list arrived: drops refused held names the account has again and prunes the
    // collapsed keys (keeping the held names'); saves when something changed.
    void prune(const std::string& account_id,
               const std::vector<parvex_protocol::snapshot::MailLabel>& labels);
    // A deletion was confirmed (held) or its request failed (refused).
    void hold_label(const std::string& account_id, const std::string& name);
    void refuse_label(const std::string& account_id, const std::string& name);
    bool refused(const std::string& account_id, const std::string& name) const;
    bool held(const std::string& account_id, const std::string& name) const;
    // Writes the state; a failure is logged and the state in memory stays.
    void save();
    // Takes over the docked pane's stored values and writes them when one differs.
    void set_pane(const SidebarPane& pane);
    // Writes that failed since the start (for tests and diagnostics).
    std::uint64_t failed_saves() const noexcept { return failed_saves_; }

  private:
    SidebarState state_;
    std::filesystem::path data_dir_;
    // account -> lower-cased label name -> refused
    std::map<std::string, std::map<std::string, bool>> held_;
    std::uint64_t failed_saves_ = 0;
};

// The narrow-window drawer.
struct Drawer {
    std::optional<LabelDialog> label_dialog;  // the label dialog shown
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
    std::map<std::string, FolderCount> counts;
    std::optional<layout::Slide> slide;  // while it folds or unfolds
    bool resizing = false;               // a resize drag of the docked sidebar runs

    // The pane of a stored state: width clamped to 200-280 (232 when none), reduced glass over
    // clear glass.
    static SidebarPane from(const SidebarState& state);
};

}  // namespace parvex_client::sidebar
