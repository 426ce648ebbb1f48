// Reading Gmail's resources into records: from bytes with a SAX pass (no generic value is
// built, duplicate keys are detected), or from a generic JSON value.
#include <nlohmann/json.hpp>

#include "parvex_mime/gmail.hpp"

namespace parvex_mime::gmail {
namespace {

using json = nlohmann::json;

enum class Kind : std::uint8_t {
    DraftAnswer,
    Thread,
    Message,
    Part,
    Body,
    Header,
    Messages,  // array of Message
    LabelIds,  // array of string
    Headers,   // array of Header
    Parts,     // array of Part
    Skip,      // an unknown key's object or array
};

// Key indexes per record, used for the "seen" bitmask and dispatch.
enum Key : int {
    kNone = -1,
    // thread
    kThreadId = 0,
    kThreadSnippet,
    kThreadHistory,
    kThreadMessages,
    // message
    kMsgId = 0,
    kMsgThreadId,
    kMsgLabels,
    kMsgSnippet,
    kMsgHistory,
    kMsgDate,
    kMsgPayload,
    kMsgSize,
    // part
    kPartId = 0,
    kPartMime,
    kPartFilename,
    kPartHeaders,
    kPartBody,
    kPartParts,
    // body
    kBodyAttachment = 0,
    kBodySize,
    kBodyData,
    // header
    kHeaderName = 0,
    kHeaderValue,
    // draft answer
    kDraftMessage = 0,
};

int key_index(Kind kind, std::string_view k) {
    switch (kind) {
        case Kind::Thread:
            if (k == "id")
                return kThreadId;
            if (k == "snippet")
                return kThreadSnippet;
            if (k == "historyId")
                return kThreadHistory;
            if (k == "messages")
                return kThreadMessages;
            return kNone;
        case Kind::Message:
            if (k == "id")
                return kMsgId;
            if (k == "threadId")
                return kMsgThreadId;
            if (k == "labelIds")
                return kMsgLabels;
            if (k == "snippet")
                return kMsgSnippet;
            if (k == "historyId")
                return kMsgHistory;
            if (k == "internalDate")
                return kMsgDate;
            if (k == "payload")
                return kMsgPayload;
            if (k == "sizeEstimate")
                return kMsgSize;
            return kNone;
        case Kind::Part:
            if (k == "partId")
                return kPartId;
            if (k == "mimeType")
                return kPartMime;
            if (k == "filename")
                return kPartFilename;
            if (k == "headers")
                return kPartHeaders;
            if (k == "body")
                return kPartBody;
            if (k == "parts")
                return kPartParts;
            return kNone;
        case Kind::Body:
            if (k == "attachmentId")
                return kBodyAttachment;
            if (k == "size")
                return kBodySize;
            if (k == "data")
                return kBodyData;
            return kNone;
        case Kind::Header:
            if (k == "name")
                return kHeaderName;
            if (k == "value")
                return kHeaderValue;
            return kNone;
        case Kind::DraftAnswer:
            return k == "message" ? kDraftMessage : kNone;
        default:
            return kNone;
    }
}

struct Frame {
    Kind kind;
    void* target;
    unsigned seen = 0;
    int key = kNone;
    bool skip_value = false;  // the current key is unknown: skip its value
    std::size_t skip_depth = 0;
};

class Reader : public nlohmann::json_sax<json> {
  public:
    Reader(Kind root, void* target) : root_kind_(root), root_target_(target) {}

    std::string error;

    bool null() override { return scalar(Value::Null, {}, 0); }
    bool boolean(bool) override { return scalar(Value::Other, {}, 0); }
    bool number_integer(number_integer_t) override { return scalar(Value::Other, {}, 0); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Value::Unsigned, {}, v); }
    bool number_float(number_float_t, const string_t&) override {
        return scalar(Value::Other, {}, 0);
    }
    bool string(string_t& s) override { return scalar(Value::String, s, 0); }
    bool binary(binary_t&) override { return scalar(Value::Other, {}, 0); }

