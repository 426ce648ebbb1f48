// Strict reading and ordered writing of JSON records.
//
// nlohmann::json is the JSON value. A record describes its reader once, as a list of fields on a
// FieldReader, which accepts both the object form (keys in any order, unknown keys skipped) and the
// array-of-values form (values in declaration order). A record describes its writer once against
// the Writer interface, which either builds a JSON value (object keys sorted by name) or writes
// compact text directly (keys in declaration order).
//
// Reading rules: a required field must be present and not null; an optional field reads a missing
// key and null alike as absent; wrong JSON types, fractions or out-of-range integers and unknown
// enumeration texts are refused; the first missing required key in declaration order is named;
// an enumeration value is also accepted as {"wire-text": null}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/result.hpp"

namespace parvex_base::json {

enum class ErrorKind : std::uint8_t {
    Syntax,              // the text is not JSON
    TrailingCharacters,  // something other than white space follows the value
    InvalidType,         // a value of the wrong JSON type (null for a required field included)
    InvalidValue,        // right type, unacceptable value (fraction, out of range, failed check)
    MissingField,
    DuplicateField,
    UnknownVariant,  // an enumeration text that is not one of the wire names
    InvalidLength,   // an array form with more values than the record has fields
    TooDeep,         // arrays and objects nested deeper than kMaxDepth
};

struct Error {
    ErrorKind kind = ErrorKind::InvalidValue;
    std::string
        path;  // where in the value, e.g. "messages[2].attachments[0].size"; empty at the top
    std::string message;

