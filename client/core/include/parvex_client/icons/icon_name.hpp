// The client's built-in icons: 90 names, each one SVG file of 16 by 16 units that paints only in
// the current colour, so a view draws it in any colour it chooses. The files are embedded in the
// program under "parvex/icons/<name>.svg"; the toolkit layer loads and recolours them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace parvex_client::icons {

enum class IconName : std::uint8_t {
    kInbox,
    kInboxFill,
    kInboxReturn,
    kAllMail,
    kAllMailFill,
    kStar,
    kStarFill,
    kSend,
    kSendFill,
    kSent,
    kSentFill,
    kSendLater,
    kSendLaterFill,
    kDrafts,
    kDraftsFill,
    kRemind,
    kRemindFill,
    kSnoozed,
    kSpam,
    kSpamFill,
    kMuted,
    kMutedFill,
    kTrash,
    kTrashFill,
    kMessage,
    kUnread,
    kMarkRead,
    kUnsubscribe,
    kAccount,
    kImportant,
    kLabel,
    kReply,
    kReplyAll,
    kForward,
    kDone,
    kClock,
    kCompose,
    kSelect,
    kSearch,
    kFilter,
    kFilterFill,
    kClose,
    kAdd,
    kMore,
    kMoreInline,
    kPin,
    kNoColor,
    kSwatch,
    kCheckbox,
    kCheckboxMixed,
    kCheckboxOn,
    kChevronUp,
    kChevronDown,
    kChevronRight,
    kBack,
    kOpenWeb,
    kOpenApp,
    kSignOut,
    kKey,
    kPower,
    kRefresh,
    kExpand,
    kCollapse,
    kAttach,
    kQuickLook,
    kDownload,
    kShare,
    kCopy,
    kPrint,
    kFile,
    kFileText,
    kFileImage,
    kSignature,
    kSnippet,
    kBold,
    kItalic,
    kUnderline,
    kStrikethrough,
    kLink,
    kList,
    kNumberedList,
    kQuote,
    kSidebar,
    kContextPanel,
    kLight,
    kDark,
    kSystem,
    kCommand,
    kKeyboard,
    kSettings,
};

inline constexpr std::size_t kIconCount = 90;

// Every icon, in the order above.
std::span<const IconName> all_icons() noexcept;
// The base name of the icon's file ("inbox-fill").
std::string_view name(IconName icon) noexcept;
// The icon's path among the program's resources ("parvex/icons/inbox-fill.svg"); compared byte
// for byte, so case matters.
std::string_view path(IconName icon) noexcept;
// The icon whose base name is exactly `name`.
std::optional<IconName> icon_named(std::string_view name) noexcept;

}  // namespace parvex_client::icons
