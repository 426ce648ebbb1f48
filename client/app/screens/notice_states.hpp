// The screens tool's states of the notices: the toast of a done action with its Undo button, and
// the sync-problem strip of a Gmail account that must sign in again (window narrower than the
// sidebar's breakpoint, so the thread list draws the strip). Each starts from the known place of
// the panel states (light, wide, Inbox, nothing open) and leaves no faked problem behind it.
#pragma once

#include <algorithm>

#include "panel_states.hpp"
#include "parvex_client/app/qa.hpp"
#include "parvex_client/toast/toast.hpp"

namespace notice_states {

using panel_states::DemoClient;
namespace gt = parvex_client::ui::gui_testing;

// The snapshot shown again, with the faked sync problem (or none) applied.
inline bool resnapshot(DemoClient& demo) {
    auto& mail = demo.mail();
    const auto revision = mail.snapshot ? mail.snapshot->revision : 0;
    const auto before = mail.snapshot.get();
    mail.refresh();
    return panel_states::said(gt::pump_until([&] {
                                  return mail.snapshot && (mail.snapshot.get() != before ||
                                                           mail.snapshot->revision > revision);
                              }),
                              "a fresh snapshot");
}

inline bool toast_undo(DemoClient& demo) {
    auto& mail = demo.mail();
    if (mail.automation.fake_sync) {
        mail.automation.fake_sync.reset();
        if (!resnapshot(demo))
            return false;
    }
    if (!panel_states::known_place(demo) || !demo.archive_first_row())
        return false;
    return panel_states::said(gt::pump_until([&] {
                                  const auto& toast = demo.client().view().view().toast;
                                  return toast.model && toast.interactive &&
                                         std::any_of(
                                             toast.model->actions.begin(),
                                             toast.model->actions.end(), [](const auto& a) {
                                                 return a.kind ==
                                                        parvex_client::toast::ToastActionKind::Undo;
                                             });
                              }),
                              "the toast with Undo") &&
           demo.settle();
}

inline bool sync_problem(DemoClient& demo) {
    auto& mail = demo.mail();
    if (!panel_states::known_place(demo, 899))
        return false;
    parvex_client::app::qa::SyncProblem problem;
    problem.kind = parvex_client::app::qa::SyncKind::SignIn;
    mail.automation.fake_sync = problem;
    if (!resnapshot(demo))
        return false;
    return panel_states::said(
               gt::pump_until([&] { return panel_states::mapped(demo, "sync-status") != nullptr; }),
               "the sync-problem strip") &&
           demo.settle();
}

}  // namespace notice_states