    // "path: message", or the message alone at the top level.
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

using Status = Result<void, Error>;
template <typename T>
using JsonResult = Result<T, Error>;

Error make_error(ErrorKind kind, std::string message);
// The error with `segment` put in front of its path ("key" or "[3]").
Error at(Error e, std::string_view segment);

// ---------------------------------------------------------------------------------------------
// Parsing text.

enum class Duplicates : std::uint8_t {
    Refuse,    // a key that occurs twice in one object fails with DuplicateField
    LastWins,  // the object keeps the last occurrence
};

// How deeply arrays and objects may nest in any JSON value read here (a scalar is depth 0, `[]`
// is 1). nlohmann::json copies, compares and writes values recursively, one stack frame per
// level, so a value from outside must never be deep enough to exhaust a thread's stack.
inline constexpr std::size_t kMaxDepth = 256;

// Parses one JSON value; only white space may follow it. Nesting deeper than kMaxDepth is
// refused (TooDeep) whatever `duplicates` says.
JsonResult<nlohmann::json> parse(std::string_view text, Duplicates duplicates);

// Whether arrays and objects in `v` nest deeper than `levels`. Walks without recursion, so it is
// safe on a value of any depth.
bool nested_deeper_than(const nlohmann::json& v, std::size_t levels);

// ---------------------------------------------------------------------------------------------
// Reading values. Each reader refuses a value of the wrong JSON type; the record's own readers
// are found by argument-dependent lookup as `Status read_json(const nlohmann::json&, T&)`.

Status read_json(const nlohmann::json& v, std::string& out);
Status read_json(const nlohmann::json& v, bool& out);
Status read_json(const nlohmann::json& v, std::int64_t& out);
Status read_json(const nlohmann::json& v, std::uint64_t& out);
Status read_json(const nlohmann::json& v, std::int32_t& out);
Status read_json(const nlohmann::json& v, std::uint32_t& out);
Status read_json(const nlohmann::json& v, std::uint8_t& out);
// Any value, copied; a value nested deeper than kMaxDepth is refused (TooDeep) before copying.
Status read_json(const nlohmann::json& v, nlohmann::json& out);

bool is_null(const nlohmann::json& v) noexcept;

// Calls `each(element, index)` for every element of an array; refuses any other value.
namespace detail {
using ElementFn = Status (*)(void* ctx, const nlohmann::json& element, std::size_t index);
Status for_each_element(const nlohmann::json& v, void* ctx, ElementFn fn);
Status read_enum_index(const nlohmann::json& v, std::span<const std::string_view> names,
                       std::size_t& index);
}  // namespace detail

template <typename T>
Status read_json(const nlohmann::json& v, std::vector<T>& out);

// An enumeration from its wire texts (a JSON string, or an object {"text": null}); `names` lists
// the texts in the order of the enumeration's values 0, 1, 2, ...
template <typename E>
Status read_enum(const nlohmann::json& v, E& out, std::span<const std::string_view> names) {
    std::size_t index = 0;
    auto st = detail::read_enum_index(v, names, index);
    if (!st.ok())
        return st;
    out = static_cast<E>(index);
    return {};
}

// Reads a whole value as T.
template <typename T>
JsonResult<T> read(const nlohmann::json& v) {
    T out{};
    auto st = read_json(v, out);
    if (!st.ok())
        return Err{std::move(st).error()};
    return out;
}

namespace detail {
using ParsedFn = Status (*)(void* ctx, const nlohmann::json& value);
Status parse_then(std::string_view text, Duplicates duplicates, void* ctx, ParsedFn fn);
}  // namespace detail

// Parses text and reads it as T.
template <typename T>
JsonResult<T> read_text(std::string_view text, Duplicates duplicates) {
    T out{};
    auto st = detail::parse_then(text, duplicates, &out, [](void* c, const nlohmann::json& v) {
        return read_json(v, *static_cast<T*>(c));
    });
    if (!st.ok())
        return Err{std::move(st).error()};
    return out;
}

// ---------------------------------------------------------------------------------------------
// Listing a record's fields: the keys its reader declares, in order, with each field's rule and
// the JSON shape of its value. The list is taken from the reader itself (it is run once on an
// empty object), so that documentation made from it cannot drift from what is read.

enum class FieldRule : std::uint8_t {
    Required,   // present and not null
    Optional,   // missing and null alike mean none
    Defaulted,  // missing keeps the default; null is refused
    Custom,     // a rule of the field's own
};

struct Shape;
using ShapeFn = Shape (*)();

struct ListedField {
    std::string key;
    FieldRule rule = FieldRule::Required;
    ShapeFn shape = nullptr;  // none for a field with a rule of its own
};

// What the values of a C++ type look like in JSON.
struct Shape {
    enum class Kind : std::uint8_t {
        Any,
        String,
        Integer,
        Number,
        Boolean,
        Array,
        Record,
        Enumeration,
        OneOf,  // one of several shapes (a variant)
    };
    Kind kind = Kind::Any;
    ShapeFn element = nullptr;                         // Array: its elements
    std::vector<ShapeFn> (*alternatives)() = nullptr;  // OneOf
    const char* type_name = nullptr;                   // Record, Enumeration: typeid(T).name()
    std::vector<ListedField> (*fields)() = nullptr;    // Record: its fields
    std::vector<std::string> (*names)() = nullptr;     // Enumeration: its wire texts
};

class Writer;

namespace detail {
std::vector<ListedField> list_fields_with(Status (*read)(const nlohmann::json& empty));
std::vector<ListedField> list_written_with(void (*write)(Writer& w));
std::vector<std::string> enumeration_names_with(Status (*read)(const nlohmann::json& probe));

template <typename T>
struct ListedVector : std::false_type {};
template <typename T, typename A>
struct ListedVector<std::vector<T, A>> : std::true_type {
    using Element = T;
};
template <typename T>
struct ListedVariant : std::false_type {};
template <typename... T>
struct ListedVariant<std::variant<T...>> : std::true_type {};
template <typename... T>
std::vector<ShapeFn> listed_alternatives(std::variant<T...>*);
// Whether T has a reader of its own (found as the records' readers are).
template <typename T>
concept ListedReadable = requires(const nlohmann::json& v, T& out) {
    read_json(v, out);
};
// Whether T has a writer of its own.
template <typename T>
concept ListedWritable = requires(Writer& w, const T& value) {
    write_json(w, value);
};
template <typename T>
struct ListedOptional : std::false_type {};
template <typename T>
struct ListedOptional<std::optional<T>> : std::true_type {
    using Value = T;
};
}  // namespace detail

// The fields T's reader declares on the object it reads, in declaration order; none when it
// reads no object field by field.
template <typename T>
std::vector<ListedField> list_fields() {
    return detail::list_fields_with([](const nlohmann::json& empty) -> Status {
        T out{};
        return read_json(empty, out);
    });
}

// The fields T's writer writes for a default value, for a record the engine writes but never
// reads: the keys its field helpers name (present or not) and the other keys it writes.
template <typename T>
std::vector<ListedField> list_written_fields() {
    return detail::list_written_with([](Writer& w) {
        const T value{};
        write_json(w, value);
    });
}

template <typename T>
Shape shape_of() {
    Shape s;
    if constexpr (detail::ListedOptional<T>::value) {
        return shape_of<typename detail::ListedOptional<T>::Value>();
    } else if constexpr (std::is_same_v<T, bool>) {
        s.kind = Shape::Kind::Boolean;
    } else if constexpr (std::is_integral_v<T>) {
        s.kind = Shape::Kind::Integer;
    } else if constexpr (std::is_floating_point_v<T>) {
        s.kind = Shape::Kind::Number;
    } else if constexpr (std::is_same_v<T, std::string>) {
        s.kind = Shape::Kind::String;
    } else if constexpr (std::is_enum_v<T> && detail::ListedReadable<T>) {
        s.kind = Shape::Kind::Enumeration;
        s.type_name = typeid(T).name();
        s.names = [] {
            return detail::enumeration_names_with([](const nlohmann::json& probe) -> Status {
                T out{};
                return read_json(probe, out);
            });
        };
    } else if constexpr (detail::ListedVariant<T>::value) {
        s.kind = Shape::Kind::OneOf;
        s.alternatives = [] { return detail::listed_alternatives(static_cast<T*>(nullptr)); };
    } else if constexpr (detail::ListedVector<T>::value) {
        s.kind = Shape::Kind::Array;
        s.element = &shape_of<typename detail::ListedVector<T>::Element>;
    } else if constexpr (std::is_class_v<T> && std::is_default_constructible_v<T> &&
                         !std::is_same_v<T, nlohmann::json>) {
        if constexpr (detail::ListedReadable<T>) {
            s.kind = Shape::Kind::Record;
            s.type_name = typeid(T).name();
            s.fields = &list_fields<T>;
        } else if constexpr (detail::ListedWritable<T>) {
            s.kind = Shape::Kind::Record;
            s.type_name = typeid(T).name();
            s.fields = &list_written_fields<T>;
        }
    }
    return s;
}

template <typename... T>
std::vector<ShapeFn> detail::listed_alternatives(std::variant<T...>*) {
    return {&shape_of<T>...};
}

// ---------------------------------------------------------------------------------------------
// Reading a record: declare its fields in declaration order, then call finish().
//
//   FieldReader r(v);
//   r.required("id", out.id);
//   r.optional("cc", out.cc);        // std::optional: missing or null is absent
//   r.defaulted("attachments", out.attachments);  // missing keeps the default; null refused
//   return r.finish();
//
// The first wrong value (in declaration order) is reported; otherwise the first missing required
// key; an array form with more values than fields is refused in finish().
class FieldReader {
  public:
    explicit FieldReader(const nlohmann::json& v);

