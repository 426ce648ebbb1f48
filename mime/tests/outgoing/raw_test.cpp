#include "parvex_mime/raw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "parvex_mime/base64.hpp"

namespace parvex_mime::raw {
namespace {

using parvex_model::draft::Draft;
using parvex_model::draft::DraftFormat;

BuildContext fixed() {
    BuildContext c;
    c.now_seconds = 1'704'447'000;  // Fri, 5 Jan 2024 09:30:00 UTC
    c.generated_message_id = "gen-1@" + std::string(kMessageIdDomain);
    c.boundary_seed = "seed";
    return c;
}

Draft draft() {
    Draft d;
    d.id = "d1";
    d.to = "Ann Lee <ann@example.com>";
    d.subject = "Hello";
    d.body = "Hi Ann,\nsee you.";
    return d;
}

MimeResult<std::string> send(const Draft& d, const std::vector<RawAttachment>& files = {},
                             std::optional<std::string_view> id = "m-1@parvex.invalid") {
    return build(d, "me@example.com", id, "tok-1", files, false, fixed());
}

MimeResult<std::string> upload(const Draft& d, const std::vector<RawAttachment>& files = {}) {
    return build(d, "me@example.com", std::nullopt, std::nullopt, files, true, fixed());
}

std::string header_block(const std::string& message) {
    return message.substr(0, message.find("\r\n\r\n") + 2);
}

TEST(RawBuildTest, SimpleSendIsExact) {
    Draft d = draft();
    d.cc = "b@example.com, \"Lee, C.\" <c@example.com>";
    d.reply_to = "  <orig@example.com>  ";
    auto message = send(d);
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(*message,
              "From: <me@example.com>\r\n"
              "Subject: Hello\r\n"
              "To: Ann Lee <ann@example.com>\r\n"
              "Cc: <b@example.com>, \"Lee, C.\" <c@example.com>\r\n"
              "Message-ID: <m-1@parvex.invalid>\r\n"
              "X-Submission-Token: tok-1\r\n"
              "In-Reply-To: <orig@example.com>\r\n"
              "References: <orig@example.com>\r\n"
              "Date: Fri, 5 Jan 2024 09:30:00 +0000\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "\r\n"
              "Hi Ann,\r\nsee you.");
}

TEST(RawBuildTest, FailuresInTheirOrder) {
    struct Case {
        const char* what;
        Draft d;
        bool for_draft;
        std::optional<MimeError> error;
    };
    auto with = [](auto change) {
        Draft d = draft();
        change(d);
        return d;
    };
    const std::vector<Case> cases = {
        {"blank recipients, send", with([](Draft& d) { d.to = " "; }), false,
         MimeError::InvalidRecipients},
        {"blank recipients, upload", with([](Draft& d) { d.to = " "; }), true, std::nullopt},
        {"line break in To, send", with([](Draft& d) { d.to = "a@x.com\r\nBcc: e@x.com"; }), false,
         MimeError::InvalidRecipients},
        {"line break in To, upload", with([](Draft& d) { d.to = "a@x.com\r\nBcc: e@x.com"; }), true,
         MimeError::HeaderLineBreak},
        {"line break in subject", with([](Draft& d) { d.subject = "Hi\nBcc: e@x.com"; }), false,
         MimeError::HeaderLineBreak},
        {"line break in subject, upload", with([](Draft& d) { d.subject = "Hi\r"; }), true,
         MimeError::HeaderLineBreak},
        {"line break in blank From", with([](Draft& d) { d.from = "\n"; }), false,
         MimeError::HeaderLineBreak},
        {"line break in reply-to", with([](Draft& d) { d.reply_to = "<a@b>\r\nX: y"; }), false,
         MimeError::HeaderLineBreak},
        {"tab in subject", with([](Draft& d) { d.subject = "a\tb"; }), false,
         MimeError::InvalidHeaders},
        {"NUL in subject", with([](Draft& d) { d.subject = std::string("a\0b", 3); }), false,
         MimeError::InvalidHeaders},
        {"DEL in From", with([](Draft& d) { d.from = "me\x7F@example.com"; }), false,
         MimeError::InvalidHeaders},
        {"C1 control in To name", with([](Draft& d) { d.to = "A\xC2\x85 <a@x.com>"; }), false,
         MimeError::InvalidHeaders},
        {"tab between recipients", with([](Draft& d) { d.to = "a@x.com,\tb@x.com"; }), false,
         std::nullopt},
        {"tab inside a quoted name", with([](Draft& d) { d.to = "\"A\tB\" <a@x.com>"; }), false,
         MimeError::InvalidHeaders},
        {"From unreadable", with([](Draft& d) { d.from = "not an address"; }), false,
         MimeError::InvalidHeaders},
        {"invalid Cc, upload", with([](Draft& d) { d.cc = "a@x.com,,"; }), true,
         MimeError::InvalidRecipients},
        {"invalid Bcc, send", with([](Draft& d) { d.bcc = "nobody"; }), false,
         MimeError::InvalidRecipients},
    };
    for (const auto& c : cases) {
        auto r = build(c.d, "me@example.com", std::nullopt, std::nullopt, {}, c.for_draft, fixed());
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(r.ok()) << c.what;
        }
    }
    // A blank account address with no From of the draft cannot make a From.
    auto no_from = build(draft(), " ", std::nullopt, std::nullopt, {}, false, fixed());
    ASSERT_FALSE(no_from.ok());
    EXPECT_EQ(no_from.error(), MimeError::InvalidHeaders);
    // Outside texts beyond the draft are checked too.
    auto token = build(draft(), "me@example.com", std::nullopt, "t\r\nX: y", {}, false, fixed());
    EXPECT_EQ(token.error(), MimeError::HeaderLineBreak);
    auto id = build(draft(), "me@example.com", "a\x01@b", std::nullopt, {}, false, fixed());
    EXPECT_EQ(id.error(), MimeError::InvalidHeaders);
    // A header line past 998 bytes cannot be written.
    auto long_token =
        build(draft(), "me@example.com", std::nullopt, std::string(1000, 't'), {}, false, fixed());
    EXPECT_EQ(long_token.error(), MimeError::InvalidHeaders);
    auto fits =
        build(draft(), "me@example.com", std::nullopt, std::string(900, 't'), {}, false, fixed());
    EXPECT_TRUE(fits.ok());
}

TEST(RawBuildTest, AttachmentHeadersFromOutsideAreRefusedOrParsed) {
    struct Case {
        std::string name;
        std::string type;
        std::optional<MimeError> error;
        std::string written_type;
    };
    const std::vector<Case> cases = {
        {"a.txt", "text/plain\r\nX-Evil: 1", MimeError::HeaderLineBreak, ""},
        {"a\r\n.txt", "text/plain", MimeError::HeaderLineBreak, ""},
        {"a\x01.txt", "text/plain", MimeError::InvalidHeaders, ""},
        {"a.txt", "text/plain\t", MimeError::InvalidHeaders, ""},
        {"a.ics", "Text/Calendar; METHOD=REPLY; charset=\"utf-8\"", std::nullopt,
         "text/calendar; method=REPLY; charset=utf-8"},
        {"a.bin", "  application/pdf ; name=\"x y.pdf\" ;", std::nullopt,
         "application/pdf; name=\"x y.pdf\""},
        {"a.bin", "not a type", std::nullopt, "application/octet-stream"},
        {"a.bin", "text/html; x=\"unclosed", std::nullopt, "application/octet-stream"},
        {"a.bin", "image/png; <script>", std::nullopt, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        auto r = send(draft(), {RawAttachment{c.name, c.type, "data"}});
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.type;
            EXPECT_EQ(r.error(), *c.error) << c.name << " " << c.type;
            continue;
        }
        ASSERT_TRUE(r.ok());
        EXPECT_NE(
            r->find("\r\nContent-Type: " + c.written_type + "\r\nContent-Disposition: attachment;"),
            std::string::npos)
            << *r;
    }
}

std::size_t longest_line(std::string_view text) {
    std::size_t longest = 0;
    for (std::size_t at = 0, next; at < text.size(); at = next + 2) {
        next = text.find("\r\n", at);
        if (next == std::string_view::npos)
            next = text.size();
        longest = std::max(longest, next - at);
    }
    return longest;
}

TEST(RawBuildTest, PartHeadersKeepTheLineLimit) {
    // A content type with long parameters made a 1,240-byte line in the attachment's headers.
    const std::string params = "; a=" + std::string(400, 'a') + "; b=\"" + std::string(400, 'b') +
                               " c\"; d=" + std::string(400, 'd');
    auto folded = send(draft(), {RawAttachment{"x.bin", "application/x-thing" + params, "data"}});
    ASSERT_TRUE(folded.ok()) << folded.error();
    EXPECT_LE(longest_line(*folded), 998u);
    // Unfolded, the header is the canonical type.
    const std::size_t start = folded->find("Content-Type: application/x-thing");
    ASSERT_NE(start, std::string::npos);
    std::string header = folded->substr(start, folded->find("\r\nContent-Disposition", start) - start);
    for (std::size_t at; (at = header.find("\r\n")) != std::string::npos;)
        header.erase(at, 2);
    EXPECT_EQ(header, "Content-Type: " + *canonical_content_type("application/x-thing" + params));

    // One parameter too long for any line is refused, as a top-level header would be.
    auto refused = send(draft(), {RawAttachment{"x.bin", "text/plain; a=" + std::string(1200, 'a'),
                                                "data"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), MimeError::InvalidHeaders);
    auto upload_refused = upload(
        draft(), {RawAttachment{"x.bin", "text/plain; a=" + std::string(1200, 'a'), "data"}});
    EXPECT_FALSE(upload_refused.ok());

    // A long file name is written in pieces that fit.
    auto named = send(draft(), {RawAttachment{std::string(1500, 'n') + ".txt", "text/plain", "x"}});
    ASSERT_TRUE(named.ok());
    EXPECT_LE(longest_line(*named), 998u);
}

TEST(RawBuildTest, HeaderTextsThatAreNotUtf8AreRefused) {
    // A subject with byte 0xFF became an encoded word that declared UTF-8 but carried 0xFF, the
    // ids were copied raw, and j\xff@example.com was sent to a different address (with U+FFFD).
    struct Case {
        const char* what;
        std::function<void(Draft&)> change;
        std::optional<std::string> message_id;
        std::optional<std::string> token;
        std::vector<std::pair<std::string, std::string>> files;  // name, content type
    };
    const std::vector<Case> cases = {
        {"subject", [](Draft& d) { d.subject = "price \xFF"; }, {}, {}, {}},
        {"address", [](Draft& d) { d.to = "j\xff@example.com"; }, {}, {}, {}},
        {"display name", [](Draft& d) { d.to = "J\xC3 <j@example.com>"; }, {}, {}, {}},
        {"cc", [](Draft& d) { d.cc = "c\xE2\x82@example.com"; }, {}, {}, {}},
        {"bcc", [](Draft& d) { d.bcc = "b@ex\xFF" "ample.com"; }, {}, {}, {}},
        {"from", [](Draft& d) { d.from = "Me\xF0 <me@example.com>"; }, {}, {}, {}},
        {"reply-to", [](Draft& d) { d.reply_to = "<a\xFF@b.example>"; }, {}, {}, {}},
        {"surrogate", [](Draft& d) { d.subject = "\xED\xA0\x80"; }, {}, {}, {}},
        {"message id", [](Draft&) {}, "m\xFF@x", {}, {}},
        {"token", [](Draft&) {}, {}, "t\xFF", {}},
        {"file name", [](Draft&) {}, {}, {}, {{"a\xFF.txt", "text/plain"}}},
        {"content type", [](Draft&) {}, {}, {}, {{"a.txt", "text/plain; x=\"\xFF\""}}},
    };
    for (bool for_draft : {false, true}) {
        for (const auto& c : cases) {
            Draft d = draft();
            c.change(d);
            std::vector<RawAttachment> files;
            for (const auto& [name, type] : c.files)
                files.push_back(RawAttachment{name, type, "data"});
            std::optional<std::string_view> id;
            if (c.message_id)
                id = *c.message_id;
            std::optional<std::string_view> token;
            if (c.token)
                token = *c.token;
            auto r = build(d, "me@example.com", id, token, files, for_draft, fixed());
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), MimeError::InvalidHeaders) << c.what;
        }
    }
    // Well-formed UTF-8 anywhere is still written.
    Draft d = draft();
    d.subject = "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xF0\x9F\x98\x80";
    d.to = "J\xC3\xB6rg <j\xC3\xB6rg@example.com>";
    auto ok = send(d, {RawAttachment{"\xC3\xA4.txt", "text/plain", "x"}});
    EXPECT_TRUE(ok.ok());
}

