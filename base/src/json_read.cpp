#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"

#include <charconv>
#include <limits>

namespace parvex_base::json {

using nlohmann::json;

std::string Error::to_string() const {
    if (path.empty())
        return message;
    return path + ": " + message;
}

Error make_error(ErrorKind kind, std::string message) {
    return Error{kind, {}, std::move(message)};
}

Error at(Error e, std::string_view segment) {
    std::string p(segment);
    if (!e.path.empty()) {
        if (e.path.front() != '[')
            p += '.';
        p += e.path;
    }
    e.path = std::move(p);
    return e;
}

namespace {

// Describes a value the way the error messages name it.
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case json::value_t::string: {
            std::string s = "string ";
            s += v.dump(-1, ' ', false, json::error_handler_t::replace);
            return s;
        }
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string too_deep_message() {
    return "nested more than " + std::to_string(kMaxDepth) + " levels deep";
}

Error invalid_type(const json& v, std::string_view expected) {
    std::string m = "invalid type: " + describe(v) + ", expected ";
    m += expected;
    return make_error(ErrorKind::InvalidType, std::move(m));
}

Error invalid_value(const json& v, std::string_view expected) {
    std::string m = "invalid value: " + describe(v) + ", expected ";
    m += expected;
    return make_error(ErrorKind::InvalidValue, std::move(m));
}

// Reads any JSON integer into [lo, hi]; fractions and other types are refused.
template <typename T>
Status read_integer(const json& v, T& out, std::string_view expected) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return Err{invalid_value(v, expected)};
        out = static_cast<T>(u);
        return {};
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return Err{invalid_value(v, expected)};
        } else {
            if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
                return Err{invalid_value(v, expected)};
        }
        out = static_cast<T>(i);
        return {};
    }
    return Err{invalid_type(v, expected)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// Builds the parsed value from the parser's events without recursion, refusing nesting past
// kMaxDepth and, when asked, a key repeated within one object. The object's own ordered map
// tells whether a key is new as it is inserted, so the check costs nothing beyond building the
// object. Returning false stops the parser.
class BoundedValueBuilder {
  public:
    BoundedValueBuilder(json& root, Duplicates duplicates)
        : root_(root), refuse_duplicates_(duplicates == Duplicates::Refuse) {}

    bool null() { return place(json(nullptr)); }
    bool boolean(bool b) { return place(json(b)); }
    bool number_integer(json::number_integer_t i) { return place(json(i)); }
    bool number_unsigned(json::number_unsigned_t u) { return place(json(u)); }
    bool number_float(json::number_float_t f, const std::string&) { return place(json(f)); }
    // The parser clears its token buffer before the next token, so the text can be taken over.
    bool string(std::string& s) { return place(json(std::move(s))); }
    bool binary(json::binary_t& b) { return place(json::binary(std::move(b))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool key(std::string& k) {
        auto& members = stack_.back()->get_ref<json::object_t&>();
        auto [it, inserted] = members.try_emplace(std::move(k));  // `k` stays when not inserted
        if (!inserted && refuse_duplicates_) {
            failure_ = make_error(ErrorKind::DuplicateField, "duplicate field `" + k + "`");
            return false;
        }
        member_ = &it->second;  // a repeated key allowed: the last value wins
        return true;
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        std::string what = e.what();
        if (what.find("; expected end of input") != std::string::npos)
            failure_ = make_error(ErrorKind::TrailingCharacters, "trailing characters");
        else
            failure_ = make_error(ErrorKind::Syntax, std::move(what));
        return false;
    }

    std::optional<Error>& failure() { return failure_; }

  private:
    // Puts a finished value where the parser is: the root, the pending member or the next
    // element. Returns where it went.
    json* put(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& top = *stack_.back();
        if (top.is_object()) {
            *member_ = std::move(v);
            return member_;
        }
        top.push_back(std::move(v));
        return &top.back();
    }
    bool place(json&& v) {
        put(std::move(v));
        return true;
    }
    bool open(json&& container) {
        if (stack_.size() >= kMaxDepth) {
            failure_ = make_error(ErrorKind::TooDeep, too_deep_message());
            return false;
        }
        stack_.push_back(put(std::move(container)));
        return true;
    }

    json& root_;
    bool refuse_duplicates_;
    std::vector<json*> stack_;  // the open arrays and objects, innermost last
    json* member_ = nullptr;    // the object member whose value comes next
    std::optional<Error> failure_;
};

}  // namespace

JsonResult<json> parse(std::string_view text, Duplicates duplicates) {
    json v;
    BoundedValueBuilder builder(v, duplicates);
    try {
        if (json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true,
                            false))
            return v;
    } catch (const json::exception& e) {
        return Err{make_error(ErrorKind::Syntax, e.what())};
    }
    if (auto& failure = builder.failure())
        return Err{std::move(*failure)};
    return Err{make_error(ErrorKind::Syntax, "the text is not JSON")};
}

bool nested_deeper_than(const json& v, std::size_t levels) {
    if (!v.is_structured())
        return false;
    if (levels == 0)
        return true;
    struct Open {
        const json* node;
        json::const_iterator next;
    };
    std::vector<Open> open;
    open.push_back({&v, v.cbegin()});
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.node->cend()) {
            open.pop_back();
            continue;
        }
        const json& child = *top.next;
        ++top.next;
        if (child.is_structured()) {
            if (open.size() >= levels)
                return true;
            open.push_back({&child, child.cbegin()});
        }
    }
    return false;
}

