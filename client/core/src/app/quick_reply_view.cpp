// What the quick reply under the open conversation draws: the card or the bar, their texts, and
// which controls are enabled.
#include <algorithm>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"

namespace parvex_client::app {
namespace {

using composer::QuickReplyState;
using composer::QuickSubmit;

// The first line of `text` with something in it, trimmed.
std::string qr_first_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto line = rpc::trim_unicode(text.substr(start, end - start));
        if (!line.empty())
            return std::string(line);
        start = end + 1;
    }
    return {};
}

}  // namespace

composer::QuickReplyView MailApp::quick_reply_view() const {
    composer::QuickReplyView v;
    const auto key = quick_reply_key();
    if (!key || !quick_reply_drawn())
        return v;
    const auto& reply = quick_replies.at(*key);
    v.shown = true;
    v.focus = reply.focus;
    v.text = reply.text;
    v.text_revision = reply.text_revision;
    v.opens = reply.opens;
    const bool carried = composer && composer->quick_reply == key;
    const bool carries_other = composer && composer->quick_reply && !carried;
    const bool busy = quick_reply_busy();
    const bool switching = connection.switch_transition || connection.pending_switch.has_value();
    const bool blank = rpc::trim_unicode(reply.text).empty();
    v.send_disabled = modal_open() || dialog_open || !connected || switching || quit_pending ||
                      connection.sign_in_started() || busy || carries_other;
    v.send_enabled = !blank && !v.send_disabled;
    if (!connected)
        v.status = "Not saved until the mail engine restarts.";
    else if (carries_other)
        v.status = "A reply in another conversation hasn't been sent. Send it there first.";
    else if (carried)
        v.status = !composer->delivery && busy ? std::string("Sending…") : composer->status;
    else if (reply.submit == QuickSubmit::Expand)
        v.status = "Opening…";
    else if (reply.submit == QuickSubmit::Send)
        v.status = "Sending…";
    if (v.status && v.status->empty())
        v.status.reset();
    v.reply_all = quick_reply_mode();
    const auto recipients = quick_reply_recipients();
    const std::string mode_label = v.reply_all ? "Reply All" : "Reply";
    v.recipients = recipients ? "To " + *recipients : mode_label;
    v.card = reply.focused || reply.open || carried || reply.submit != QuickSubmit::None;
    v.animate = reply.reveal_until && now() < *reply.reveal_until;
    if (v.card) {
        v.mode_disabled = carried || connection.switch_transition;
        v.expand_disabled = v.send_disabled;
        v.close_disabled = reply.submit != QuickSubmit::None || carried;
        v.read_only = (busy && carried) || reply.submit != QuickSubmit::None || quit_pending ||
                      connection.pending_switch.has_value();
        const auto lines =
            static_cast<int>(std::count(reply.text.begin(), reply.text.end(), '\n')) + 1;
        v.text_height = 26 * std::clamp(lines, 3, 8);
        return v;
    }
    v.mode_disabled = connection.switch_transition || modal_open() || dialog_open;
    v.open_disabled = v.mode_disabled;
    if (!blank) {
        v.preview = qr_first_line(reply.text);
        v.open_label = mode_label;
    } else if (const auto resumes = quick_reply_resumes()) {
        v.continue_mode = true;
        const auto line = qr_first_line(resumes->preview);
        v.preview = line.empty() ? std::string("Continue Draft") : line;
        v.open_label = "Continue Draft";
        v.open_disabled = v.open_disabled || !connected;
    } else {
        v.preview = recipients ? mode_label + " to " + *recipients + "…" : mode_label + "…";
        v.open_label = mode_label;
    }
    v.send_enabled = v.send_enabled && !v.continue_mode;
    return v;
}

bool MailApp::collapsed_quick_reply_can_send() const {
    const auto key = quick_reply_key();
    if (!key)
        return false;
    auto it = quick_replies.find(*key);
    return it != quick_replies.end() && !it->second.open &&
           !rpc::trim_unicode(it->second.text).empty();
}

}  // namespace parvex_client::app
