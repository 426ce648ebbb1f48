#include "parvex_core/demo/demo.hpp"

#include <parvex_mime/base64.hpp>
#include <parvex_model/unicode_text.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace demo_demo_test {

using namespace parvex_core::demo;

constexpr std::int64_t kNow = 1'760'000'000'000;

std::uint32_t be32(const std::string& s, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// The raw scanlines of one of our PNGs (stored deflate blocks only).
struct Png {
    std::uint32_t width = 0, height = 0;
    int channels = 0;
    std::string raw;
    std::array<int, 4> pixel(std::uint32_t x, std::uint32_t y) const {
        const std::size_t row = static_cast<std::size_t>(y) * (1 + width * static_cast<std::uint32_t>(channels));
        std::array<int, 4> out{0, 0, 0, 255};
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(c)] = static_cast<unsigned char>(raw[row + 1 + x * static_cast<std::uint32_t>(channels) + static_cast<std::uint32_t>(c)]);
        return out;
    }
};

Png read_png(const std::string& file) {
    Png png;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::size_t at = 8;
    std::string idat;
    while (at < file.size()) {
        const auto len = be32(file, at);
        const auto type = file.substr(at + 4, 4);
        const auto data = file.substr(at + 8, len);
        if (type == "IHDR") {
            png.width = be32(data, 0);
            png.height = be32(data, 4);
            png.channels = data[9] == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            idat += data;
        }
        at += 12 + len;
    }
    std::size_t p = 2;
    for (;;) {
        const bool last = (idat[p] & 1) != 0;
        EXPECT_EQ(idat[p] & 6, 0);
        const std::size_t len = static_cast<unsigned char>(idat[p + 1]) |
                                (static_cast<std::size_t>(static_cast<unsigned char>(idat[p + 2])) << 8);
        png.raw += idat.substr(p + 5, len);
        p += 5 + len;
        if (last)
            break;
    }
    return png;
}

const Thread& find(const std::vector<Thread>& ts, std::string_view id) {
    auto it = std::find_if(ts.begin(), ts.end(), [&](const Thread& t) { return t.id == id; });
    EXPECT_NE(it, ts.end()) << id;
    return *it;
}

TEST(DemoMailboxTest, LabelsInOrderWithTheirColours) {
    const auto labels = demo_labels();
    ASSERT_EQ(labels.size(), 9u);
    const char* ids[] = {"local-projects", "local-release-notes", "local-mac",
                         "local-acme-invoices", "local-personal", "local-personal-invoices",
                         "local-receipts", "local-kyoto", "local-family"};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(labels[i].id, ids[i]);
        EXPECT_EQ(labels[i].type, parvex_model::labels::LabelType::User);
        EXPECT_TRUE(labels[i].is_valid());
    }
    EXPECT_EQ(labels[1].name, "Projects/Parvex/iOS/Release notes");
    EXPECT_EQ(labels[7].name, "旅行/京都の紅葉");
    EXPECT_EQ(labels[8].name, "Семья");
    EXPECT_EQ(labels[3].color->background_color, "#f6c5be");
    EXPECT_EQ(labels[3].color->text_color, "#822111");
    const auto coloured = std::count_if(labels.begin(), labels.end(),
                                        [](const auto& l) { return l.color.has_value(); });
    EXPECT_EQ(coloured, 4);
}