    template <typename T>
    FieldReader& required(std::string_view key, T& out) {
        if (listing_ != nullptr) [[unlikely]]
            list(key, FieldRule::Required, &shape_of<T>);
        const nlohmann::json* v = next(key);
        if (!failed_) {
            if (v == nullptr || is_null(*v))
                missing(key, v != nullptr);
            else
                note(key, read_json(*v, out));
        }
        return *this;
    }

    template <typename T>
    FieldReader& optional(std::string_view key, std::optional<T>& out) {
        if (listing_ != nullptr) [[unlikely]]
            list(key, FieldRule::Optional, &shape_of<T>);
        const nlohmann::json* v = next(key);
        if (!failed_ && v != nullptr && !is_null(*v)) {
            T value{};
            auto st = read_json(*v, value);
            if (st.ok())
                out = std::move(value);
            else
                note(key, std::move(st));
        }
        return *this;
    }

    template <typename T>
    FieldReader& defaulted(std::string_view key, T& out) {
        if (listing_ != nullptr) [[unlikely]]
            list(key, FieldRule::Defaulted, &shape_of<T>);
        const nlohmann::json* v = next(key);
        if (!failed_ && v != nullptr)
            note(key, read_json(*v, out));
        return *this;
    }

    // A field with its own rule: `fn(const nlohmann::json* value)` gets nullptr for a missing key
    // (null is passed as the null value) and returns a Status.
    template <typename F>
    FieldReader& custom(std::string_view key, F&& fn) {
        if (listing_ != nullptr) [[unlikely]]
            list(key, FieldRule::Custom, nullptr);
        const nlohmann::json* v = next(key);
        if (!failed_)
            note(key, std::forward<F>(fn)(v));
        return *this;
    }