    bool start_object(std::size_t) override {
        if (!enter())
            return false;
        if (frames_.empty()) {
            if (started_)
                return fail("trailing value");
            started_ = true;
            frames_.push_back({root_kind_, root_target_});
            return true;
        }
        Frame& f = frames_.back();
        if (f.kind == Kind::Skip) {
            ++f.skip_depth;
            return true;
        }
        if (f.skip_value)
            return push_skip();
        switch (f.kind) {
            case Kind::Messages: {
                auto* v = static_cast<std::vector<GmailMessage>*>(f.target);
                v->emplace_back();
                frames_.push_back({Kind::Message, &v->back()});
                return true;
            }
            case Kind::Headers: {
                auto* v = static_cast<std::vector<Header>*>(f.target);
                v->emplace_back();
                frames_.push_back({Kind::Header, &v->back()});
                return true;
            }
            case Kind::Parts: {
                auto* v = static_cast<std::vector<MessagePart>*>(f.target);
                v->emplace_back();
                frames_.push_back({Kind::Part, &v->back()});
                return true;
            }
            case Kind::Message:
                if (f.key == kMsgPayload) {
                    auto* m = static_cast<GmailMessage*>(f.target);
                    m->payload.emplace();
                    frames_.push_back({Kind::Part, &*m->payload});
                    return true;
                }
                break;
            case Kind::Part:
                if (f.key == kPartBody) {
                    auto* p = static_cast<MessagePart*>(f.target);
                    p->body.emplace();
                    frames_.push_back({Kind::Body, &*p->body});
                    return true;
                }
                break;
            case Kind::DraftAnswer:
                if (f.key == kDraftMessage) {
                    auto* m = static_cast<std::optional<GmailMessage>*>(f.target);
                    m->emplace();
                    frames_.push_back({Kind::Message, &**m});
                    return true;
                }
                break;
            default:
                break;
        }
        return fail("unexpected object");
    }

    bool key(string_t& k) override {
        Frame& f = frames_.back();
        if (f.kind == Kind::Skip)
            return true;
        int index = key_index(f.kind, k);
        f.key = index;
        f.skip_value = index == kNone;
        if (index != kNone) {
            unsigned bit = 1u << index;
            if ((f.seen & bit) != 0)
                return fail("duplicate key " + k);
            f.seen |= bit;
        }
        return true;
    }

    bool end_object() override {
        --depth_;
        Frame f = frames_.back();
        if (f.kind == Kind::Skip) {
            if (--frames_.back().skip_depth == 0) {
                frames_.pop_back();
                after_value();
            }
            return true;
        }
        frames_.pop_back();
        switch (f.kind) {
            case Kind::Thread:
                if ((f.seen & (1u << kThreadId)) == 0)
                    return fail("missing id");
                break;
            case Kind::Message:
                if ((f.seen & (1u << kMsgId)) == 0)
                    return fail("missing id");
                break;
            case Kind::Header:
                if ((f.seen & 3u) != 3u)
                    return fail("missing header name or value");
                break;
            default:
                break;
        }
        after_value();
        return true;
    }

    bool start_array(std::size_t) override {
        if (!enter())
            return false;
        if (frames_.empty())
            return fail("not an object");
        Frame& f = frames_.back();
        if (f.kind == Kind::Skip) {
            ++f.skip_depth;
            return true;
        }
        if (f.skip_value)
            return push_skip();
        if (f.kind == Kind::Thread && f.key == kThreadMessages) {
            frames_.push_back({Kind::Messages, &static_cast<GmailThread*>(f.target)->messages});
            return true;
        }
        if (f.kind == Kind::Message && f.key == kMsgLabels) {
            frames_.push_back({Kind::LabelIds, &static_cast<GmailMessage*>(f.target)->label_ids});
            return true;
        }
        if (f.kind == Kind::Part && f.key == kPartHeaders) {
            frames_.push_back({Kind::Headers, &static_cast<MessagePart*>(f.target)->headers});
            return true;
        }
        if (f.kind == Kind::Part && f.key == kPartParts) {
            frames_.push_back({Kind::Parts, &static_cast<MessagePart*>(f.target)->parts});
            return true;
        }
        return fail("unexpected array");
    }

    bool end_array() override {
        --depth_;
        Frame& f = frames_.back();
        if (f.kind == Kind::Skip) {
            if (--f.skip_depth == 0) {
                frames_.pop_back();
                after_value();
            }
            return true;
        }
        frames_.pop_back();
        after_value();
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        if (error.empty())
            error = ex.what();
        return false;
    }

    bool complete() const { return started_ && frames_.empty() && error.empty(); }

  private:
    enum class Value { Null, String, Unsigned, Other };

    bool fail(std::string why) {
        if (error.empty())
            error = std::move(why);
        return false;
    }

    bool enter() {
        if (++depth_ > kMaxJsonDepth)
            return fail("nesting too deep");
        return true;
    }

    bool push_skip() {
        Frame skip{Kind::Skip, nullptr};
        skip.skip_depth = 1;
        frames_.push_back(skip);
        return true;
    }

    void after_value() {
        if (!frames_.empty()) {
            frames_.back().skip_value = false;
            frames_.back().key = kNone;
        }
    }

    bool scalar(Value kind, const std::string& s, std::uint64_t u) {
        if (frames_.empty())
            return fail("not an object");
        Frame& f = frames_.back();
        if (f.kind == Kind::Skip)
            return true;
        if (f.skip_value) {
            after_value();
            return true;
        }
        bool ok = assign(f, kind, s, u);
        after_value();
        return ok || fail("wrong type");
    }

