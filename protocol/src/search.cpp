#include "parvex_protocol/search.hpp"

#include <nlohmann/json.hpp>

namespace parvex_protocol::snapshot {

json::Status read_json(const nlohmann::json& v, SearchState& out) {
    json::FieldReader r(v);
    r.required("query", out.query);
    r.required("status", out.status);
    r.required("ids", out.ids);
    r.optional("nextPageToken", out.next_page_token);
    r.optional("message", out.message);
    r.optional("userFacing", out.user_facing);
    return r.finish();
}

void write_json(json::Writer& w, const SearchState& s) {
    w.begin_object();
    json::field(w, "ids", s.ids);
    json::optional_field(w, "message", s.message);
    json::optional_field(w, "nextPageToken", s.next_page_token);
    json::field(w, "query", s.query);
    json::field(w, "status", s.status);
    json::optional_field(w, "userFacing", s.user_facing);
    w.end_object();
}

}  // namespace parvex_protocol::snapshot

namespace parvex_protocol::search {

namespace {

constexpr std::string_view kSearchSetKeys[] = {"accountId",   "query",           "unreadOnly",
                                               "starredOnly", "attachmentsOnly", "sequence"};
constexpr std::string_view kSearchSequenceKeys[] = {"accountId", "sequence"};
constexpr std::string_view kSearchQueryKeys[] = {"accountId", "query"};
constexpr std::string_view kSearchPeopleKeys[] = {"accountId", "query", "emails", "limit"};
constexpr std::string_view kSearchConversationsKeys[] = {"accountId", "query", "limit"};

// The request id the bridge puts in: 1 or more.
auto search_sequence_reader(std::optional<std::uint64_t>& out) {
    return [&out](const nlohmann::json* v) -> json::Status {
        out.reset();
        if (v == nullptr || v->is_null())
            return {};
        std::uint64_t n = 0;
        PARVEX_TRY_VOID(json::read_json(*v, n));
        if (n == 0)
            return parvex_base::Err{
                json::make_error(json::ErrorKind::InvalidValue, "sequence must be 1 or more")};
        out = n;
        return {};
    };
}

}  // namespace

json::Status read_json(const nlohmann::json& v, SearchSetParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSearchSetKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("query", out.query);
    r.optional("unreadOnly", out.unread_only);
    r.optional("starredOnly", out.starred_only);
    r.optional("attachmentsOnly", out.attachments_only);
    r.custom("sequence", search_sequence_reader(out.sequence));
    return r.finish();
}

void write_json(json::Writer& w, const SearchSetParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "query", p.query);
    json::optional_field(w, "unreadOnly", p.unread_only);
    json::optional_field(w, "starredOnly", p.starred_only);
    json::optional_field(w, "attachmentsOnly", p.attachments_only);
    json::optional_field(w, "sequence", p.sequence);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SearchSequenceParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSearchSequenceKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.custom("sequence", search_sequence_reader(out.sequence));
    return r.finish();
}

void write_json(json::Writer& w, const SearchSequenceParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "sequence", p.sequence);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SearchQueryParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSearchQueryKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("query", out.query);
    return r.finish();
}

void write_json(json::Writer& w, const SearchQueryParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "query", p.query);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SearchPeopleParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSearchPeopleKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.optional("query", out.query);
    r.optional("emails", out.emails);
    r.custom("limit", maybe_null_reader(out.limit));
    return r.finish();
}

void write_json(json::Writer& w, const SearchPeopleParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::optional_field(w, "query", p.query);
    json::optional_field(w, "emails", p.emails);
    maybe_null_field(w, "limit", p.limit);
    w.end_object();
}

json::Status read_json(const nlohmann::json& v, SearchConversationsParams& out) {
    PARVEX_TRY_VOID(strict_object(v, kSearchConversationsKeys));
    json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("query", out.query);
    r.optional("limit", out.limit);
    return r.finish();
}

void write_json(json::Writer& w, const SearchConversationsParams& p) {
    w.begin_object();
    json::field(w, "accountId", p.account_id);
    json::field(w, "query", p.query);
    json::optional_field(w, "limit", p.limit);
    w.end_object();
}

}  // namespace parvex_protocol::search