TEST(DemoMailboxTest, EighteenConversationsAsListed) {
    const auto ts = demo_threads(kNow);
    ASSERT_EQ(ts.size(), 18u);
    std::vector<std::string> ids;
    for (const auto& t : ts)
        ids.push_back(t.id);
    std::vector<std::string> expected;
    for (int j = 0; j < 12; ++j)
        expected.push_back("demo-" + std::to_string(j));
    for (const char* id : {"demo-spam", "demo-trash", "demo-split", "demo-long", "demo-calendar",
                           "demo-note"})
        expected.push_back(id);
    EXPECT_EQ(ids, expected);
    for (const auto& t : ts)
        EXPECT_TRUE(t.validate().ok()) << t.id;

    EXPECT_EQ(ts[0].labels, (std::vector<std::string>{"INBOX", "UNREAD", "IMPORTANT",
                                                      "local-acme-invoices",
                                                      "local-release-notes"}));
    EXPECT_EQ(ts[2].labels, (std::vector<std::string>{"INBOX", "UNREAD", "local-release-notes",
                                                      "local-mac"}));
    EXPECT_EQ(ts[3].labels, (std::vector<std::string>{"INBOX", "IMPORTANT", "local-projects",
                                                      "local-personal-invoices"}));
    EXPECT_EQ(ts[4].labels, (std::vector<std::string>{"INBOX", "UNREAD", "IMPORTANT", "STARRED",
                                                      "local-personal"}));
    EXPECT_EQ(ts[10].labels, (std::vector<std::string>{"INBOX"}));
    int starred = 0;
    for (std::size_t j = 0; j < 12; ++j) {
        const auto& t = ts[j];
        starred += std::count(t.labels.begin(), t.labels.end(), "STARRED");
        const auto& m = t.messages.back();
        EXPECT_EQ(m.id, "msg-" + std::to_string(j));
        EXPECT_EQ(m.date, kNow - static_cast<std::int64_t>(j) * 2'460'000);
        EXPECT_EQ(m.to, kPrimaryAddress);
        EXPECT_EQ(m.content_version, 2);
        EXPECT_EQ(m.list_unsubscribe.has_value(), true);
        EXPECT_FALSE(m.labels);
        EXPECT_TRUE(t.body_hydrated.value_or(false));
    }
    EXPECT_EQ(starred, 1);
    EXPECT_EQ(ts[1].subject, "Thursday, coffee & a few ideas");
    EXPECT_EQ(ts[7].snippet, "A good conversation. Here\u2019s what I took away.");

    // demo-0 opens with the user's own note of a day before.
    ASSERT_EQ(ts[0].messages.size(), 2u);
    EXPECT_EQ(ts[0].messages[0].id, "msg-original");
    EXPECT_EQ(ts[0].messages[0].email, kPrimaryAddress);
    EXPECT_EQ(ts[0].messages[0].date, kNow - 86'400'000);

    // Newsletters carry list headers.
    for (std::size_t j : {5u, 8u}) {
        const auto& m = ts[j].messages[0];
        ASSERT_TRUE(m.list_id);
        EXPECT_NE(m.list_id->find('<'), std::string::npos);
        ASSERT_TRUE(m.list_unsubscribe);
        EXPECT_EQ(m.list_unsubscribe->front(), '<');
    }
}

TEST(DemoMailboxTest, AttachmentsAndGeneratedFiles) {
    const auto ts = demo_threads(kNow);
    const auto& msg0 = ts[0].messages[1];
    ASSERT_EQ(msg0.attachments.size(), 2u);
    EXPECT_EQ(msg0.attachments[0].id, "demo-image");
    EXPECT_EQ(msg0.attachments[0].name, "Reading view.png");
    EXPECT_EQ(msg0.attachments[1].id, "demo-document");
    EXPECT_EQ(msg0.attachments[1].content_type, "application/pdf");
    for (const auto& a : msg0.attachments) {
        EXPECT_EQ(a.message_id, "msg-0");
        EXPECT_FALSE(a.embedded);
        EXPECT_FALSE(a.local_id || a.content_id || a.disposition || a.part_id);
        auto decoded = parvex_mime::base64::decode_url(*a.inline_data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), a.size);
        EXPECT_EQ(a.inline_data->find('='), std::string::npos);
    }
    EXPECT_EQ(*parvex_mime::base64::decode_url(*msg0.attachments[0].inline_data), demo_image());

    const auto& msg7 = ts[7].messages[0];
    ASSERT_TRUE(msg7.html);
    EXPECT_EQ(msg7.html->size(), 376u);
    EXPECT_NE(msg7.html->find("src=\"cid:studio-mark\""), std::string::npos);
    ASSERT_EQ(msg7.attachments.size(), 2u);
    EXPECT_EQ(msg7.attachments[0].id, "demo-mark");
    EXPECT_TRUE(msg7.attachments[0].embedded);
    EXPECT_EQ(msg7.attachments[0].content_id, "<studio-mark>");
    EXPECT_EQ(msg7.attachments[0].part_id, "1");
    EXPECT_EQ(msg7.attachments[1].id, "demo-whiteboard");
    EXPECT_FALSE(msg7.attachments[1].embedded);
    EXPECT_EQ(msg7.attachments[1].part_id, "2");

    const auto image = read_png(demo_image());
    EXPECT_EQ(image.width, 480u);
    EXPECT_EQ(image.height, 300u);
    EXPECT_EQ(image.pixel(0, 0), (std::array<int, 4>{238, 232, 241, 255}));
    EXPECT_EQ(image.pixel(479, 299), (std::array<int, 4>{199, 203, 250, 255}));
    EXPECT_EQ(image.pixel(60, 0)[2], 250);
    const auto mark = read_png(demo_mark());
    EXPECT_EQ(mark.width, 64u);
    EXPECT_EQ(mark.pixel(0, 0)[3], 0);
    EXPECT_EQ(mark.pixel(31, 31), (std::array<int, 4>{0xE0, 0x66, 0x3A, 255}));

    const auto& pdf = demo_document();
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
    const auto xref = pdf.find("xref\n");
    ASSERT_NE(xref, std::string::npos);
    const auto startxref = pdf.find("startxref\n");
    EXPECT_EQ(std::stoul(pdf.substr(startxref + 10)), xref);
    std::size_t line = pdf.find('\n', pdf.find("65535 f \n")) + 1;
    for (int obj = 1; obj <= 5; ++obj) {
        const auto offset = std::stoul(pdf.substr(line, 10));
        EXPECT_EQ(pdf.substr(offset, std::to_string(obj).size() + 6), std::to_string(obj) + " 0 obj");
        if (obj == 1) {
            EXPECT_EQ(offset, 9u);
        }
        line += 20;
    }
    EXPECT_NE(pdf.find("<< /Length 56 >>"), std::string::npos);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");

    const auto kept = demo_kept_parts(ts);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first.id, "demo-mark");
    EXPECT_TRUE(kept[0].first.embedded);
    EXPECT_EQ(kept[0].second, demo_mark());
    EXPECT_EQ(kept[1].first.id, "demo-whiteboard");
    EXPECT_EQ(kept[1].second, demo_image());
    EXPECT_TRUE(demo_kept_parts({}).empty());
    auto renamed = ts[0];
    renamed.messages[1].attachments[0].name = "demo-whiteboard";
    EXPECT_TRUE(demo_kept_parts({renamed}).empty());
}