    // Skips a position of the array form without reading it (a field this reader does not keep).
    FieldReader& skip(std::string_view key);

    Status finish();

  private:
    const nlohmann::json* next(std::string_view key);
    void missing(std::string_view key, bool was_null);
    void note(std::string_view key, Status st);
    void list(std::string_view key, FieldRule rule, ShapeFn shape);

    const nlohmann::json& v_;
    std::vector<ListedField>* listing_ = nullptr;  // set while the reader's fields are listed
    bool is_array_ = false;
    bool failed_ = false;  // the value is neither an object nor an array
    std::size_t position_ = 0;
    std::optional<Error> first_error_;
    std::optional<Error> first_missing_;
};

// ---------------------------------------------------------------------------------------------
// Writing. Records write themselves once against Writer, found by argument-dependent lookup as
// `void write_json(Writer&, const T&)`.

class Writer {
  public:
    virtual ~Writer() = default;
    virtual void begin_object() = 0;
    virtual void end_object() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void key(std::string_view k) = 0;
    virtual void null() = 0;
    virtual void boolean(bool b) = 0;
    virtual void integer(std::int64_t i) = 0;
    virtual void unsigned_integer(std::uint64_t u) = 0;
    virtual void string(std::string_view s) = 0;
    virtual void value(const nlohmann::json& v) = 0;  // an existing JSON value, as it stands

    // The field helpers name each field before writing it: a writer that lists a record's fields
    // takes the rule and shape from here; every other writer ignores it.
    void note_field(std::string_view key, FieldRule rule, ShapeFn shape) {
        if (listing_) [[unlikely]]
            noted(key, rule, shape);
    }

  protected:
    virtual void noted(std::string_view, FieldRule, ShapeFn) {}
    bool listing_ = false;
};

// Builds a nlohmann::json value (object keys sorted by name).
class ValueWriter final : public Writer {
  public:
    ValueWriter();
    ~ValueWriter() override;
    ValueWriter(const ValueWriter&) = delete;
    ValueWriter& operator=(const ValueWriter&) = delete;

    void begin_object() override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void key(std::string_view k) override;
    void null() override;
    void boolean(bool b) override;
    void integer(std::int64_t i) override;
    void unsigned_integer(std::uint64_t u) override;
    void string(std::string_view s) override;
    void value(const nlohmann::json& v) override;

    // The finished value; the writer is empty afterwards.
    nlohmann::json take();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes compact JSON text in the order the calls come. Invalid UTF-8 in strings is written as
// U+FFFD so that the text is always valid JSON.
class TextWriter final : public Writer {
  public:
    TextWriter() = default;
    explicit TextWriter(std::size_t reserve) { out_.reserve(reserve); }
    // Writes into `buffer` (cleared first), reusing its capacity.
    explicit TextWriter(std::string&& buffer) : out_(std::move(buffer)) { out_.clear(); }