TEST(RawBuildTest, HeaderValues) {
    Draft d = draft();
    d.subject = "  ";
    auto sent = send(d);
    EXPECT_NE(header_block(*sent).find("\r\nSubject: (No subject)\r\n"), std::string::npos);
    d.subject = "";
    auto uploaded = upload(d);
    EXPECT_NE(header_block(*uploaded).find("\r\nSubject:\r\n"), std::string::npos);

    d = draft();
    d.from = "\"Me, Myself\" <me@example.com>, other@example.com";
    EXPECT_EQ(send(d)->rfind("From: \"Me, Myself\" <me@example.com>\r\n", 0), 0u);
    d.from = "  ";
    EXPECT_EQ(send(d)->rfind("From: <me@example.com>\r\n", 0), 0u);

    EXPECT_EQ(header_block(*send(draft(), {}, "<id@x>")), header_block(*send(draft(), {}, "id@x")));
    const std::string generated = header_block(*upload(draft()));
    EXPECT_NE(generated.find("\r\nMessage-ID: <gen-1@parvex.invalid>\r\nDate: "),
              std::string::npos);
    EXPECT_EQ(generated.find("X-Submission-Token"), std::string::npos);

    d = draft();
    d.reply_to = " ";
    EXPECT_EQ(send(d)->find("In-Reply-To"), std::string::npos);
    EXPECT_EQ(send(d)->find("References"), std::string::npos);

    d = draft();
    d.to = "\"a,b\"@example.com, J\u00F6rg <j\u00F6rg@example.com>";
    d.bcc = "hidden@example.com";
    auto r = upload(d);
    EXPECT_NE(
        r->find("To: <\"a,b\"@example.com>, =?UTF-8?B?SsO2cmc=?= <j\u00F6rg@example.com>\r\n"),
        std::string::npos)
        << *r;
    EXPECT_NE(r->find("\r\nBcc: <hidden@example.com>\r\n"), std::string::npos);
}