namespace detail {
Status parse_then(std::string_view text, Duplicates duplicates, void* ctx, ParsedFn fn) {
    auto parsed = parse(text, duplicates);
    if (!parsed.ok())
        return Err{std::move(parsed).error()};
    return fn(ctx, *parsed);
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------

bool is_null(const json& v) noexcept {
    return v.is_null();
}

Status read_json(const json& v, std::string& out) {
    if (!v.is_string())
        return Err{invalid_type(v, "a string")};
    out = v.get_ref<const std::string&>();
    return {};
}

Status read_json(const json& v, bool& out) {
    if (!v.is_boolean())
        return Err{invalid_type(v, "a boolean")};
    out = v.get<bool>();
    return {};
}

Status read_json(const json& v, std::int64_t& out) {
    return read_integer(v, out, "i64");
}
Status read_json(const json& v, std::uint64_t& out) {
    return read_integer(v, out, "u64");
}
Status read_json(const json& v, std::int32_t& out) {
    return read_integer(v, out, "i32");
}
Status read_json(const json& v, std::uint32_t& out) {
    return read_integer(v, out, "u32");
}
Status read_json(const json& v, std::uint8_t& out) {
    return read_integer(v, out, "u8");
}

Status read_json(const json& v, json& out) {
    if (nested_deeper_than(v, kMaxDepth))
        return Err{make_error(ErrorKind::TooDeep, too_deep_message())};
    out = v;
    return {};
}

namespace {

// The listing in progress on this thread: the empty object being read and the fields seen on it.
// Readers of the same object (a record that reads another record's fields from the same value)
// add theirs; readers of nested values do not.
struct ActiveListing {
    const json* root = nullptr;
    std::vector<ListedField>* fields = nullptr;
};
thread_local ActiveListing* t_active_listing = nullptr;
thread_local std::vector<std::string>* t_enumeration_names = nullptr;

}  // namespace

namespace detail {

Status for_each_element(const json& v, void* ctx, ElementFn fn) {
    if (!v.is_array())
        return Err{invalid_type(v, "a sequence")};
    std::size_t i = 0;
    for (const auto& e : v) {
        auto st = fn(ctx, e, i);
        if (!st.ok())
            return Err{at(std::move(st).error(), "[" + std::to_string(i) + "]")};
        ++i;
    }
    return {};
}

Status read_enum_index(const json& v, std::span<const std::string_view> names, std::size_t& index) {
    if (t_enumeration_names != nullptr && t_enumeration_names->empty()) [[unlikely]] {
        for (std::string_view name : names)
            t_enumeration_names->emplace_back(name);
    }
    const std::string* text = nullptr;
    if (v.is_string()) {
        text = &v.get_ref<const std::string&>();
    } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
        text = &v.begin().key();
    } else {
        return Err{invalid_type(v, "a string")};
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == *text) {
            index = i;
            return {};
        }
    }
    std::string m = "unknown variant `" + *text + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            m += ", ";
        m += '`';
        m += names[i];
        m += '`';
    }
    return Err{make_error(ErrorKind::UnknownVariant, std::move(m))};
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------

std::vector<ListedField> detail::list_fields_with(Status (*read)(const json& empty)) {
    const json empty = json::object();
    std::vector<ListedField> fields;
    ActiveListing listing{&empty, &fields};
    ActiveListing* outer = t_active_listing;
    t_active_listing = &listing;
    struct Restore {
        ActiveListing* outer;
        ~Restore() { t_active_listing = outer; }
    } restore{outer};
    (void)read(empty);
    return fields;
}

namespace {

// Lists the fields a record's writer writes: those its field helpers name, with their rule and
// shape, and any other key of the top object with the shape of the value written under it.
class ListingWriter final : public Writer {
  public:
    explicit ListingWriter(std::vector<ListedField>& fields) : fields_(fields) { listing_ = true; }

