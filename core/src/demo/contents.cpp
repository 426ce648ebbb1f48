// The demo mailbox's labels and conversations.
#include "parvex_core/demo/demo.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_mime/base64.hpp>
#include <parvex_mime/gmail.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>

namespace parvex_core::demo {

using parvex_model::labels::LabelColor;
using parvex_model::labels::LabelType;

namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

struct Person {
    std::string_view name;
    std::string_view email;
};

constexpr Person kUser{kUserName, kPrimaryAddress};
constexpr Person kDesigner{"Maya Lindqvist", "maya@lindqvist-studio.example"};
constexpr Person kCollaborator{"Theo Brandt", "theo@brandt.example"};

struct BaseRow {
    Person sender;
    std::string_view subject;
    std::string_view snippet;
    bool unread;
    bool important;
    std::array<std::string_view, 2> extra;
    std::string_view body;
};

// The twelve base conversations, newest first, 41 minutes apart.
const std::array<BaseRow, 12> kBaseRows = {{
    {kDesigner, "A little more room to breathe",
     "The new direction feels right. A few thoughts before we call it done.", true, true,
     {"local-acme-invoices", "local-release-notes"},
     "Hi Alex,\n\nThe new direction feels right. A few thoughts before we call it done: the "
     "margins could open up a little, and the headings want one step less weight. The "
     "screenshots and my notes are attached.\n\nMaya"},
    {kCollaborator, "Thursday, coffee & a few ideas",
     "Found a quiet little place on Tai Ping Shan. 10:30?", true, true, {"local-kyoto", ""},
     "Hi Alex,\n\nFound a quiet little place on Tai Ping Shan. 10:30? I'll bring the sketches "
     "from last week and a few ideas for the next round.\n\nTheo"},
    {{"Tracker", "digest@tracker.example"}, "Your week at a glance",
     "12 issues closed. One very good week.", true, false,
     {"local-release-notes", "local-mac"},
     "Your week at a glance\n\n12 issues closed, 3 opened, 2 in review.\nOne very good week."},
    {{"Priya Raman", "priya@raman-review.example"}, "Re: The details make the difference",
     "Yes to the smaller type. Left a few notes in the file.", false, true,
     {"local-projects", "local-personal-invoices"},
     "Hi Alex,\n\nYes to the smaller type. Left a few notes in the file, mostly about spacing "
     "in the settings pages.\n\nPriya"},
    {{"Jonas Weber", "jonas@weber-identity.example"}, "A first look at the identity",
     "Sharing the first round. Would love your honest thoughts.", true, true,
     {"local-personal", ""},
     "Hi Alex,\n\nSharing the first round of the identity. Would love your honest thoughts, "
     "especially on the mark.\n\nJonas"},
    {{"The Slow Read", "letters@slowread.example"}, "Five things worth your time",
     "On attention, good cities, and the joy of making things.", false, false,
     {"local-receipts", "local-family"},
     "Five things worth your time this week: on attention, good cities, and the joy of making "
     "things."},
    {{"Lena Hoffmann", "lena@hoffmann.example"}, "A table for four",
     "Saturday at 7. I booked the place you mentioned.", false, true, {"", ""},
     "Hi Alex,\n\nSaturday at 7. I booked the place you mentioned, by the harbour. See you "
     "there!\n\nLena"},
    {{"Kai Nakamura", "kai@nakamura-workshop.example"}, "Notes from yesterday",
     "A good conversation. Here\u2019s what I took away.", false, true, {"", ""},
     "Hi Alex,\n\nA good conversation. Here's what I took away: start from the reading view, "
     "keep the toolbar quiet, test with real mail early. The whiteboard is attached.\n\nKai"},
    {{"Good Things Weekly", "hello@goodthings.example"}, "A collection of good things",
     "New channels from people who notice the details.", false, false, {"", ""},
     "A collection of good things: new channels from people who notice the details."},
    {{"Sofia Costa", "sofia@costa-projects.example"}, "One last thing before Friday",
     "The updated brief is ready for your eyes.", false, true, {"", ""},
     "Hi Alex,\n\nOne last thing before Friday: the updated brief is ready for your eyes. "
     "Let me know if anything is missing.\n\nSofia"},
    {{"Canvas", "notifications@canvas.example"}, "Your workspace is up to date",
     "All the latest comments, in one place.", false, false, {"", ""},
     "Your workspace is up to date. All the latest comments, in one place."},
    {{"Noah Schmidt", "noah@schmidt.example"}, "Something you might like",
     "This made me think of our conversation about slowing down.", false, true, {"", ""},
     "Hi Alex,\n\nThis made me think of our conversation about slowing down. A small magazine "
     "about craft and patience; I think you'd like it.\n\nNoah"},
}};

constexpr std::string_view kMsg7Html =
    "<p>Thanks again for making the time yesterday. It was a good conversation, and three "
    "things stood out:</p><ol><li>Start from the reading view, not the inbox.</li><li>Keep the "
    "toolbar quiet until needed.</li><li>Test with real mail, early.</li></ol><p>The whiteboard "
    "from the session is attached.</p><p>Kai<br><img src=\"cid:studio-mark\" alt=\"Studio\" "
    "width=\"32\" height=\"32\"></p>";

const std::array<std::string_view, 8> kReadingLines = {{
    "Finished chapter nine last night. That ending!",
    "The scene at the harbour is the best thing in the book.",
    "Could we move the meeting to Thursday this week?",
    "Thursday works for me.",
    "I marked a few passages to read aloud.",
    "Has anyone found the essay that the afterword mentions?",
    "I have a copy; I'll bring it along.",
    "Looking forward to seeing everyone on Thursday.",
}};

Thread with_messages(Thread t, std::string id, std::string subject, std::string snippet,
                     std::vector<std::string> labels, std::vector<Message> messages) {
    t.id = std::move(id);
    t.subject = std::move(subject);
    t.snippet = std::move(snippet);
    t.labels = std::move(labels);
    t.messages = std::move(messages);
    return t;
}

// A message with its own label list.
Message own_labels(Message m, std::vector<std::string> labels) {
    m.labels = std::move(labels);
    return m;
}

// A conversation from the invitation template, its labels the union of its messages' own lists.
Thread assembled(std::int64_t now, std::string id, std::string subject, std::string snippet,
                 std::vector<Message> messages) {
    std::vector<std::string> labels;
    for (const auto& m : messages) {
        for (const auto& l : m.labels.value_or(std::vector<std::string>{})) {
            if (std::find(labels.begin(), labels.end(), l) == labels.end())
                labels.push_back(l);
        }
    }
    return with_messages(demo_invite(now), std::move(id), std::move(subject), std::move(snippet),
                         std::move(labels), std::move(messages));
}

Thread base_thread(std::size_t j, std::int64_t now) {
    const auto& row = kBaseRows[j];
    Thread t;
    t.id = "demo-" + std::to_string(j);
    t.subject = std::string(row.subject);
    t.snippet = std::string(row.snippet);
    t.body_hydrated = true;
    t.labels.push_back("INBOX");
    if (row.unread)
        t.labels.push_back("UNREAD");
    if (row.important)
        t.labels.push_back("IMPORTANT");
    if (j == 4)
        t.labels.push_back("STARRED");
    for (auto l : row.extra) {
        if (!l.empty())
            t.labels.emplace_back(l);
    }
    t.messages.push_back(message("msg-" + std::to_string(j), row.sender.name, row.sender.email,
                                 kPrimaryAddress,
                                 now - static_cast<std::int64_t>(j) * 2'460'000, row.body));
    return t;
}

Thread reading_group(std::int64_t now) {
    const Person readers[] = {{"Ines Duarte", "ines@duarte.example"},
                              {"Ben Okafor", "ben@okafor.example"},
                              kUser};
    std::vector<Message> messages;
    for (int i = 0; i < 120; ++i) {
        const auto& writer = readers[(i + 1) % 3];
        const bool mine = (i + 1) % 3 == 2;
        auto m = message("demo-long-" + std::to_string(i), writer.name, writer.email,
                         mine ? readers[0].email : kPrimaryAddress,
                         now - 9 * kDay - static_cast<std::int64_t>(119 - i) * 7 * kHour,
                         kReadingLines[static_cast<std::size_t>(i % 8)]);
        m.labels = mine ? std::vector<std::string>{"SENT"} : std::vector<std::string>{};
        messages.push_back(std::move(m));
    }
    return with_messages(demo_invite(now), "demo-long", "Reading group",
                         std::string(kReadingLines[7]), {"SENT"}, std::move(messages));
}

Thread note(std::int64_t now) {
    auto m = message("demo-note-message", "Parvex Support", kSupportAddress, kPrimaryAddress,
                     now - 3 * kDay, "The spare set of studio keys is in the top drawer of the "
                                     "desk by the window.");
    return with_messages(demo_invite(now), "demo-note", "Studio keys",
                         "The spare set is in the top drawer.", {"SENT"}, {std::move(m)});
}

}  // namespace