TEST(RawBuildTest, GeneratedMessageIdsNeverNameTheHost) {
    const std::string a = new_message_id();
    const std::string b = new_message_id();
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}@"
                      "parvex\\.invalid")))
        << a;
    auto message = build(draft(), "me@example.com", std::nullopt, std::nullopt, {}, true);
    ASSERT_TRUE(message.ok());
    std::smatch m;
    const std::string headers = header_block(*message);
    ASSERT_TRUE(std::regex_search(headers, m, std::regex("Message-ID: <[^@>]+@([^>]+)>")));
    EXPECT_EQ(m[1].str(), kMessageIdDomain);
}

TEST(RawBuildTest, LongAndNonAsciiHeadersAreEncodedAndFolded) {
    Draft d = draft();
    d.subject = "Gr\u00FC\u00DFe aus K\u00F6ln " + std::string(60, 'x');
    auto r = send(d);
    ASSERT_TRUE(r.ok());
    const std::string headers = header_block(*r);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(headers, m, std::regex("Subject: ((?:[^\\r]|\\r\\n )*)\\r\\n")));
    std::string decoded;
    const std::string folded = m[1].str();
    std::regex word("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]+)\\?=");
    for (auto it = std::sregex_iterator(folded.begin(), folded.end(), word);
         it != std::sregex_iterator(); ++it) {
        decoded += base64::decode((*it)[1].str()).value_or("?");
    }
    EXPECT_EQ(decoded, d.subject);
    for (std::size_t at = 0, next; (next = headers.find("\r\n", at)) != std::string::npos;
         at = next + 2) {
        EXPECT_LE(next - at, 78u) << headers.substr(at, next - at);
    }

    d.subject = std::string(30, 'a') + " " + std::string(30, 'b') + " " + std::string(30, 'c');
    EXPECT_NE(send(d)->find("Subject: " + std::string(30, 'a') + " " + std::string(30, 'b') +
                            "\r\n " + std::string(30, 'c') + "\r\n"),
              std::string::npos);
}

