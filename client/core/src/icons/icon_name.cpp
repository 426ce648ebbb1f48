#include "parvex_client/icons/icon_name.hpp"

#include <array>

namespace parvex_client::icons {
namespace {

struct IconEntry {
    IconName icon;
    std::string_view name;
    std::string_view path;
};

constexpr std::array<IconEntry, kIconCount> kIconTable{{
    {IconName::kInbox, "inbox", "parvex/icons/inbox.svg"},
    {IconName::kInboxFill, "inbox-fill", "parvex/icons/inbox-fill.svg"},
    {IconName::kInboxReturn, "inbox-return", "parvex/icons/inbox-return.svg"},
    {IconName::kAllMail, "all-mail", "parvex/icons/all-mail.svg"},
    {IconName::kAllMailFill, "all-mail-fill", "parvex/icons/all-mail-fill.svg"},
    {IconName::kStar, "star", "parvex/icons/star.svg"},
    {IconName::kStarFill, "star-fill", "parvex/icons/star-fill.svg"},
    {IconName::kSend, "send", "parvex/icons/send.svg"},
    {IconName::kSendFill, "send-fill", "parvex/icons/send-fill.svg"},
    {IconName::kSent, "sent", "parvex/icons/sent.svg"},
    {IconName::kSentFill, "sent-fill", "parvex/icons/sent-fill.svg"},
    {IconName::kSendLater, "send-later", "parvex/icons/send-later.svg"},
    {IconName::kSendLaterFill, "send-later-fill", "parvex/icons/send-later-fill.svg"},
    {IconName::kDrafts, "drafts", "parvex/icons/drafts.svg"},
    {IconName::kDraftsFill, "drafts-fill", "parvex/icons/drafts-fill.svg"},
    {IconName::kRemind, "remind", "parvex/icons/remind.svg"},
    {IconName::kRemindFill, "remind-fill", "parvex/icons/remind-fill.svg"},
    {IconName::kSnoozed, "snoozed", "parvex/icons/snoozed.svg"},
    {IconName::kSpam, "spam", "parvex/icons/spam.svg"},
    {IconName::kSpamFill, "spam-fill", "parvex/icons/spam-fill.svg"},
    {IconName::kMuted, "muted", "parvex/icons/muted.svg"},
    {IconName::kMutedFill, "muted-fill", "parvex/icons/muted-fill.svg"},
    {IconName::kTrash, "trash", "parvex/icons/trash.svg"},
    {IconName::kTrashFill, "trash-fill", "parvex/icons/trash-fill.svg"},
    {IconName::kMessage, "message", "parvex/icons/message.svg"},
    {IconName::kUnread, "unread", "parvex/icons/unread.svg"},
    {IconName::kMarkRead, "mark-read", "parvex/icons/mark-read.svg"},
    {IconName::kUnsubscribe, "unsubscribe", "parvex/icons/unsubscribe.svg"},
    {IconName::kAccount, "account", "parvex/icons/account.svg"},
    {IconName::kImportant, "important", "parvex/icons/important.svg"},
    {IconName::kLabel, "label", "parvex/icons/label.svg"},
    {IconName::kReply, "reply", "parvex/icons/reply.svg"},
    {IconName::kReplyAll, "reply-all", "parvex/icons/reply-all.svg"},
    {IconName::kForward, "forward", "parvex/icons/forward.svg"},
    {IconName::kDone, "done", "parvex/icons/done.svg"},
    {IconName::kClock, "clock", "parvex/icons/clock.svg"},
    {IconName::kCompose, "compose", "parvex/icons/compose.svg"},
    {IconName::kSelect, "select", "parvex/icons/select.svg"},
    {IconName::kSearch, "search", "parvex/icons/search.svg"},
    {IconName::kFilter, "filter", "parvex/icons/filter.svg"},
    {IconName::kFilterFill, "filter-fill", "parvex/icons/filter-fill.svg"},
    {IconName::kClose, "close", "parvex/icons/close.svg"},
    {IconName::kAdd, "add", "parvex/icons/add.svg"},
    {IconName::kMore, "more", "parvex/icons/more.svg"},
    {IconName::kMoreInline, "more-inline", "parvex/icons/more-inline.svg"},
    {IconName::kPin, "pin", "parvex/icons/pin.svg"},
    {IconName::kNoColor, "no-color", "parvex/icons/no-color.svg"},
    {IconName::kSwatch, "swatch", "parvex/icons/swatch.svg"},
    {IconName::kCheckbox, "checkbox", "parvex/icons/checkbox.svg"},
    {IconName::kCheckboxMixed, "checkbox-mixed", "parvex/icons/checkbox-mixed.svg"},
    {IconName::kCheckboxOn, "checkbox-on", "parvex/icons/checkbox-on.svg"},
    {IconName::kChevronUp, "chevron-up", "parvex/icons/chevron-up.svg"},
    {IconName::kChevronDown, "chevron-down", "parvex/icons/chevron-down.svg"},
    {IconName::kChevronRight, "chevron-right", "parvex/icons/chevron-right.svg"},
    {IconName::kBack, "back", "parvex/icons/back.svg"},
    {IconName::kOpenWeb, "open-web", "parvex/icons/open-web.svg"},
    {IconName::kOpenApp, "open-app", "parvex/icons/open-app.svg"},
    {IconName::kSignOut, "sign-out", "parvex/icons/sign-out.svg"},
    {IconName::kKey, "key", "parvex/icons/key.svg"},
    {IconName::kPower, "power", "parvex/icons/power.svg"},
    {IconName::kRefresh, "refresh", "parvex/icons/refresh.svg"},
    {IconName::kExpand, "expand", "parvex/icons/expand.svg"},
    {IconName::kCollapse, "collapse", "parvex/icons/collapse.svg"},
    {IconName::kAttach, "attach", "parvex/icons/attach.svg"},
    {IconName::kQuickLook, "quick-look", "parvex/icons/quick-look.svg"},
    {IconName::kDownload, "download", "parvex/icons/download.svg"},
    {IconName::kShare, "share", "parvex/icons/share.svg"},
    {IconName::kCopy, "copy", "parvex/icons/copy.svg"},
    {IconName::kPrint, "print", "parvex/icons/print.svg"},
    {IconName::kFile, "file", "parvex/icons/file.svg"},
    {IconName::kFileText, "file-text", "parvex/icons/file-text.svg"},
    {IconName::kFileImage, "file-image", "parvex/icons/file-image.svg"},
    {IconName::kSignature, "signature", "parvex/icons/signature.svg"},
    {IconName::kSnippet, "snippet", "parvex/icons/snippet.svg"},
    {IconName::kBold, "bold", "parvex/icons/bold.svg"},
    {IconName::kItalic, "italic", "parvex/icons/italic.svg"},
    {IconName::kUnderline, "underline", "parvex/icons/underline.svg"},
    {IconName::kStrikethrough, "strikethrough", "parvex/icons/strikethrough.svg"},
    {IconName::kLink, "link", "parvex/icons/link.svg"},
    {IconName::kList, "list", "parvex/icons/list.svg"},
    {IconName::kNumberedList, "numbered-list", "parvex/icons/numbered-list.svg"},
    {IconName::kQuote, "quote", "parvex/icons/quote.svg"},
    {IconName::kSidebar, "sidebar", "parvex/icons/sidebar.svg"},
    {IconName::kContextPanel, "context-panel", "parvex/icons/context-panel.svg"},
    {IconName::kLight, "light", "parvex/icons/light.svg"},
    {IconName::kDark, "dark", "parvex/icons/dark.svg"},
    {IconName::kSystem, "system", "parvex/icons/system.svg"},
    {IconName::kCommand, "command", "parvex/icons/command.svg"},
    {IconName::kKeyboard, "keyboard", "parvex/icons/keyboard.svg"},
    {IconName::kSettings, "settings", "parvex/icons/settings.svg"},
}};

constexpr std::array<IconName, kIconCount> list_icons() {
    std::array<IconName, kIconCount> out{};
    for (std::size_t i = 0; i < kIconCount; ++i)
        out[i] = kIconTable[i].icon;
    return out;
}
constexpr auto kAllIcons = list_icons();

constexpr bool table_in_enum_order() {
    for (std::size_t i = 0; i < kIconCount; ++i) {
        if (static_cast<std::size_t>(kIconTable[i].icon) != i)
            return false;
    }
    return true;
}
static_assert(table_in_enum_order(), "the icon table follows the order of IconName");

}  // namespace

std::span<const IconName> all_icons() noexcept {
    return kAllIcons;
}

std::string_view name(IconName icon) noexcept {
    return kIconTable[static_cast<std::size_t>(icon)].name;
}

std::string_view path(IconName icon) noexcept {
    return kIconTable[static_cast<std::size_t>(icon)].path;
}

std::optional<IconName> icon_named(std::string_view name) noexcept {
    for (const auto& entry : kIconTable) {
        if (entry.name == name)
            return entry.icon;
    }
    return std::nullopt;
}

}  // namespace parvex_client::icons