    static bool set_text(std::optional<std::string>& field, Value kind, const std::string& s) {
        if (kind == Value::Null) {
            field.reset();
            return true;
        }
        if (kind != Value::String)
            return false;
        field = s;
        return true;
    }

    static bool set_required(std::string& field, Value kind, const std::string& s) {
        if (kind != Value::String)
            return false;
        field = s;
        return true;
    }

    static bool assign(Frame& f, Value kind, const std::string& s, std::uint64_t u) {
        switch (f.kind) {
            case Kind::Thread: {
                auto* t = static_cast<GmailThread*>(f.target);
                switch (f.key) {
                    case kThreadId:
                        return set_required(t->id, kind, s);
                    case kThreadSnippet:
                        return set_text(t->snippet, kind, s);
                    case kThreadHistory:
                        return set_text(t->history_id, kind, s);
                    default:
                        return false;  // messages: null or a scalar fails
                }
            }
            case Kind::Message: {
                auto* m = static_cast<GmailMessage*>(f.target);
                switch (f.key) {
                    case kMsgId:
                        return set_required(m->id, kind, s);
                    case kMsgThreadId:
                        return set_text(m->thread_id, kind, s);
                    case kMsgSnippet:
                        return set_text(m->snippet, kind, s);
                    case kMsgHistory:
                        return set_text(m->history_id, kind, s);
                    case kMsgDate:
                        return set_text(m->internal_date, kind, s);
                    case kMsgPayload:
                        if (kind != Value::Null)
                            return false;
                        m->payload.reset();
                        return true;
                    case kMsgSize:
                        if (kind == Value::Null) {
                            m->size_estimate.reset();
                            return true;
                        }
                        if (kind != Value::Unsigned)
                            return false;
                        m->size_estimate = u;
                        return true;
                    default:
                        return false;
                }
            }
            case Kind::Part: {
                auto* p = static_cast<MessagePart*>(f.target);
                switch (f.key) {
                    case kPartId:
                        return set_text(p->part_id, kind, s);
                    case kPartMime:
                        return set_text(p->mime_type, kind, s);
                    case kPartFilename:
                        return set_text(p->filename, kind, s);
                    case kPartBody:
                        if (kind != Value::Null)
                            return false;
                        p->body.reset();
                        return true;
                    default:
                        return false;
                }
            }
            case Kind::Body: {
                auto* b = static_cast<PartBody*>(f.target);
                switch (f.key) {
                    case kBodyAttachment:
                        return set_text(b->attachment_id, kind, s);
                    case kBodyData:
                        return set_text(b->data, kind, s);
                    case kBodySize:
                        if (kind != Value::Unsigned)
                            return false;
                        b->size = u;
                        return true;
                    default:
                        return false;
                }
            }
            case Kind::Header: {
                auto* h = static_cast<Header*>(f.target);
                if (f.key == kHeaderName)
                    return set_required(h->name, kind, s);
                if (f.key == kHeaderValue)
                    return set_required(h->value, kind, s);
                return false;
            }
            case Kind::LabelIds: {
                if (kind != Value::String)
                    return false;
                static_cast<std::vector<std::string>*>(f.target)->push_back(s);
                return true;
            }
            case Kind::DraftAnswer: {
                if (f.key == kDraftMessage && kind == Value::Null) {
                    static_cast<std::optional<GmailMessage>*>(f.target)->reset();
                    return true;
                }
                return false;
            }
            default:
                return false;  // scalars inside arrays of records
        }
    }

    Kind root_kind_;
    void* root_target_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    bool started_ = false;
};

template <typename T>
parvex_base::Result<T, ReadError> read_bytes(std::string_view bytes, Kind kind) {
    T out{};
    Reader reader(kind, &out);
    bool ok =
        json::sax_parse(bytes.begin(), bytes.end(), &reader, json::input_format_t::json, true);
    if (!ok || !reader.complete()) {
        return parvex_base::Err{ReadError{reader.error.empty() ? "unreadable" : reader.error}};
    }
    return out;
}

// ---- From a generic value ----

struct ValueReader {
    std::string error;
    std::size_t depth = 0;

    bool fail(std::string why) {
        if (error.empty())
            error = std::move(why);
        return false;
    }