TEST(RawBuildTest, WireAddress) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a.b+c@example.com", "a.b+c@example.com"},
        {"a,b@example.com", "\"a,b\"@example.com"},
        {".a@example.com", "\".a\"@example.com"},
        {"a..b@example.com", "\"a..b\"@example.com"},
        {"a\"b\\c@x.com", "\"a\\\"b\\\\c\"@x.com"},
        {"j\u00F6rg@example.com", "j\u00F6rg@example.com"},
        {"a\u3000b@x.com", "\"a\u3000b\"@x.com"},
        {"x@y@example.com", "\"x@y\"@example.com"},
        {"noat", "noat"},
        {"@example.com", "\"\"@example.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire_address(c.in), c.out) << c.in;

    auto none = address_list("  ");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
    auto list = address_list("Ann <\"a,b\"@x.com>");
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(**list, (AddressList{{"Ann", "\"a,b\"@x.com"}}));
    EXPECT_EQ(address_list("a@x.com,").error(), MimeError::InvalidRecipients);
}

TEST(RawBuildTest, MimeStructure) {
    Draft d = draft();
    d.format = DraftFormat::Html;
    d.html = "<p>Hi <b>Ann</b> \u2014 caf\u00E9</p>";
    const std::string pdf("%PDF\0\x01\xff", 7);
    auto r = send(d, {RawAttachment{"r\u00E9sum\u00E9.pdf", "application/pdf", pdf},
                      RawAttachment{"notes.txt", "text/plain", "line one\r\nline two"}});
    ASSERT_TRUE(r.ok());
    const std::string& m = *r;
    const std::string mixed = "=_parvex_0_seed";
    const std::string alt = "=_parvex_1_seed";
    EXPECT_NE(m.find("\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + mixed +
                     "\"\r\n\r\n--" + mixed +
                     "\r\nContent-Type: multipart/alternative; boundary=\"" + alt + "\"\r\n"),
              std::string::npos)
        << m;
    const std::vector<std::string> order = {
        "--" + alt +
            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
            "quoted-printable\r\n\r\n"
            "Hi Ann =E2=80=94 caf=C3=A9\r\n",
        "--" + alt +
            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: "
            "quoted-printable\r\n\r\n"
            "<div>Hi <strong>Ann</strong> =E2=80=94 caf=C3=A9</div>\r\n",
        "--" + alt + "--\r\n",
        "--" + mixed +
            "\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;"
            " filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            base64::encode(pdf) + "\r\n",
        "--" + mixed +
            "\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
            "filename=\"notes.txt\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\nline one\r\nline two\r\n",
        "--" + mixed + "--\r\n",
    };
    std::size_t at = 0;
    for (const auto& piece : order) {
        std::size_t found = m.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n---\n" << m;
        at = found + piece.size();
    }
    EXPECT_EQ(at, m.size());

    // Plain text and attachments: mixed without an alternative.
    auto plain = send(draft(), {RawAttachment{"a", "text/plain", "x"}});
    EXPECT_EQ(plain->find("multipart/alternative"), std::string::npos);
    EXPECT_NE(plain->find("multipart/mixed"), std::string::npos);
}

