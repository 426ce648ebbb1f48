// The window's frame: the upkeep that runs before the views sync, the choice of screen, and the
// view-model of everything the window draws.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

bool layer_open(const WindowFacts& facts, std::string_view name) {
    return std::find(facts.open_layers.begin(), facts.open_layers.end(), name) !=
           facts.open_layers.end();
}

// A dialog or sheet of the window is open.
bool root_dialog_open(const WindowFacts& facts) {
    return layer_open(facts, kDialogLayer) || layer_open(facts, kSheetLayer);
}

std::int64_t wall_ms(const Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               clock.wall_now().time_since_epoch())
        .count();
}

// The sync problem a "gmail" snapshot reports: the engine not connected, or a sync error the user
// must act on or that blocks syncing.
bool snapshot_problem(const Snapshot& s) {
    if (s.mode != "gmail" || s.sync_status.state != "error")
        return false;
    const std::string severity = s.sync_status.severity.value_or("");
    return !s.connected || severity == "action" || severity == "blocked";
}

}  // namespace

void MailApp::toggle_sidebar_with(bool animate) {
    const bool slide = animate && !appearance.reduce_motion;
    const Instant t = now();
    if (window_width < layout::kDockBreakpoint) {
        const bool open = !drawer.open;
        const double current = drawer.slide ? drawer.slide->at(t).value : (drawer.open ? 1.0 : 0.0);
        drawer.open = open;
        if (open)
            drawer.remembered = focus.main;
        drawer.slide = slide ? std::optional(layout::Slide::to(
                                   current, open ? 1 : 0, t,
                                   open ? layout::kDrawerOpenPerUnit : layout::kDrawerClosePerUnit))
                             : std::nullopt;
        if (open)
            ports_.window.focus(drawer.focus);
    } else {
        const double current = sidebar_pane.slide ? sidebar_pane.slide->at(t).value
                                                  : (sidebar_pane.hidden ? 0.0 : 1.0);
        sidebar_pane.hidden = !sidebar_pane.hidden;
        sidebar_pane.slide =
            slide ? std::optional(layout::Slide::to(current, sidebar_pane.hidden ? 0 : 1, t,
                                                    layout::kSidebarSlidePerUnit))
                  : std::nullopt;
        sidebar.state().hidden = sidebar_pane.hidden;
        sidebar.save();
    }
    redraw();
}

void MailApp::close_drawer_with(bool animate) {
    if (!drawer.open)
        return;
    const Instant t = now();
    const double current = drawer.slide ? drawer.slide->at(t).value : 1.0;
    drawer.open = false;
    drawer.remembered.reset();
    if (animate && !appearance.reduce_motion)
        drawer.slide = layout::Slide::to(current, 0, t, layout::kDrawerClosePerUnit);
    else
        drawer.slide.reset();
    ports_.window.focus(focus.main);
    redraw();
}

void MailApp::run_pill_command(layout::PillCommand command, bool from_pointer) {
    switch (command) {
        case layout::PillCommand::Refresh:
            if (connected && account_id && !(snapshot && snapshot->busy))
                request_json("mail.refresh", {{"accountId", *account_id}}, Intent::Mutation{});
            break;
        case layout::PillCommand::ToggleContext:
            motion.animate_next_context = from_pointer;
            context.show_details = !context.show_details;
            break;
        case layout::PillCommand::Commands:
        case layout::PillCommand::Shortcuts:
        case layout::PillCommand::Settings:
            // The command palette, the help dialog and the settings window answer these.
            break;
    }
    redraw();
}