    void begin_object() override {
        seen(&shape_of<json>);
        ++depth_;
    }
    void end_object() override { --depth_; }
    void begin_array() override {
        seen(&shape_of<std::vector<json>>);
        ++depth_;
    }
    void end_array() override { --depth_; }
    void key(std::string_view k) override {
        if (depth_ != 1)
            return;
        if (described_ && *described_ == k) {
            described_.reset();
            return;
        }
        pending_ = std::string(k);
    }
    void null() override { seen(&shape_of<json>, FieldRule::Optional); }
    void boolean(bool) override { seen(&shape_of<bool>); }
    void integer(std::int64_t) override { seen(&shape_of<std::int64_t>); }
    void unsigned_integer(std::uint64_t) override { seen(&shape_of<std::uint64_t>); }
    void string(std::string_view) override { seen(&shape_of<std::string>); }
    void value(const json&) override { seen(&shape_of<json>); }

  protected:
    void noted(std::string_view key, FieldRule rule, ShapeFn shape) override {
        if (depth_ != 1)
            return;
        fields_.push_back(ListedField{std::string(key), rule, shape});
        described_ = std::string(key);
    }

  private:
    // A value written at the top object's level under a key no helper described.
    void seen(ShapeFn shape, FieldRule rule = FieldRule::Required) {
        if (depth_ != 1 || !pending_)
            return;
        fields_.push_back(ListedField{std::move(*pending_), rule, shape});
        pending_.reset();
    }

    std::vector<ListedField>& fields_;
    int depth_ = 0;
    std::optional<std::string> pending_;
    std::optional<std::string> described_;
};

}  // namespace

std::vector<ListedField> detail::list_written_with(void (*write)(Writer& w)) {
    std::vector<ListedField> fields;
    ListingWriter w(fields);
    write(w);
    return fields;
}

std::vector<std::string> detail::enumeration_names_with(Status (*read)(const json& probe)) {
    // A text no enumeration uses: the reader compares it with every wire text and refuses it.
    const json probe = "\x01";
    std::vector<std::string> names;
    std::vector<std::string>* outer = t_enumeration_names;
    t_enumeration_names = &names;
    struct Restore {
        std::vector<std::string>* outer;
        ~Restore() { t_enumeration_names = outer; }
    } restore{outer};
    (void)read(probe);
    return names;
}

FieldReader::FieldReader(const json& v) : v_(v) {
    if (t_active_listing != nullptr && t_active_listing->root == &v) [[unlikely]]
        listing_ = t_active_listing->fields;
    if (v.is_array()) {
        is_array_ = true;
    } else if (!v.is_object()) {
        failed_ = true;
        first_error_ = invalid_type(v, "an object");
    }
}

const json* FieldReader::next(std::string_view key) {
    if (failed_)
        return nullptr;
    if (is_array_) {
        std::size_t i = position_++;
        return i < v_.size() ? &v_[i] : nullptr;
    }
    auto it = v_.find(key);
    return it == v_.end() ? nullptr : &*it;
}

void FieldReader::list(std::string_view key, FieldRule rule, ShapeFn shape) {
    listing_->push_back(ListedField{std::string(key), rule, shape});
}

FieldReader& FieldReader::skip(std::string_view key) {
    next(key);
    return *this;
}

void FieldReader::missing(std::string_view key, bool was_null) {
    if (was_null) {
        if (!first_error_)
            first_error_ =
                at(make_error(ErrorKind::InvalidType, "invalid type: null, expected a value"), key);
        return;
    }
    if (!first_missing_)
        first_missing_ =
            make_error(ErrorKind::MissingField, "missing field `" + std::string(key) + "`");
}

void FieldReader::note(std::string_view key, Status st) {
    if (!st.ok() && !first_error_)
        first_error_ = at(std::move(st).error(), key);
}

Status FieldReader::finish() {
    // While listing, a reader goes on past the empty object's missing keys, so that the fields it
    // reads after checking its first ones are listed too.
    if (listing_ != nullptr) [[unlikely]]
        return {};
    if (first_error_)
        return Err{*first_error_};
    if (is_array_ && v_.size() > position_)
        return Err{make_error(ErrorKind::InvalidLength,
                              "invalid length " + std::to_string(v_.size()) + ", expected " +
                                  std::to_string(position_) + " elements")};
    if (first_missing_)
        return Err{*first_missing_};
    return {};
}

// ---------------------------------------------------------------------------------------------

struct ValueWriter::Impl {
    json root;
    std::vector<json*> stack;
    std::string key;