std::vector<MailLabel> demo_labels() {
    auto user = [](std::string id, std::string name, std::optional<LabelColor> color) {
        return MailLabel{std::move(id), std::move(name), LabelType::User, std::move(color)};
    };
    auto colour = [](std::string background, std::string text) {
        return std::optional<LabelColor>(LabelColor{std::move(background), std::move(text)});
    };
    return {
        user("local-projects", "Projects", colour("#c9daf8", "#1c4587")),
        user("local-release-notes", "Projects/Parvex/iOS/Release notes",
             colour("#b9e4d0", "#076239")),
        user("local-mac", "Projects/Parvex/Mac", std::nullopt),
        user("local-acme-invoices", "Clients/Acme/Invoices", colour("#f6c5be", "#822111")),
        user("local-personal", "Personal", std::nullopt),
        user("local-personal-invoices", "Personal/Invoices", std::nullopt),
        user("local-receipts",
             "Receipts and confirmations for the autumn design conference in Hong Kong",
             std::nullopt),
        user("local-kyoto", "\u65c5\u884c/\u4eac\u90fd\u306e\u7d05\u8449",
             colour("#ffe6c7", "#7a4706")),
        user("local-family", "\u0421\u0435\u043c\u044c\u044f", std::nullopt),
    };
}

Message message(std::string_view id, std::string_view from, std::string_view email,
                std::string_view to, std::int64_t date, std::string_view body) {
    nlohmann::json v = {{"id", id},       {"from", from},          {"email", email},
                        {"to", to},       {"date", date},          {"body", body},
                        {"contentVersion", 2}, {"listUnsubscribe", ""},
                        {"attachments", nlohmann::json::array()}};
    auto read = parvex_base::json::read<Message>(v);
    // The inputs are fixed texts of this file; a failure is a programming error.
    if (!read.ok())
        std::abort();
    return std::move(read).value();
}

