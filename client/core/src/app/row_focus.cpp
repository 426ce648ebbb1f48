// Row focus and hover: the hover target must not stick after the list moved under a still pointer,
// after a native menu swallowed the pointer's exit, or while something covers the list; the rows'
// focus handles; holding the focus back while a dialog closes; and keeping a composer whose close
// was called off open and focused.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

// A still pointer must move this far from where hover was paused before a row is hovered again.
constexpr double kHoverResumeDistance = 2.0;

// The UI kit's dialog animation, and the margin after it, during which the focus is left alone.
constexpr std::chrono::milliseconds kDialogCloseTime{250};
constexpr std::chrono::milliseconds kFocusRestoreMargin{50};

}  // namespace

bool MailApp::modal_open() const {
    const auto& layers = window_facts.open_layers;
    return std::any_of(layers.begin(), layers.end(), [](const std::string& layer) {
        return layer == kDialogLayer || layer == kSheetLayer;
    });
}

void MailApp::clear_hover_target() {
    list.hover_anchor = window_facts.pointer;
    list.hovered.reset();
    list.hover_paused = true;
}

void MailApp::note_native_menu_opened() {
    ++native_menus_opened;
}

void MailApp::clear_menu_hover(bool refresh) {
    if (native_menus_opened == native_menus_seen)
        return;
    native_menus_seen = native_menus_opened;
    clear_hover_target();
    if (refresh)
        redraw();
}

// Whether a row may be the hover target now (the pause aside).
bool MailApp::hover_allowed() const {
    return !reader_shown && current_list_snapshot() && !composer && !drawer.open && !picker &&
           !changing_account() && !modal_open();
}

void MailApp::reconcile_hover_target() {
    if (list.hover_paused || !hover_allowed()) {
        if (list.hovered) {
            list.hovered.reset();
            redraw();
        }
        return;
    }
    std::optional<std::string> candidate = pointer_row();
    const auto& rows = rows_shown();
    if (candidate && std::none_of(rows.begin(), rows.end(),
                                  [&](const auto& row) { return row.id == *candidate; }))
        candidate.reset();
    if (candidate == list.hovered)
        return;
    list.hovered = candidate;
    if (candidate)
        list.hover_warmup = candidate;
    redraw();
}

void MailApp::row_pointer_moved(Point pointer) {
    window_facts.pointer = pointer;
    if (list.hover_paused && list.hover_anchor &&
        std::hypot(pointer.x - list.hover_anchor->x, pointer.y - list.hover_anchor->y) <
            kHoverResumeDistance)
        return;
    list.hover_paused = false;
    list.hover_anchor.reset();
    if (!hover_allowed())
        return;  // a picker, dialog or drawer covers the rows
    const std::optional<std::string> row = pointer_row();
    if (row == list.hovered)
        return;
    list.hovered = row;
    if (row)
        list.hover_warmup = row;
    redraw();
}

std::optional<std::string> MailApp::pointer_row() const {
    if (!window_facts.pointer)
        return std::nullopt;
    for (const auto& [id, hitbox] : list.hitboxes) {
        if (hitbox.contains(*window_facts.pointer))
            return id;
    }
    return std::nullopt;
}

std::optional<std::string> MailApp::focused_row() const {
    const FocusHandle focused = window_facts.focused;
    if (!window_facts.has_focus || !focused || focused == focus.main)
        return std::nullopt;
    for (const auto& [id, handle] : list.row_focus) {
        if (handle == focused)
            return id;
    }
    return std::nullopt;
}

FocusHandle MailApp::row_focus_handle(const std::string& id) {
    auto [it, made] = list.row_focus.try_emplace(id);
    if (made)
        it->second = FocusHandle::make();
    return it->second;
}

void MailApp::await_focus_restore() {
    if (modal_open())
        focus.restore_deadline = now() + kDialogCloseTime + kFocusRestoreMargin;
}

void MailApp::keep_called_off_composer() {
    std::erase_if(quick_reply_navigations, [&](const auto& entry) {
        const auto reply = quick_replies.find(entry.first);
        return reply == quick_replies.end() || !reply->second.handing_over;
    });
    if (!composer)
        return;
    if (!composer_busy() && !composer->closing && !pending_navigation.empty()) {
        pending_navigation.clear();
        if (!modal_open() && !picker)
            ports_.window.focus(focus.composer_body);
    }
}

}  // namespace parvex_client::app