TEST(RawBuildTest, QuotedPrintableKeepsLinesShortAndLosesNothing) {
    Draft d = draft();
    d.body = std::string(200, 'a') + " \u00E9=end \n" + std::string(100, '=');
    auto r = send(d);
    ASSERT_TRUE(r.ok());
    const std::string body = r->substr(r->find("\r\n\r\n") + 4);
    std::string decoded;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t next = body.find("\r\n", at);
        if (next == std::string::npos)
            next = body.size();
        std::string line = body.substr(at, next - at);
        EXPECT_LE(line.size(), 76u);
        bool soft = !line.empty() && line.back() == '=';
        if (soft)
            line.pop_back();
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '=') {
                decoded += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += line[i];
            }
        }
        if (!soft && next < body.size())
            decoded += "\r\n";
        at = next + 2;
    }
    EXPECT_EQ(decoded, std::string(200, 'a') + " \u00E9=end \r\n" + std::string(100, '='));
}

TEST(RawBuildTest, SizeLimitIsInclusive) {
    // A 7-bit attachment grows the message byte for byte.
    auto make = [](std::size_t size) {
        const std::string line = std::string(98, 'x') + "\r\n";
        std::string data;
        data.reserve(size + line.size());
        while (data.size() < size)
            data += line;
        data.resize(size);
        if (!data.empty() && data.back() == '\r')
            data.back() = 'x';
        return send(draft(), {RawAttachment{"big.txt", "text/plain", data}});
    };
    auto probe = make(1000);
    ASSERT_TRUE(probe.ok());
    const std::size_t overhead = probe->size() - 1000;
    auto exact = make(kMaxMessageBytes - overhead);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->size(), kMaxMessageBytes);
    auto over = make(kMaxMessageBytes - overhead + 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), MimeError::MessageTooLarge);
}

TEST(RawBuildTest, CanonicalContentTypes) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"text/plain", "text/plain"},
        {"IMAGE/PNG", "image/png"},
        {"text/calendar; method=REPLY; charset=utf-8",
         "text/calendar; method=REPLY; charset=utf-8"},
        {"a/b; n=\"q\\\"d\"", "a/b; n=\"q\\\"d\""},
        {"a/b; n=\"caf\u00E9\"", "a/b"},
        {"", std::nullopt},
        {"text", std::nullopt},
        {"text/", std::nullopt},
        {"text/plain extra", std::nullopt},
        {"text/plain; =x", std::nullopt},
        {"text/plain; n", std::nullopt},
        {"te xt/plain", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical_content_type(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace parvex_mime::raw
