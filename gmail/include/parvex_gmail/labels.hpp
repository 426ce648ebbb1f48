// The account's Gmail label directory, label creation, and label changes sent to Gmail.
//
// Members of GmailClient (client.hpp):
//   labels(context): every label of the mailbox, in Gmail's order; one unreadable entry fails
//     the whole listing ("Gmail returned invalid labels.").
//   create_label(name, colour, context): the listed label of that name (ASCII case ignored), or
//     a new user label; a 409 from Gmail lists again and returns the label found there.
//   modify_marked(thread id, message id or none, add, remove, mark, context): one label change of
//     a conversation or a message, sent once per attempt with the caller's mark step (claimed
//     right before it leaves, released before any repeat); repeated only when it cannot have
//     reached Gmail, or once after a 401. Answers the messages Gmail reported.
#pragma once

#include "parvex_gmail/client.hpp"

#include <parvex_mime/gmail.hpp>
#include <parvex_model/labels.hpp>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_gmail::labels {

using parvex_model::labels::LabelColor;
using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;

inline constexpr std::string_view kInvalidLabelsMessage = "Gmail returned invalid labels.";
inline constexpr std::string_view kInvalidLabelMessage = "Gmail returned an invalid label.";
inline constexpr std::string_view kUnlistedLabelMessage =
    "Gmail reported an existing label it does not list.";

// One label entry of a Gmail answer: id and name required; `type` "system" or "user" (else the
// default; neither gives nothing); a colour that does not read or is not well formed is dropped,
// a kept one lower-cased.
std::optional<MailLabel> listed_label(const nlohmann::json& entry,
                                      std::optional<LabelType> default_type);

// {"addLabelIds": [...], "removeLabelIds": [...]}, both keys always present.
std::string modify_body(const std::vector<std::string>& add,
                        const std::vector<std::string>& remove);

// The messages of a label change's answer: the `messages` array when there is one (empty when it
// does not read), else the answer itself for a message change; those without an id dropped.
std::vector<parvex_mime::gmail::GmailMessage> answered_messages(const nlohmann::json& answer,
                                                                bool message_change);

}  // namespace parvex_gmail::labels
