#include <nlohmann/json.hpp>

#include "parvex_mime/calendar.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_mime::calendar {

namespace ut = parvex_model::unicode_text;

namespace {

struct AnswerTexts {
    const char* partstat;
    const char* subject_word;
    const char* verb;
};

AnswerTexts texts(InviteReply answer) {
    switch (answer) {
        case InviteReply::Accepted:
            return {"ACCEPTED", "Accepted", "accepted"};
        case InviteReply::Tentative:
            return {"TENTATIVE", "Tentative", "tentatively accepted"};
        case InviteReply::Declined:
            return {"DECLINED", "Declined", "declined"};
    }
    return {"DECLINED", "Declined", "declined"};
}

// Folds one content line so that no physical line passes 75 bytes; characters are never split.
std::string fold(std::string_view line) {
    std::string out;
    out.reserve(line.size() + line.size() / 70 * 3);
    std::size_t on_line = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t begin = i;
        ut::next_char(line, i);
        std::size_t len = i - begin;
        if (on_line + len > 75) {
            out += "\r\n ";
            on_line = 1;
        }
        out.append(line.substr(begin, len));
        on_line += len;
    }
    return out;
}

std::string stamp(std::int64_t now) {
    auto instant = zone::Zone::utc().at(now);
    zone::DateTime t = instant->local();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", t.date.year, t.date.month,
                  t.date.day, t.hour, t.minute, t.second);
    return buf;
}

}  // namespace

bool is_calendar_part(std::string_view file_name, std::optional<std::string_view> content_type) {
    if (content_type) {
        std::string type = ut::ascii_lowercase(ut::trim(*content_type));
        for (std::string_view calendar : {"text/calendar", "application/ics"}) {
            if (type == calendar ||
                (type.size() > calendar.size() && type.compare(0, calendar.size(), calendar) == 0 &&
                 type[calendar.size()] == ';'))
                return true;
        }
    }
    std::string name = ut::ascii_lowercase(file_name);
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".ics") == 0;
}

std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ',':
                out += "\\,";
                break;
            case ';':
                out += "\\;";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    out += "\\n";
                    ++i;
                } else {
                    out.push_back(c);
                }
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

MimeResult<ReplyDraft> build_reply_draft(const Invite& invite, std::string_view account_address,
                                         InviteReply answer, std::string_view draft_id,
                                         std::int64_t now) {
    const Guest* me = nullptr;
    const std::string account_lower = ut::ascii_lowercase(account_address);
    for (const auto& g : invite.attendees) {
        if (ut::ascii_lowercase(g.email) == account_lower) {
            me = &g;
            break;
        }
    }
    if (!me || invite.method == Method::Cancel ||
        invite.status == std::optional<std::string>("CANCELLED") || !address(account_address) ||
        !address(invite.organizer.email) || now < zone::kMinMillis || now > zone::kMaxMillis)
        return parvex_base::Err{MimeError::InviteUnanswerable};

    const AnswerTexts t = texts(answer);
    const std::string lines[] = {
        "BEGIN:VCALENDAR",
        "PRODID:-//Parvex//EN",
        "VERSION:2.0",
        "METHOD:REPLY",
        "BEGIN:VEVENT",
        "UID:" + escape_text(invite.uid),
        "SEQUENCE:" + std::to_string(invite.sequence),
        "DTSTAMP:" + stamp(now),
        invite.dtstart_line,
        invite.organizer_line,
        "SUMMARY:" + escape_text(invite.summary),
        std::string("ATTENDEE;PARTSTAT=") + t.partstat + ":mailto:" + std::string(account_address),
        "END:VEVENT",
        "END:VCALENDAR",
    };
    ReplyDraft reply;
    for (const auto& line : lines) {
        reply.ics += fold(line);
        reply.ics += "\r\n";
    }

    std::string summary = invite.summary;
    for (char& c : summary) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    auto& d = reply.draft;
    d.id = std::string(draft_id);
    d.to = invite.organizer.email;
    d.subject = std::string(t.subject_word) + ": " + summary;
    const std::string name =
        me->name && !me->name->empty() ? *me->name : std::string(account_address);
    d.body = name + " has " + t.verb + " this invitation.";
    d.updated_at = now;
    nlohmann::json cr = nlohmann::json::object();
    cr["sequence"] = invite.sequence;
    cr["status"] = t.partstat;
    cr["uid"] = invite.uid;
    d.calendar_reply = parvex_model::draft::KeptJson(cr);
    return reply;
}

}  // namespace parvex_mime::calendar