layout::WindowView MailApp::frame(const WindowFacts& facts) {
    run_next_frame(facts);
    window_width = facts.width;
    const Instant t = facts.now;
    const bool dialog = root_dialog_open(facts);
    const bool switching = connection.switch_transition || connection.pending_view.has_value();
    const bool sign_in = connection.sign_in_started();

    layout::WindowView view;
    view.screen =
        screens::choose_screen(snapshot != nullptr, snapshot && connect::needs_sign_in(*snapshot));
    view.status = notices.status;
    view.colours = appearance.colors_revision;
    view.dark = appearance.dark;
    view.reduce_motion = appearance.reduce_motion;
    view.full_screen = facts.full_screen;
    const bool mailbox = view.screen == screens::Screen::Mailbox;

    // Focus, hover and the drawer.
    upkeep::FocusInputs focus_in;
    focus_in.width = facts.width;
    focus_in.active = facts.active;
    focus_in.has_focus = facts.has_focus;
    focus_in.focused = facts.focused;
    focus_in.focus_in_drawer = std::find(facts.focus_path.begin(), facts.focus_path.end(),
                                         drawer.focus) != facts.focus_path.end();
    focus_in.focus_keyboard = facts.focus_visible;
    focus_in.dialog_open = dialog;
    focus_in.mailbox_screen = mailbox;
    focus_in.drawer_open = drawer.open;
    focus_in.drawer_focus = drawer.focus;
    focus_in.main_focus = focus.main;
    focus_in.restore_deadline = focus.restore_deadline;
    focus_in.now = t;
    focus_in.native_menus_opened = native_menus_opened;
    focus_in.list_free = upkeep::list_free({.conversation_open = reader_shown,
                                            .list_loaded = snapshot != nullptr,
                                            .composer_open = composer.has_value(),
                                            .drawer_open = drawer.open,
                                            .picker_open = picker != nullptr,
                                            .spelling_menu_open = false,
                                            .account_switch = switching,
                                            .dialog_open = dialog});
    const upkeep::Effects effects = upkeep::focus_upkeep(focus_in, frame_marks);
    if (effects.clear_hover)
        clear_hover_target();
    if (effects.close_drawer_now) {
        drawer.dismiss();
        drawer.remembered.reset();
    }
    if (effects.focus)
        ports_.window.focus(*effects.focus);
    bool animating = effects.another_frame;

    if (picker && upkeep::drop_picker(dialog, drawer.open, switching, connected))
        picker.reset();
    if (list.bulk_menu) {
        const bool list_visible = switching || (!composer && !reader_shown);
        const auto closing = upkeep::list_menus_closing(
            {.shown_folder =
                 connection.pending_view ? connection.pending_view->folder : list.folder,
             .live_list_visible = list_visible,
             .bulk_selection = !list.checked.empty() || list.check_mode,
             .search_active = search.active,
             .search_query = search.query,
             .submitted_query = search.submitted,
             .dialog_open = dialog,
             .drawer_open = drawer.open,
             .account_switch = switching});
        if (closing.bulk)
            list.bulk_menu.reset();
    }

    view.overlay = screens::connection_overlay(mailbox && sign_in, connected, notices.status);

    if (!mailbox) {
        view.startup = screens::startup_view({.sign_in_running = sign_in,
                                              .has_snapshot = snapshot != nullptr,
                                              .connected = connected,
                                              .status = notices.status});
        // Nothing of the mailbox's floating state survives on the start-up screen.
        toast_layer.kept.reset();
        toast_layer.exit_start.reset();
        if (notices.hovered) {
            notices.hovered = false;
            sync_toast_pause();
        }
        view.animating = animating;
        return view;
    }

    // The slides of the docked sidebar and the drawer.
    std::optional<double> docked_slide;
    if (sidebar_pane.slide) {
        const auto at = sidebar_pane.slide->at(t);
        docked_slide = at.value;
        if (at.running)
            animating = true;
        else
            sidebar_pane.slide.reset();
    }
    const double docked = layout::docked_openness(
        facts.width, sidebar_pane.hidden,
        facts.width < layout::kDockBreakpoint ? std::nullopt : docked_slide);
    double drawer_openness = drawer.open ? 1 : 0;
    if (drawer.slide) {
        const auto at = drawer.slide->at(t);
        drawer_openness = at.value;
        if (at.running)
            animating = true;
        else
            drawer.slide.reset();
    }

    const bool full_composer = composer.has_value() && !composer_inline();
    const double room = layout::room(facts.width, sidebar_pane.width, docked);
    if (upkeep::context_upkeep(motion, {.full_composer = full_composer,
                                        .room = room,
                                        .show_details = context.show_details,
                                        .reduce_motion = appearance.reduce_motion,
                                        .now = t})
            .sliding)
        animating = true;
    // The panel asks for fresh data while it shows; a pending debounce keeps frames coming.
    sync_context(motion.context_shown, t);
    context_frame(t);
    if (context.copied)
        animating = true;  // a frame must come to end the "Copied" period
    if (context.sync_due && !context.recent_in_flight)
        animating = true;
    // A label picker's query waits out its delay on the frame clock.
    if (sync_label_picker(t))
        animating = true;
    // So does the search panel's suggestion lookup.
    if (sync_search_panel(t))
        animating = true;

    const layout::ContentPhase phase = full_composer  ? layout::ContentPhase::Composer
                                       : reader_shown ? layout::ContentPhase::Reader
                                                      : layout::ContentPhase::List;
    const bool loaded =
        conversation.open_thread() && selected && conversation.open_thread()->id == *selected;
    layout::sync_motion(motion, {.phase = phase,
                                 .reader_generation = reader_generation,
                                 .loaded = loaded,
                                 .expanded = &reader.expanded,
                                 .reduce_motion = appearance.reduce_motion,
                                 .now = t});
    if (motion.reader_entering(t) || !motion.opening.empty())
        animating = true;

    // The room the list reserves at its bottom: the Drafts and Scheduled bar, and the
    // sync-problem strip while the sidebar does not show the problem itself.
    const Snapshot* shown = connection.pending_view && connection.pending_view->snapshot
                                ? connection.pending_view->snapshot.get()
                                : snapshot.get();
    const bool list_visible = !composer && !reader_shown;
    double bottom_chrome = 0;
    if (shown && list_visible) {
        if (list.folder == "Drafts" || list.folder == "Scheduled")
            bottom_chrome += 44;
        if (snapshot_problem(*shown) &&
            (sidebar_pane.hidden || facts.width < layout::kDockBreakpoint))
            bottom_chrome += 32;
    }

    layout::LayoutInputs in;
    in.width = facts.width;
    in.height = facts.height;
    in.full_screen = facts.full_screen;
    in.sidebar_width = sidebar_pane.width;
    in.docked_openness = docked;
    in.context_openness = motion.context_openness(t);
    in.drawer_openness = drawer_openness;
    in.sidebar_hidden = sidebar_pane.hidden;
    in.drawer_open = drawer.open;
    in.resizing = sidebar_pane.resizing;
    in.show_details = context.show_details;
    in.full_composer = full_composer;
    in.content = layout::card_content({.cached_account_view = connection.pending_view.has_value(),
                                       .composer_open = composer.has_value(),
                                       .composer_inline = composer_inline(),
                                       .conversation_open = reader_shown});
    in.bottom_chrome = bottom_chrome;
    in.connected = connected;
    in.busy = snapshot && snapshot->busy;
    in.sync_notice = shown && layout::sync_notice_shown({
                                  .connected = connected,
                                  .has_snapshot = true,
                                  .problem = snapshot_problem(*shown),
                                  .mode = shown->mode,
                                  .state = shown->sync_status.state,
                                  .severity = shown->sync_status.severity,
                                  .last_success = shown->sync_status.last_success,
                                  .now_ms = wall_ms(ports_.clock),
                              });
    view.mailbox = layout::mailbox_layout(in);

    // The toast and its announcement.
    std::optional<toast::ToastModel> presented;
    if (notice_drawn()) {
        auto [actions, model] = toast_presentation(true);
        notices.actions = std::move(actions);
        presented = std::move(model);
    } else {
        notices.actions.reset();
        if (notices.hovered) {
            notices.hovered = false;
            sync_toast_pause();
        }
    }
    view.toast = toast::toast_frame(toast_layer, std::move(presented), appearance.reduce_motion, t);
    if (view.toast.fading)
        animating = true;
    view.toast_place = toast::toast_placement({
        .window_width = facts.width,
        .window_height = facts.height,
        .sidebar_width = sidebar_pane.width,
        .docked_openness = docked,
        .context_openness = in.context_openness,
        .full_composer = full_composer,
        .inline_composer_without_quick_reply =
            composer.has_value() && composer_inline() && !composer->quick_reply,
        .conversation_open = reader_shown,
        .bottom_chrome = bottom_chrome,
        .avoid = std::nullopt,
        .last_height = toast::kMinHeight,
    });
    if (view.toast.model && view.toast.interactive) {
        const auto& m = *view.toast.model;
        view.live =
            toast::live_region(m.key, toast::announcement_text(m.text, m.show_count, m.count));
    }
    view.animating = animating;
    return view;
}

}  // namespace parvex_client::app