    void begin_object() override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void key(std::string_view k) override;
    void null() override;
    void boolean(bool b) override;
    void integer(std::int64_t i) override;
    void unsigned_integer(std::uint64_t u) override;
    void string(std::string_view s) override;
    void value(const nlohmann::json& v) override;

    std::string take() { return std::move(out_); }
    const std::string& text() const { return out_; }

  private:
    void separate();
    std::string out_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool after_key_ = false;
};

inline void write_json(Writer& w, std::string_view s) {
    w.string(s);
}
inline void write_json(Writer& w, const std::string& s) {
    w.string(s);
}
inline void write_json(Writer& w, const char* s) {
    w.string(s);
}
inline void write_json(Writer& w, bool b) {
    w.boolean(b);
}
inline void write_json(Writer& w, std::int64_t i) {
    w.integer(i);
}
inline void write_json(Writer& w, std::int32_t i) {
    w.integer(i);
}
inline void write_json(Writer& w, std::uint64_t u) {
    w.unsigned_integer(u);
}
inline void write_json(Writer& w, std::uint32_t u) {
    w.unsigned_integer(u);
}
inline void write_json(Writer& w, std::uint8_t u) {
    w.unsigned_integer(u);
}
inline void write_json(Writer& w, const nlohmann::json& v) {
    w.value(v);
}

// Compact text of a JSON value (object keys sorted by name). Unlike nlohmann's dump() with its
// defaults, invalid UTF-8 in strings is written as U+FFFD instead of throwing, and a value built
// in code deeper than kMaxDepth is written without recursion (same text) instead of overflowing
// the stack.
std::string dump(const nlohmann::json& v);

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not well formed: the text
// writer's own test, for code that must count what the writer will keep.
std::size_t utf8_length(std::string_view s, std::size_t i) noexcept;

template <typename T>
void write_json(Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const auto& e : list)
        write_json(w, e);
    w.end_array();
}

// Field helpers for record writers.
template <typename T>
void field(Writer& w, std::string_view key, const T& v) {
    w.note_field(key, FieldRule::Required, &shape_of<T>);
    w.key(key);
    write_json(w, v);
}

// Writes the key only when the value is present.
template <typename T>
void optional_field(Writer& w, std::string_view key, const std::optional<T>& v) {
    w.note_field(key, FieldRule::Defaulted, &shape_of<T>);
    if (v) {
        w.key(key);
        write_json(w, *v);
    }
}

namespace detail {
// Names an object through a template argument, so that a use of the (here incomplete) JSON value
// is checked where the template is instantiated and nlohmann/json.hpp is included; clang checks
// a call that does not depend on the template's arguments where the template is defined.
template <typename, typename W>
W& when_instantiated(W& w) {
    return w;
}
}  // namespace detail

template <typename T, typename J = nlohmann::json>
J to_value(const T& record) {
    ValueWriter w;
    write_json(w, record);
    return detail::when_instantiated<T>(w).take();
}

namespace detail {
// A per-thread buffer that keeps its capacity between texts, so that writing a large record
// does not grow a fresh buffer step by step every time.
std::string take_scratch();
void return_scratch(std::string&& buffer);
}  // namespace detail

template <typename T>
std::string to_text(const T& record) {
    TextWriter w(detail::take_scratch());
    write_json(w, record);
    std::string out = w.text();  // exact size
    detail::return_scratch(w.take());
    return out;
}

// ---------------------------------------------------------------------------------------------

template <typename T>
Status read_json(const nlohmann::json& v, std::vector<T>& out) {
    struct Ctx {
        std::vector<T>* out;
    } ctx{&out};
    out.clear();
    return detail::for_each_element(
        v, &ctx, [](void* c, const nlohmann::json& element, std::size_t) -> Status {
            auto* list = static_cast<Ctx*>(c)->out;
            T value{};
            auto st = read_json(element, value);
            if (st.ok())
                list->push_back(std::move(value));
            return st;
        });
}

}  // namespace parvex_base::json
