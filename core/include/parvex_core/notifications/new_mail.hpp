// Which messages of the conversations a sync turn stored deserve a new-mail notice. A pure
// function: it reads no store, locks nothing and never fails.
#pragma once

#include <parvex_model/labels.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/preferences.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_core::notifications {

inline constexpr std::size_t kPreviewChars = 180;

// One new-mail announcement.
struct NewMail {
    std::string id;     // account id "/" message id
    std::string title;  // the sender's name
    std::string body;   // subject, line feed, account address
    std::string account_id;
    std::string account_email;
    std::string thread_id;
    std::string message_id;
    std::string subject;
    std::string preview;  // at most 180 characters, white space collapsed

    friend bool operator==(const NewMail&, const NewMail&) = default;
};

std::vector<NewMail> new_mail(std::string_view account_id, std::string_view address,
                              const std::set<std::string>& skip_ids,
                              const std::vector<parvex_model::mail::Thread>& threads,
                              const parvex_model::preferences::MailPreferences& preferences,
                              const std::vector<parvex_model::labels::MailLabel>& labels,
                              std::int64_t now);

// The words of `text` joined by single spaces, cut to `limit` characters (not bytes).
std::string collapse_preview(std::string_view text, std::size_t limit = kPreviewChars);

}  // namespace parvex_core::notifications