    json& place(json v) {
        if (stack.empty()) {
            root = std::move(v);
            return root;
        }
        json& top = *stack.back();
        if (top.is_object())
            return top[key] = std::move(v);
        top.push_back(std::move(v));
        return top.back();
    }
};

ValueWriter::ValueWriter() : impl_(std::make_unique<Impl>()) {}
ValueWriter::~ValueWriter() = default;

void ValueWriter::begin_object() {
    impl_->stack.push_back(&impl_->place(json::object()));
}
void ValueWriter::end_object() {
    impl_->stack.pop_back();
}
void ValueWriter::begin_array() {
    impl_->stack.push_back(&impl_->place(json::array()));
}
void ValueWriter::end_array() {
    impl_->stack.pop_back();
}
void ValueWriter::key(std::string_view k) {
    impl_->key.assign(k);
}
void ValueWriter::null() {
    impl_->place(nullptr);
}
void ValueWriter::boolean(bool b) {
    impl_->place(b);
}
void ValueWriter::integer(std::int64_t i) {
    impl_->place(i);
}
void ValueWriter::unsigned_integer(std::uint64_t u) {
    impl_->place(u);
}
void ValueWriter::string(std::string_view s) {
    impl_->place(std::string(s));
}
void ValueWriter::value(const json& v) {
    impl_->place(v);
}

json ValueWriter::take() {
    json out = std::move(impl_->root);
    impl_->root = json();
    impl_->stack.clear();
    return out;
}

// ---------------------------------------------------------------------------------------------

namespace {

void append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the pending run of bytes copied as they are
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t n = utf8_length(s, i);
            if (n != 0) {
                i += n;
                continue;
            }
        }
        out.append(s.data() + run, i - run);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += "\xEF\xBF\xBD";  // a byte that starts no well-formed sequence
                }
        }
        ++i;
        run = i;
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

}  // namespace

namespace detail {

namespace {
// Larger buffers are not kept, so one huge record does not pin its memory for the thread's life.
constexpr std::size_t kMaxScratch = 4u << 20;
thread_local std::string scratch;
}  // namespace

std::string take_scratch() {
    return std::move(scratch);
}

void return_scratch(std::string&& buffer) {
    if (buffer.capacity() <= kMaxScratch)
        scratch = std::move(buffer);
}

}  // namespace detail

void TextWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back())
            out_ += ',';
        first_.back() = false;
    }
}

void TextWriter::begin_object() {
    separate();
    out_ += '{';
    first_.push_back(true);
}
void TextWriter::end_object() {
    out_ += '}';
    first_.pop_back();
}
void TextWriter::begin_array() {
    separate();
    out_ += '[';
    first_.push_back(true);
}
void TextWriter::end_array() {
    out_ += ']';
    first_.pop_back();
}
void TextWriter::key(std::string_view k) {
    separate();
    append_escaped(out_, k);
    out_ += ':';
    after_key_ = true;
}
void TextWriter::null() {
    separate();
    out_ += "null";
}
void TextWriter::boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
}
void TextWriter::integer(std::int64_t i) {
    separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, r.ptr);
}
void TextWriter::unsigned_integer(std::uint64_t u) {
    separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    out_.append(buf, r.ptr);
}
void TextWriter::string(std::string_view s) {
    separate();
    append_escaped(out_, s);
}
void TextWriter::value(const json& v) {
    separate();
    out_ += dump(v);
}

namespace {

std::string dump_flat(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The same text as dump_flat, written with a stack of our own: only scalars and keys go through
// nlohmann's writer, which recurses once per level.
std::string dump_without_recursion(const json& v) {
    struct Open {
        const json* node;
        json::const_iterator next;
        bool first;
    };
    std::string out;
    std::vector<Open> open;
    auto enter = [&](const json& node) {
        if (!node.is_structured()) {
            out += dump_flat(node);
            return;
        }
        out += node.is_object() ? '{' : '[';
        open.push_back({&node, node.cbegin(), true});
    };
    enter(v);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.node->cend()) {
            out += top.node->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!top.first)
            out += ',';
        top.first = false;
        if (top.node->is_object()) {
            out += dump_flat(json(top.next.key()));
            out += ':';
        }
        const json& child = top.next.value();
        ++top.next;
        enter(child);  // may add to `open`: `top` is not used after this
    }
    return out;
}

}  // namespace

std::string dump(const json& v) {
    if (nested_deeper_than(v, kMaxDepth))
        return dump_without_recursion(v);
    return dump_flat(v);
}

std::size_t utf8_length(std::string_view s, std::size_t i) noexcept {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    if (b(i + 1) < lo || b(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF)
            return 0;
    return n;
}

}  // namespace parvex_base::json