TEST(DemoMailboxTest, DiscardedConversations) {
    const auto ts = demo_threads(kNow);
    EXPECT_EQ(find(ts, "demo-spam").labels, (std::vector<std::string>{"SPAM", "UNREAD"}));
    EXPECT_EQ(find(ts, "demo-trash").labels, (std::vector<std::string>{"TRASH"}));
    const auto& split = find(ts, "demo-split");
    EXPECT_EQ(split.labels, (std::vector<std::string>{"TRASH"}));
    ASSERT_EQ(split.messages.size(), 2u);
    EXPECT_EQ(split.messages[0].id, "demo-split-deleted");
    EXPECT_EQ(split.messages[0].labels, (std::vector<std::string>{"TRASH"}));
    EXPECT_EQ(split.messages[1].id, "demo-split-kept");
    EXPECT_EQ(split.messages[1].labels, std::vector<std::string>{});
    EXPECT_EQ(split.messages[0].date, kNow - 604'800'000);
    EXPECT_EQ(split.messages[1].date, kNow - 518'400'000);
    EXPECT_EQ(find(ts, "demo-spam").messages[0].date, kNow - 345'600'000);
    EXPECT_EQ(find(ts, "demo-trash").messages[0].date, kNow - 432'000'000);
}

TEST(DemoMailboxTest, ReadingGroupInvitationAndNote) {
    const auto ts = demo_threads(kNow);
    const auto& group = find(ts, "demo-long");
    EXPECT_EQ(group.subject, "Reading group");
    EXPECT_EQ(group.labels, (std::vector<std::string>{"SENT"}));
    ASSERT_EQ(group.messages.size(), 120u);
    EXPECT_EQ(group.snippet, group.messages[7].body);
    for (int i = 0; i < 120; ++i) {
        const auto& m = group.messages[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.id, "demo-long-" + std::to_string(i));
        EXPECT_EQ(m.date, kNow - 777'600'000 - (119 - i) * 25'200'000LL);
        EXPECT_EQ(m.body, group.messages[static_cast<std::size_t>(i % 8)].body);
        if (i % 3 == 1) {
            EXPECT_EQ(m.email, kPrimaryAddress);
            EXPECT_EQ(m.labels, (std::vector<std::string>{"SENT"}));
        } else {
            EXPECT_EQ(m.to, kPrimaryAddress);
            EXPECT_EQ(m.labels, std::vector<std::string>{});
        }
    }
    EXPECT_FALSE(group.has_label("INBOX"));

    const auto& invite = find(ts, "demo-calendar");
    EXPECT_EQ(invite.subject, "Design review");
    EXPECT_EQ(invite.snippet, "Thursday at 10:30 in the studio.");
    EXPECT_EQ(invite.labels, (std::vector<std::string>{"INBOX", "IMPORTANT", "UNREAD"}));
    ASSERT_EQ(invite.messages.size(), 1u);
    EXPECT_EQ(invite.messages[0].id, "demo-calendar-message");
    EXPECT_EQ(invite.messages[0].date, kNow - 120'000);
    const auto& ics = invite.messages[0].attachments.at(0);
    EXPECT_EQ(ics.id, "demo-calendar-attachment");
    EXPECT_EQ(ics.name, "invite.ics");
    EXPECT_EQ(ics.content_type, "text/calendar");
    const auto text = *parvex_mime::base64::decode_url(*ics.inline_data);
    EXPECT_EQ(text, invitation_text());
    EXPECT_EQ(text.substr(0, 17), "BEGIN:VCALENDAR\r\n");
    EXPECT_EQ(text.substr(text.size() - 15), "END:VCALENDAR\r\n");
    for (const char* piece : {"\r\nMETHOD:REQUEST\r\n", "\r\nUID:demo-design-review@",
                              "\r\nDTSTART;TZID=Asia/Hong_Kong:20261029T103000\r\n",
                              "\r\nDTEND;TZID=Asia/Hong_Kong:20261029T110000\r\n",
                              ";PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:alex@parvex.example\r\n",
                              ";PARTSTAT=ACCEPTED:mailto:"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    // Fixed: the event does not move with `now`.
    EXPECT_EQ(invitation_text(), text);

    const auto& note = find(ts, "demo-note");
    EXPECT_EQ(note.subject, "Studio keys");
    EXPECT_EQ(note.snippet, "The spare set is in the top drawer.");
    EXPECT_EQ(note.labels, (std::vector<std::string>{"SENT"}));
    EXPECT_EQ(note.messages.at(0).id, "demo-note-message");
    EXPECT_EQ(note.messages.at(0).from, "Parvex Support");
    EXPECT_EQ(note.messages.at(0).date, kNow - 259'200'000);
}

TEST(DemoMailboxTest, SecondAccountArrivals) {
    struct Case {
        int n;
        std::vector<std::string> labels;
    };
    const Case cases[] = {{0, {"INBOX", "UNREAD", "IMPORTANT"}},
                          {1, {"INBOX", "UNREAD"}},
                          {2, {"INBOX", "UNREAD", "IMPORTANT"}}};
    for (const auto& c : cases) {
        const auto t = arrival(c.n, kNow - c.n);
        EXPECT_EQ(t.id, "demo-second-" + std::to_string(c.n));
        EXPECT_EQ(t.labels, c.labels);
        EXPECT_TRUE(t.body_hydrated.value_or(false));
        ASSERT_EQ(t.messages.size(), 1u);
        EXPECT_EQ(t.messages[0].id, "msg-second-" + std::to_string(c.n));
        EXPECT_EQ(t.messages[0].to, kSecondAddress);
        EXPECT_EQ(t.messages[0].date, kNow - c.n);
    }
    namespace text = parvex_model::unicode_text;
    const auto long_one = arrival(1, kNow);
    EXPECT_EQ(text::char_count(long_one.subject), 145u);
    EXPECT_EQ(text::char_count(long_one.messages[0].from), 70u);
    EXPECT_EQ(long_one.messages[0].email.size(), 61u);
    const auto japanese = arrival(2, kNow);
    EXPECT_EQ(text::char_count(japanese.subject), 14u);
    EXPECT_EQ(japanese.subject.size(), 41u);
}

TEST(DemoMailboxTest, SendIdentitiesInKeyOrder) {
    const auto v = nlohmann::json::parse(send_identities_json());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0]["email"], kPrimaryAddress);
    EXPECT_EQ(v[0]["name"], "");
    EXPECT_EQ(v[0]["isPrimary"], true);
    EXPECT_EQ(v[0]["isDefault"], true);
    EXPECT_EQ(v[1]["name"], "Parvex Support");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(v[i]["isPrimary"], false);
        EXPECT_EQ(v[i]["isDefault"], false);
    }
    EXPECT_EQ(send_identities_json().substr(0, 10), "[{\"email\":");
    EXPECT_NE(send_identities_json().find("\"isDefault\":true,\"isPrimary\":true,\"name\":\"\""),
              std::string::npos);
}

}  // namespace demo_demo_test