Attachment inline_attachment(std::string_view message_id, std::string_view id,
                             std::string_view name, std::string_view content_type,
                             std::string_view bytes) {
    Attachment a;
    a.id = std::string(id);
    a.message_id = std::string(message_id);
    a.name = std::string(name);
    a.content_type = std::string(content_type);
    a.size = bytes.size();
    a.inline_data = parvex_mime::base64::encode_url(bytes);
    a.embedded = false;
    return a;
}

std::string invitation_text() {
    const std::string pieces[] = {
        "BEGIN:VCALENDAR",
        "VERSION:2.0",
        "METHOD:REQUEST",
        "BEGIN:VEVENT",
        "UID:demo-design-review@parvex.example",
        "SEQUENCE:0",
        "SUMMARY:Design review",
        "LOCATION:Studio meeting room",
        "DTSTART;TZID=Asia/Hong_Kong:20261029T103000",
        "DTEND;TZID=Asia/Hong_Kong:20261029T110000",
        "ORGANIZER;CN=" + std::string(kDesigner.name) + ":mailto:" + std::string(kDesigner.email),
        "ATTENDEE;CN=" + std::string(kUserName) +
            ";PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:" + std::string(kPrimaryAddress),
        "ATTENDEE;CN=" + std::string(kCollaborator.name) + ";PARTSTAT=ACCEPTED:mailto:" +
            std::string(kCollaborator.email),
        "END:VEVENT",
        "END:VCALENDAR",
        "",
    };
    std::string out;
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        if (i > 0)
            out += "\r\n";
        out += pieces[i];
    }
    return out;
}

Thread demo_invite(std::int64_t now) {
    auto m = message("demo-calendar-message", kDesigner.name, kDesigner.email, kPrimaryAddress,
                     now - 2 * kMinute,
                     "Would you join me on Thursday to review the designs? Maya");
    m.attachments.push_back(inline_attachment("demo-calendar-message", "demo-calendar-attachment",
                                              "invite.ics", "text/calendar", invitation_text()));
    Thread t;
    t.id = "demo-calendar";
    t.subject = "Design review";
    t.snippet = "Thursday at 10:30 in the studio.";
    t.body_hydrated = true;
    t.labels = {"INBOX", "IMPORTANT", "UNREAD"};
    t.messages.push_back(std::move(m));
    return t;
}

