#include "parvex_client/app/intent.hpp"

#include <array>

namespace parvex_client::app {
namespace {

constexpr std::array<std::string_view, kIntentKinds> kIntentNames = {"Warm",
                                                                     "Snapshot",
                                                                     "Paging",
                                                                     "Thread",
                                                                     "Hydrate",
                                                                     "ComposeDraft",
                                                                     "ComposerSettings",
                                                                     "QuickReply",
                                                                     "ResumeDraft",
                                                                     "RecoveredCopy",
                                                                     "SaveDraft",
                                                                     "DiscardDrafts",
                                                                     "Composer",
                                                                     "Settings",
                                                                     "Mutation",
                                                                     "SystemSync",
                                                                     "Frontmost",
                                                                     "Network",
                                                                     "Search",
                                                                     "InviteReply",
                                                                     "Split",
                                                                     "ListTriage",
                                                                     "LabelRemoval",
                                                                     "LabelSelection",
                                                                     "LabelNeighbors",
                                                                     "LabelQuery",
                                                                     "LabelName",
                                                                     "PickerLabelCreate",
                                                                     "Callback",
                                                                     "AccountSwitch",
                                                                     "SelectAccount",
                                                                     "Connect",
                                                                     "ConnectionPoll",
                                                                     "CancelSignIn",
                                                                     "UndoSend",
                                                                     "EditScheduled",
                                                                     "UnsubscribeDraft",
                                                                     "DetachDraft",
                                                                     "RemindOrSnooze",
                                                                     "Unsubscribe",
                                                                     "Vacation",
                                                                     "Download",
                                                                     "DownloadShare",
                                                                     "DownloadBatch",
                                                                     "Document",
                                                                     "Thumbnail",
                                                                     "ThreadTriage"};

}  // namespace

bool Intent::is_paging(paging::PagingKind paging_kind) const noexcept {
    const auto* p = get<Paging>();
    return p != nullptr && p->request.kind == paging_kind;
}

std::string_view Intent::name() const noexcept {
    return kIntentNames[tag()];
}

std::string invalid_response(std::string_view reader_message) {
    return "Invalid mail engine response: " + std::string(reader_message);
}

}  // namespace parvex_client::app
