// The app's own labels ("Parvex" and "Parvex/Snoozed"): finding them in the label directory,
// hiding them from label lists, and keeping a conversation's snooze label in step with its
// snooze state. Names compare by full Unicode lower-casing; ids compare exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "parvex_model/labels.hpp"
#include "parvex_model/mail.hpp"

namespace parvex_model::snooze {

inline constexpr std::string_view kAppLabelName = "Parvex";
inline constexpr std::string_view kSnoozeLabelName = "Parvex/Snoozed";
inline constexpr std::string_view kDemoLabelPrefix = "local-";

bool is_app_label_name(std::string_view name);

// The id of the first user label named like the snooze label.
std::optional<std::string> snooze_label_id(const std::vector<labels::MailLabel>& directory);

// The directory without the app's own labels.
std::vector<labels::MailLabel> visible_labels(const std::vector<labels::MailLabel>& directory);

// "local-" and the lower-cased name with every "/" turned into "-".
std::string demo_label_id(std::string_view name);

// The existing labels without those the added ones replace (same id, or same name in any case),
// followed by the added labels.
std::vector<labels::MailLabel> with_labels(const std::vector<labels::MailLabel>& existing,
                                           const std::vector<labels::MailLabel>& added);

// Whether some message carries the id among its effective labels.
bool carries_label(const mail::Thread& thread, std::string_view id);

struct SnoozeLabelChange {
    mail::Thread thread;
    std::vector<std::string> add;
    std::vector<std::string> remove;
};

// Brings the conversation and the pending label lists into line with its snooze state: the
// snooze label on every message while snoozed, on none otherwise.
SnoozeLabelChange with_snooze_label(const std::optional<std::string>& label, mail::Thread thread,
                                    std::vector<std::string> add, std::vector<std::string> remove);

}  // namespace parvex_model::snooze