std::vector<Thread> demo_thrown_away(std::int64_t now) {
    const Person scammer{"Prize Department", "winner@rewards-claim.example"};
    const Person shop{"Linen & Co", "sale@linenandco.example"};
    const Person mover{"Ruth Adler", "ruth@harbourremovals.example"};
    std::vector<Thread> out;
    out.push_back(assembled(
        now, "demo-spam", "You have been selected for an exclusive reward",
        "Confirm your details within 24 hours to claim it.",
        {own_labels(message("demo-spam-message", scammer.name, scammer.email, kPrimaryAddress,
                            now - 4 * kDay,
                            "Congratulations! You have been selected for an exclusive reward. "
                            "Confirm your personal details within 24 hours to claim it."),
                    {"SPAM", "UNREAD"})}));
    out.push_back(assembled(
        now, "demo-trash", "Last chance: 30% off linen", "Our autumn sale ends tonight.",
        {own_labels(message("demo-trash-message", shop.name, shop.email, kPrimaryAddress,
                            now - 5 * kDay,
                            "Last chance: our autumn sale ends tonight. 30% off all linen."),
                    {"TRASH"})}));
    out.push_back(assembled(
        now, "demo-split", "Quote for the studio move",
        "Here is the revised quote, with the piano left out.",
        {own_labels(message("demo-split-deleted", mover.name, mover.email, kPrimaryAddress,
                            now - 7 * kDay,
                            "Hello Alex,\n\nHere is our quote for moving the studio next "
                            "month.\n\nRuth"),
                    {"TRASH"}),
         own_labels(message("demo-split-kept", mover.name, mover.email, kPrimaryAddress,
                            now - 6 * kDay,
                            "Hello Alex,\n\nHere is the revised quote, with the piano left "
                            "out.\n\nRuth"),
                    {})}));
    return out;
}

std::vector<Thread> demo_threads(std::int64_t now) {
    std::vector<Thread> out;
    for (std::size_t j = 0; j < kBaseRows.size(); ++j)
        out.push_back(base_thread(j, now));

    // demo-0: the user's own note first, then the designer's answer with two attachments.
    out[0].messages.insert(
        out[0].messages.begin(),
        message("msg-original", kUser.name, kUser.email, kDesigner.email, now - kDay,
                "Hi Maya,\n\nThe reading view has had another pass. Could you take a look "
                "before Friday?\n\nAlex"));
    auto& msg0 = out[0].messages[1];
    msg0.attachments.push_back(
        inline_attachment("msg-0", "demo-image", "Reading view.png", "image/png", demo_image()));
    msg0.attachments.push_back(inline_attachment("msg-0", "demo-document", "Review notes.pdf",
                                                 "application/pdf", demo_document()));

    // msg-7: an HTML body that shows one of its two images inline.
    auto& msg7 = out[7].messages[0];
    msg7.html = std::string(kMsg7Html);
    auto mark = inline_attachment("msg-7", "demo-mark", "image001.png", "image/png", demo_mark());
    mark.content_id = "<studio-mark>";
    mark.part_id = "1";
    auto board =
        inline_attachment("msg-7", "demo-whiteboard", "Whiteboard.png", "image/png", demo_image());
    board.content_id = "<whiteboard>";
    board.part_id = "2";
    msg7.attachments = {std::move(mark), std::move(board)};
    parvex_mime::gmail::mark_embedded(msg7.attachments, msg7.html);

    // The two newsletters carry their list headers.
    auto& msg5 = out[5].messages[0];
    msg5.list_id = "The Slow Read <letters.slowread.example>";
    msg5.list_unsubscribe = "<https://slowread.example/unsubscribe>";
    auto& msg8 = out[8].messages[0];
    msg8.list_id = "Good Things Weekly <weekly.goodthings.example>";
    msg8.list_unsubscribe = "<https://goodthings.example/unsubscribe>";

    for (auto& t : demo_thrown_away(now))
        out.push_back(std::move(t));
    out.push_back(reading_group(now));
    out.push_back(demo_invite(now));
    out.push_back(note(now));
    return out;
}

std::vector<KeptPart> demo_kept_parts(const std::vector<Thread>& threads) {
    std::vector<KeptPart> out;
    for (const auto& t : threads) {
        for (const auto& m : t.messages) {
            for (const auto& a : m.attachments) {
                if (a.id == "demo-whiteboard")
                    out.emplace_back(a, demo_image());
                else if (a.id == "demo-mark")
                    out.emplace_back(a, demo_mark());
            }
        }
    }
    return out;
}

std::string send_identities_json() {
    nlohmann::json list = nlohmann::json::array();
    auto add = [&](std::string_view email, std::string_view name, bool primary) {
        list.push_back({{"email", email},
                        {"isDefault", primary},
                        {"isPrimary", primary},
                        {"name", name}});
    };
    add(kPrimaryAddress, "", true);
    add(kSupportAddress, "Parvex Support", false);
    add("receipts@parvex.example", "Billing & Receipts", false);
    add("alex.personal@parvex.example", "\u30ea\u30d9\u30e9\u30fb\u30a2\u30ec\u30c3\u30af\u30b9",
        false);
    return list.dump();
}

}  // namespace parvex_core::demo
