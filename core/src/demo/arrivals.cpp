// The mail the second demo account holds at launch.
#include "parvex_core/demo/demo.hpp"

#include <parvex_base/json_read.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>

namespace parvex_core::demo {

namespace {

struct ArrivalRow {
    std::string_view name;
    std::string_view email;
    std::string_view subject;
    std::string_view snippet;
    bool important;
    std::string_view body;
};

const std::array<ArrivalRow, 3> kArrivalRows = {{
    {"Dana Whitfield", "dana@whitfield.example", "Moving Friday\u2019s walkthrough to 3pm?",
     "Would 3pm on Friday work instead? The space is booked until then.", true,
     "Hi Sam,\n\nWould 3pm on Friday work instead? The space is booked until then, so we would "
     "have it to ourselves afterwards.\n\nDana"},
    {"Margaret Okonkwo-Villanueva (Facilities and Workplace Safety Services)",
     "margaret.okonkwo-villanueva.facilities@workplaces.example.org",
     "Reminder: the annual fire safety inspection is next Tuesday morning, so please clear the "
     "area around your desk before you leave on Monday evening",
     "Inspectors will walk every floor between 8 and 11.", false,
     "Hi Sam,\n\nInspectors will walk every floor between 8 and 11 next Tuesday. Please clear "
     "the area around your desk before you leave on Monday evening.\n\nMargaret"},
    {"\u4f50\u85e4 \u7f8e\u54b2", "misaki.sato@sato.example",
     "\u6765\u9031\u306e\u6253\u3061\u5408\u308f\u305b\u306b\u3064\u3044\u3066 \U0001F4C5",
     "\u6765\u9031\u306e\u6253\u3061\u5408\u308f\u305b\u3067\u3059\u304c\u3001\u6c34\u66dc\u65e5"
     "\u306e\u5348\u5f8c\u306f\u3044\u304b\u304c\u3067\u3057\u3087\u3046\u304b\u3002",
     true,
     "\u30b5\u30e0\u3055\u3093\n\n\u6765\u9031\u306e\u6253\u3061\u5408\u308f\u305b\u3067\u3059"
     "\u304c\u3001\u6c34\u66dc\u65e5\u306e\u5348\u5f8c\u306f\u3044\u304b\u304c\u3067\u3057\u3087"
     "\u3046\u304b\u3002\n\n\u4f50\u85e4"},
}};

}  // namespace

Thread arrival(int n, std::int64_t at) {
    const auto& row = kArrivalRows.at(static_cast<std::size_t>(n));
    const auto m = message("msg-second-" + std::to_string(n), row.name, row.email,
                           kSecondAddress, at, row.body);
    nlohmann::json labels = {"INBOX", "UNREAD"};
    if (row.important)
        labels.push_back("IMPORTANT");
    nlohmann::json v = {{"id", "demo-second-" + std::to_string(n)},
                        {"subject", row.subject},
                        {"bodyHydrated", true},
                        {"snippet", row.snippet},
                        {"labels", labels},
                        {"messages", {parvex_base::json::to_value(m)}}};
    auto read = parvex_base::json::read<Thread>(v);
    // Fixed inputs of this file; a failure is a programming error.
    if (!read.ok())
        std::abort();
    return std::move(read).value();
}

}  // namespace parvex_core::demo