    bool text(const json& obj, const char* key, std::optional<std::string>& out) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null())
            return true;
        if (!it->is_string())
            return fail(std::string("wrong type for ") + key);
        out = it->get<std::string>();
        return true;
    }

    bool required(const json& obj, const char* key, std::string& out) {
        auto it = obj.find(key);
        if (it == obj.end())
            return fail(std::string("missing ") + key);
        if (!it->is_string())
            return fail(std::string("wrong type for ") + key);
        out = it->get<std::string>();
        return true;
    }

    template <typename T, typename F>
    bool list(const json& obj, const char* key, std::vector<T>& out, F each) {
        auto it = obj.find(key);
        if (it == obj.end())
            return true;
        if (!it->is_array())
            return fail(std::string("wrong type for ") + key);
        out.reserve(it->size());
        for (const auto& v : *it) {
            out.emplace_back();
            if (!each(v, out.back()))
                return false;
        }
        return true;
    }

    bool header(const json& v, Header& h) {
        if (!v.is_object())
            return fail("header not an object");
        return required(v, "name", h.name) && required(v, "value", h.value);
    }

    bool body(const json& v, PartBody& b) {
        if (!v.is_object())
            return fail("body not an object");
        if (!text(v, "attachmentId", b.attachment_id) || !text(v, "data", b.data))
            return false;
        if (auto it = v.find("size"); it != v.end()) {
            if (!it->is_number_unsigned())
                return fail("wrong type for size");
            b.size = it->get<std::uint64_t>();
        }
        return true;
    }

    bool part(const json& v, MessagePart& p) {
        if (!v.is_object())
            return fail("part not an object");
        if (++depth > kMaxJsonDepth / 2)
            return fail("nesting too deep");
        bool ok =
            text(v, "partId", p.part_id) && text(v, "mimeType", p.mime_type) &&
            text(v, "filename", p.filename) &&
            list(v, "headers", p.headers, [&](const json& e, Header& h) { return header(e, h); });
        if (ok) {
            if (auto it = v.find("body"); it != v.end() && !it->is_null()) {
                p.body.emplace();
                ok = body(*it, *p.body);
            }
        }
        ok = ok &&
             list(v, "parts", p.parts, [&](const json& e, MessagePart& c) { return part(e, c); });
        --depth;
        return ok;
    }

    bool message(const json& v, GmailMessage& m) {
        if (!v.is_object())
            return fail("message not an object");
        if (!required(v, "id", m.id) || !text(v, "threadId", m.thread_id) ||
            !text(v, "snippet", m.snippet) || !text(v, "historyId", m.history_id) ||
            !text(v, "internalDate", m.internal_date)) {
            return false;
        }
        if (!list(v, "labelIds", m.label_ids, [&](const json& e, std::string& s) {
                if (!e.is_string())
                    return fail("label id not a string");
                s = e.get<std::string>();
                return true;
            })) {
            return false;
        }
        if (auto it = v.find("payload"); it != v.end() && !it->is_null()) {
            m.payload.emplace();
            if (!part(*it, *m.payload))
                return false;
        }
        if (auto it = v.find("sizeEstimate"); it != v.end() && !it->is_null()) {
            if (!it->is_number_unsigned())
                return fail("wrong type for sizeEstimate");
            m.size_estimate = it->get<std::uint64_t>();
        }
        return true;
    }

    bool thread(const json& v, GmailThread& t) {
        if (!v.is_object())
            return fail("thread not an object");
        return required(v, "id", t.id) && text(v, "snippet", t.snippet) &&
               text(v, "historyId", t.history_id) &&
               list(v, "messages", t.messages,
                    [&](const json& e, GmailMessage& m) { return message(e, m); });
    }
};

}  // namespace

parvex_base::Result<GmailThread, ReadError> read_thread(std::string_view bytes) {
    return read_bytes<GmailThread>(bytes, Kind::Thread);
}

parvex_base::Result<GmailMessage, ReadError> read_message(std::string_view bytes) {
    return read_bytes<GmailMessage>(bytes, Kind::Message);
}

parvex_base::Result<std::optional<GmailMessage>, ReadError> read_draft_message(
    std::string_view bytes) {
    return read_bytes<std::optional<GmailMessage>>(bytes, Kind::DraftAnswer);
}

parvex_base::Result<GmailThread, ReadError> thread_from_json(const nlohmann::json& value) {
    ValueReader r;
    GmailThread t;
    if (!r.thread(value, t))
        return parvex_base::Err{ReadError{r.error}};
    return t;
}

parvex_base::Result<GmailMessage, ReadError> message_from_json(const nlohmann::json& value) {
    ValueReader r;
    GmailMessage m;
    if (!r.message(value, m))
        return parvex_base::Err{ReadError{r.error}};
    return m;
}

parvex_base::Result<std::vector<GmailMessage>, ReadError> messages_from_json(
    const nlohmann::json& value) {
    if (!value.is_array())
        return parvex_base::Err{ReadError{"messages not an array"}};
    ValueReader r;
    std::vector<GmailMessage> out;
    out.reserve(value.size());
    for (const auto& v : value) {
        out.emplace_back();
        if (!r.message(v, out.back()))
            return parvex_base::Err{ReadError{r.error}};
    }
    return out;
}

}  // namespace parvex_mime::gmail
