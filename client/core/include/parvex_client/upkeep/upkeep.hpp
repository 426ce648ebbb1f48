// The frame upkeep: at the start of every frame, before the views sync, the state that lives
// outside the drawn tree is brought into line with what is about to be drawn. Focus stays on
// something that exists, pointer hover made stale by the keyboard or by covering views is
// dropped, a drawer or menu that lost its reason to be open closes, and the context panel is
// shown, hidden or slid as the room beside the sidebar allows.
//
// Each rule is a pure function of the frame's facts and the marks kept from the last frame; it
// returns the effects, which MailApp applies.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "parvex_client/layout/motion.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::upkeep {

using Instant = std::chrono::steady_clock::time_point;

// What the upkeep remembers from one frame to the next.
struct FrameMarks {
    std::uint64_t native_menus_seen = 0;
    FocusHandle last_focused;
    bool last_focus_keyboard = false;
};

struct FocusInputs {
    double width = 0;
    bool active = false;
    bool has_focus = false;        // some widget of the window has the keyboard
    FocusHandle focused;           // the handle nearest the focused widget
    bool focus_in_drawer = false;  // the focused widget is the drawer or inside it
    bool focus_keyboard = false;   // focus was last moved by keyboard
    bool dialog_open = false;
    bool mailbox_screen = false;
    bool drawer_open = false;
    FocusHandle drawer_focus;
    FocusHandle main_focus;
    std::optional<Instant> restore_deadline;
    Instant now{};
    std::uint64_t native_menus_opened = 0;
    bool list_free = false;  // the plain list view: nothing covers or captures the list
};

struct Effects {
    bool close_drawer_now = false;  // closed without its slide
    std::optional<FocusHandle> focus;
    bool clear_hover = false;  // record the pointer for the list and clear its hovered row
    bool another_frame = false;
    friend bool operator==(const Effects&, const Effects&) = default;
};

// Native menus, hover suppression, the drawer's focus rules, focus recovery and focus tracking,
// in that order.
Effects focus_upkeep(const FocusInputs& in, FrameMarks& marks);

// Whether the list's hover may stand: the list is the plain, free view.
struct ListFreeInputs {
    bool conversation_open = false;
    bool list_loaded = false;
    bool composer_open = false;
    bool drawer_open = false;
    bool picker_open = false;
    bool spelling_menu_open = false;
    bool account_switch = false;
    bool dialog_open = false;
};
bool list_free(const ListFreeInputs& in);

// The open picker is dropped while a root dialog or the drawer is open, while an account switch
// runs and while the engine is not connected.
bool drop_picker(bool dialog_open, bool drawer_open, bool account_switch, bool connected);

// The two list menus (the filter menu and the bulk-selection bar's menu) and whether each closes.
struct ListMenuInputs {
    std::string shown_folder;  // the cached account view's folder while one is shown
    bool live_list_visible = false;
    bool bulk_selection = false;  // a checked row, or check mode
    bool search_active = false;
    std::string search_query;     // as typed
    std::string submitted_query;  // last submitted
    bool dialog_open = false;
    bool drawer_open = false;
    bool account_switch = false;
};
struct ListMenuClosing {
    bool filter = false;
    bool bulk = false;
    friend bool operator==(const ListMenuClosing&, const ListMenuClosing&) = default;
};
ListMenuClosing list_menus_closing(const ListMenuInputs& in);

// The context panel's shown state and slide for one frame of the mailbox screen.
struct ContextInputs {
    bool full_composer = false;
    double room = 0;
    bool show_details = false;
    bool reduce_motion = false;
    Instant now{};
};
struct ContextResult {
    bool sliding = false;  // another animation frame is wanted
};
ContextResult context_upkeep(layout::Motion& motion, const ContextInputs& in);

}  // namespace parvex_client::upkeep
