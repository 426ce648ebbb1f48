#include "parvex_base/json_read.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sample {

namespace json = parvex_base::json;

enum class Colour : std::uint8_t { Red, DeepBlue };
constexpr std::array<std::string_view, 2> kColours{"red", "deep-blue"};

json::Status read_json(const nlohmann::json& v, Colour& out) {
    return json::read_enum(v, out, kColours);
}
void write_json(json::Writer& w, Colour c) {
    w.string(kColours[static_cast<std::size_t>(c)]);
}

struct Item {
    std::string name;
    std::int64_t count = 0;
    std::optional<std::string> note;
    std::optional<Colour> colour;
    std::vector<std::string> tags;  // defaulted: missing is empty, null refused

    friend bool operator==(const Item&, const Item&) = default;
};

json::Status read_json(const nlohmann::json& v, Item& out) {
    json::FieldReader r(v);
    r.required("name", out.name)
        .required("count", out.count)
        .optional("note", out.note)
        .optional("colour", out.colour)
        .defaulted("tags", out.tags);
    return r.finish();
}

void write_json(json::Writer& w, const Item& i) {
    w.begin_object();
    json::field(w, "name", i.name);
    json::field(w, "count", i.count);
    json::optional_field(w, "note", i.note);
    json::optional_field(w, "colour", i.colour);
    json::field(w, "tags", i.tags);
    w.end_object();
}

// A record holding records, one field with its own rule, and a record that reads another one's
// fields from its own object before its own.
struct Basket {
    std::string owner;
    std::vector<Item> items;
    Item best;
    std::int64_t weight = 0;
};

json::Status read_json(const nlohmann::json& v, Basket& out) {
    json::FieldReader r(v);
    r.required("owner", out.owner)
        .defaulted("items", out.items)
        .required("best", out.best)
        .custom("weight", [&](const nlohmann::json* w) -> json::Status {
            return w == nullptr ? json::Status{} : json::read_json(*w, out.weight);
        });
    return r.finish();
}

struct LabelledItem {
    Item item;
    std::string label;
};

json::Status read_json(const nlohmann::json& v, LabelledItem& out) {
    json::FieldReader r(v);
    r.required("label", out.label);
    if (auto own = r.finish(); !own.ok())
        return own;
    return read_json(v, out.item);
}

// A record the engine writes and never reads: its fields come from its writer.
struct WrittenOnly {
    std::string name;
    std::optional<std::int64_t> count;
    Item item;
};

void write_json(json::Writer& w, const WrittenOnly& r) {
    w.begin_object();
    json::field(w, "name", r.name);
    json::optional_field(w, "count", r.count);
    json::field(w, "item", r.item);
    w.key("raw");
    w.null();
    w.end_object();
}

}  // namespace sample

namespace {
// Named, so that its using-declarations stay apart from the HTTP tests' in a unity batch.
namespace json_read_cases {

namespace json = parvex_base::json;
using json::ErrorKind;
using sample::Item;

json::JsonResult<Item> read_item(const char* text) {
    return json::read_text<Item>(text, json::Duplicates::LastWins);
}

TEST(JsonRead, RecordFormsAndRefusals) {
    struct Case {
        const char* text;
        std::optional<ErrorKind> error;  // none: reads
        const char* message_part;
    };
    const Case cases[] = {
        // Object form: any order, unknown keys skipped whatever their value.
        {R"({"count":2,"name":"a","extra":{"x":[1,null]}})", std::nullopt, ""},
        // Null and missing are the same for optional fields.
        {R"({"name":"a","count":1,"note":null,"colour":null})", std::nullopt, ""},
        // The array form, with trailing optional values left off.
        {R"(["a",1])", std::nullopt, ""},
        {R"(["a",1,null,"red",["t"]])", std::nullopt, ""},
        {R"(["a",1,null,"red",["t"],5])", ErrorKind::InvalidLength, "invalid length 6"},
        {R"(["a"])", ErrorKind::MissingField, "`count`"},
        // First missing key in declaration order.
        {R"({})", ErrorKind::MissingField, "missing field `name`"},
        {R"({"note":"x"})", ErrorKind::MissingField, "missing field `name`"},
        // A wrong value is reported before a missing key.
        {R"({"count":"2"})", ErrorKind::InvalidType, "count"},
        // Null for a required key is a wrong type, not a missing key.
        {R"({"name":null,"count":1})", ErrorKind::InvalidType, "name"},
        // Defaulted fields refuse null.
        {R"({"name":"a","count":1,"tags":null})", ErrorKind::InvalidType, "tags"},
        {R"({"name":"a","count":1,"tags":["x",3]})", ErrorKind::InvalidType, "tags[1]"},
        // Integers: fractions, exponents, strings and out-of-range values are refused.
        {R"({"name":"a","count":1.0})", ErrorKind::InvalidType, "floating point"},
        {R"({"name":"a","count":1e3})", ErrorKind::InvalidType, "count"},
        {R"({"name":"a","count":9223372036854775808})", ErrorKind::InvalidValue, "i64"},
        {R"({"name":"a","count":-9223372036854775808})", std::nullopt, ""},
        // Enumerations: exact texts, also as {"text": null}.
        {R"({"name":"a","count":1,"colour":{"deep-blue":null}})", std::nullopt, ""},
        {R"({"name":"a","count":1,"colour":{"deep-blue":1}})", ErrorKind::InvalidType, "colour"},
        {R"({"name":"a","count":1,"colour":"Red"})", ErrorKind::UnknownVariant,
         "unknown variant `Red`, expected one of `red`, `deep-blue`"},
        // Not a record at all.
        {R"("a")", ErrorKind::InvalidType, "expected an object"},
        {R"(null)", ErrorKind::InvalidType, "expected an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_item(c.text);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, *c.error);
        EXPECT_NE(r.error().to_string().find(c.message_part), std::string::npos)
            << r.error().to_string();
    }
}

TEST(JsonRead, ObjectAndArrayFormsGiveTheSameRecord) {
    auto a = read_item(R"({"tags":["x"],"colour":"deep-blue","count":-4,"name":"n","note":""})");
    auto b = read_item(R"(["n",-4,"",{"deep-blue":null},["x"]])");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->note, std::optional<std::string>(""));  // present and empty stays present
    EXPECT_EQ(a->colour, sample::Colour::DeepBlue);
}

TEST(JsonRead, IntegerWidths) {
    struct Case {
        const char* text;
        bool u8_ok;
        bool u32_ok;
        bool u64_ok;
    };
    const Case cases[] = {
        {"0", true, true, true},
        {"255", true, true, true},
        {"256", false, true, true},
        {"-1", false, false, false},
        {"4294967295", false, true, true},
        {"4294967296", false, false, true},
        {"18446744073709551615", false, false, true},
        {"18446744073709551616", false, false, false},  // parses as a floating point number
        {"12.0", false, false, false},
        {"\"7\"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = nlohmann::json::parse(c.text);
        EXPECT_EQ(json::read<std::uint8_t>(v).ok(), c.u8_ok);
        EXPECT_EQ(json::read<std::uint32_t>(v).ok(), c.u32_ok);
        EXPECT_EQ(json::read<std::uint64_t>(v).ok(), c.u64_ok);
    }
}

TEST(JsonParse, DuplicatesTrailingAndSyntax) {
    auto dup = json::parse(R"({"a":1,"b":{"c":1,"c":2}})", json::Duplicates::Refuse);
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().kind, ErrorKind::DuplicateField);
    EXPECT_EQ(dup.error().message, "duplicate field `c`");

    // The same key in two different objects is no duplicate.
    EXPECT_TRUE(json::parse(R"([{"a":1},{"a":2}])", json::Duplicates::Refuse).ok());
    EXPECT_TRUE(json::parse(R"({"a":{"a":1}})", json::Duplicates::Refuse).ok());

    auto last = json::parse(R"({"a":1,"a":2})", json::Duplicates::LastWins);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ((*last)["a"], 2);

    auto trailing = json::parse(R"({"a":1} {"a":2})", json::Duplicates::Refuse);
    ASSERT_FALSE(trailing.ok());
    EXPECT_EQ(trailing.error().kind, ErrorKind::TrailingCharacters);
    EXPECT_TRUE(json::parse(" {\"a\":1} \n\t", json::Duplicates::Refuse).ok());

    auto bad = json::parse(R"({"a":)", json::Duplicates::LastWins);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::Syntax);
}

TEST(JsonRead, ListErrorNamesTheElement) {
    auto r = json::read_text<std::vector<Item>>(R"([{"name":"a","count":1},{"name":"b"}])",
                                                json::Duplicates::Refuse);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::MissingField);
    EXPECT_EQ(r.error().path, "[1]");
}

TEST(JsonWrite, TextIsCompactInDeclarationOrderAndValueIsSorted) {
    Item item{"n\"\\\n\x01", 5, std::nullopt, sample::Colour::Red, {"t"}};
    EXPECT_EQ(json::to_text(item),
              R"({"name":"n\"\\\n\u0001","count":5,"colour":"red","tags":["t"]})");
    nlohmann::json v = json::to_value(item);
    EXPECT_EQ(v.dump(), R"({"colour":"red","count":5,"name":"n\"\\\n\u0001","tags":["t"]})");
    // Both read back to the same record.
    EXPECT_EQ(*read_item(json::to_text(item).c_str()), item);
    EXPECT_EQ(*json::read<Item>(v), item);
}

TEST(JsonWrite, TextWriterKeepsValidUtf8AndReplacesBrokenBytes) {
    json::TextWriter w;
    w.begin_array();
    w.string("\xC3\xA9\xF0\x9F\x98\x80");  // é and an emoji stay as they are
    w.string(
        "a\xFF"
        "b\xED\xA0\x80");  // a stray byte and an encoded surrogate are replaced
    w.integer(-3);
    w.unsigned_integer(18446744073709551615ULL);
    w.boolean(false);
    w.null();
    w.value(nlohmann::json{{"z", 1}, {"a", 2}});
    w.end_array();
    const std::string text = w.take();
    EXPECT_EQ(text,
              "[\"\xC3\xA9\xF0\x9F\x98\x80\",\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
              "-3,18446744073709551615,false,null,{\"a\":2,\"z\":1}]");
    EXPECT_TRUE(nlohmann::json::accept(text));
    EXPECT_EQ(json::dump(nlohmann::json("x\xFF")), "\"x\xEF\xBF\xBD\"");
}

// Arrays nested `depth` deep, built without recursion (nlohmann's own building would not
// recurse either, but its copy and dump do).
nlohmann::json nested_arrays(std::size_t depth) {
    nlohmann::json v = nlohmann::json::array();
    for (std::size_t i = 1; i < depth; ++i) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    return v;
}

std::string nested_text(std::size_t depth, std::string_view open = "[", std::string_view inner = "",
                        std::string_view close = "]") {
    std::string s;
    s.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i)
        s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i)
        s += close;
    return s;
}

TEST(JsonParse, NestingPastTheLimitIsRefusedInEveryMode) {
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {"arrays at the limit", nested_text(json::kMaxDepth), false},
        {"objects at the limit", nested_text(json::kMaxDepth, R"({"a":)", "1", "}"), false},
        {"arrays one past the limit", nested_text(json::kMaxDepth + 1), true},
        {"objects one past the limit", nested_text(json::kMaxDepth + 1, R"({"a":)", "1", "}"),
         true},
        {"8192 arrays (16 KB)", nested_text(8192), true},
        {"an error member 200,000 deep (400 KB)",
         R"({"error":)" + nested_text(200'000) + R"(,"code":400})", true},
        {"an unclosed deep text", std::string(1'000'000, '['), true},
    };
    for (const auto& c : cases) {
        for (auto mode : {json::Duplicates::Refuse, json::Duplicates::LastWins}) {
            auto parsed = json::parse(c.text, mode);
            EXPECT_EQ(parsed.ok(), !c.refused) << c.name;
            if (!parsed.ok()) {
                EXPECT_EQ(parsed.error().kind, ErrorKind::TooDeep) << c.name;
                EXPECT_EQ(parsed.error().message, "nested more than 256 levels deep") << c.name;
            }
        }
    }
    // Records read from text refuse it too, wherever the deep value sits (an unknown key
    // included).
    auto item = json::read_text<Item>(R"({"name":"a","count":1,"extra":)" + nested_text(5000) + "}",
                                      json::Duplicates::Refuse);
    ASSERT_FALSE(item.ok());
    EXPECT_EQ(item.error().kind, ErrorKind::TooDeep);
}

TEST(JsonRead, AnyValueCopiesOnlyWhatIsShallowEnough) {
    nlohmann::json out;
    EXPECT_TRUE(json::read_json(nested_arrays(json::kMaxDepth), out).ok());
    EXPECT_TRUE(json::nested_deeper_than(out, json::kMaxDepth - 1));
    EXPECT_FALSE(json::nested_deeper_than(out, json::kMaxDepth));
    out = nullptr;
    auto deep = json::read_json(nested_arrays(60'000), out);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind, ErrorKind::TooDeep);
    EXPECT_TRUE(out.is_null());
    EXPECT_FALSE(json::nested_deeper_than(nlohmann::json(3), 0));
    EXPECT_TRUE(json::nested_deeper_than(nlohmann::json::object(), 0));
}

TEST(JsonWrite, DumpWritesDeepValuesBuiltInCode) {
    // "[" x 8192 + "]" x 8192 overflowed the stack of a sanitizer build; 200,000 levels overflow
    // any stack when written recursively.
    for (std::size_t depth : {std::size_t{8192}, std::size_t{200'000}}) {
        EXPECT_EQ(json::dump(nested_arrays(depth)), nested_text(depth)) << depth;
    }
    // Past the limit the text is the same as nlohmann's for a mix of members and scalars.
    nlohmann::json v = {{"b", {1, "x\xFF", nullptr, 2.5}}, {"a", nlohmann::json::object()}};
    nlohmann::json deep = nested_arrays(json::kMaxDepth + 2);
    nlohmann::json* innermost = &deep;
    while (!innermost->empty())
        innermost = &innermost->back();
    innermost->push_back(v);
    const std::string flat = json::dump(v);
    EXPECT_EQ(flat, "{\"a\":{},\"b\":[1,\"x\xEF\xBF\xBD\",null,2.5]}");
    EXPECT_EQ(json::dump(deep),
              std::string(json::kMaxDepth + 2, '[') + flat + std::string(json::kMaxDepth + 2, ']'));
}

TEST(JsonParse, DuplicatesFoundInLargeObjects) {
    // Large objects: a repeat anywhere is found, and allowed repeats keep the last value.
    std::string text = "{";
    for (int i = 0; i < 1000; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    auto distinct = json::parse(text + R"("last":0})", json::Duplicates::Refuse);
    ASSERT_TRUE(distinct.ok());
    EXPECT_EQ(distinct->size(), 1001u);
    for (const char* repeat : {"k0", "k15", "k16", "k999"}) {
        auto dup = json::parse(text + "\"" + repeat + "\":1}", json::Duplicates::Refuse);
        ASSERT_FALSE(dup.ok()) << repeat;
        EXPECT_EQ(dup.error().message, std::string("duplicate field `") + repeat + "`");
        auto last = json::parse(text + "\"" + repeat + "\":-1}", json::Duplicates::LastWins);
        ASSERT_TRUE(last.ok()) << repeat;
        EXPECT_EQ((*last)[repeat], -1);
    }
    // Keys of sibling objects never meet.
    EXPECT_TRUE(json::parse(R"([{"a":1,"b":{"a":2}},{"a":3}])", json::Duplicates::Refuse).ok());
}

}  // namespace json_read_cases
}  // namespace

namespace {
namespace json_field_listing_cases {

namespace json = parvex_base::json;
using Kind = json::Shape::Kind;
using json::FieldRule;

struct Listed {
    std::string key;
    FieldRule rule;
    Kind kind;
    friend bool operator==(const Listed&, const Listed&) = default;
    friend void PrintTo(const Listed& l, std::ostream* os) {
        *os << l.key << " (rule " << static_cast<int>(l.rule) << ", kind "
            << static_cast<int>(l.kind) << ")";
    }
};

std::vector<Listed> listed(const std::vector<json::ListedField>& fields) {
    std::vector<Listed> out;
    for (const auto& f : fields)
        out.push_back({f.key, f.rule, f.shape ? f.shape().kind : Kind::Any});
    return out;
}

// The fields come from the reader itself: keys in declaration order, each rule and shape.
TEST(JsonFieldListing, ARecordListsWhatItsReaderDeclares) {
    const std::vector<Listed> item = {{"name", FieldRule::Required, Kind::String},
                                      {"count", FieldRule::Required, Kind::Integer},
                                      {"note", FieldRule::Optional, Kind::String},
                                      {"colour", FieldRule::Optional, Kind::Enumeration},
                                      {"tags", FieldRule::Defaulted, Kind::Array}};
    EXPECT_EQ(listed(json::list_fields<sample::Item>()), item);

    const auto colour = json::shape_of<sample::Colour>();
    ASSERT_TRUE(colour.names);
    EXPECT_EQ(colour.names(), (std::vector<std::string>{"red", "deep-blue"}));
    EXPECT_EQ(json::shape_of<std::vector<std::string>>().element().kind, Kind::String);
    const auto either = json::shape_of<std::variant<sample::Item, std::string>>();
    ASSERT_EQ(either.kind, Kind::OneOf);
    const auto alternatives = either.alternatives();
    ASSERT_EQ(alternatives.size(), 2u);
    EXPECT_EQ(alternatives[0]().kind, Kind::Record);
    EXPECT_EQ(alternatives[1]().kind, Kind::String);

    // Nested records list only their own object's fields; they are reached through the shape.
    const auto basket = json::list_fields<sample::Basket>();
    EXPECT_EQ(listed(basket), (std::vector<Listed>{{"owner", FieldRule::Required, Kind::String},
                                                   {"items", FieldRule::Defaulted, Kind::Array},
                                                   {"best", FieldRule::Required, Kind::Record},
                                                   {"weight", FieldRule::Custom, Kind::Any}}));
    const auto best = basket[2].shape();
    ASSERT_TRUE(best.fields);
    EXPECT_EQ(listed(best.fields()), item);
    EXPECT_EQ(listed(basket[1].shape().element().fields()), item);

    // A reader that reads another record's fields from its own object after checking its own
    // lists them too.
    std::vector<Listed> labelled = {{"label", FieldRule::Required, Kind::String}};
    labelled.insert(labelled.end(), item.begin(), item.end());
    EXPECT_EQ(listed(json::list_fields<sample::LabelledItem>()), labelled);

    // Without a reader, the writer's fields, the helpers' optional ones included.
    const auto written = json::shape_of<sample::WrittenOnly>();
    ASSERT_EQ(written.kind, Kind::Record);
    EXPECT_EQ(listed(written.fields()),
              (std::vector<Listed>{{"name", FieldRule::Required, Kind::String},
                                   {"count", FieldRule::Defaulted, Kind::Integer},
                                   {"item", FieldRule::Required, Kind::Record},
                                   {"raw", FieldRule::Optional, Kind::Any}}));
    EXPECT_EQ(parvex_base::json::to_value(sample::WrittenOnly{"n", 3, {}})["count"], 3);

    // Listing leaves reading alone.
    auto read =
        json::read_text<sample::Item>(R"({"name":"a","count":1})", json::Duplicates::Refuse);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->name, "a");
    EXPECT_FALSE(json::read_text<sample::Item>(R"({"name":"a"})", json::Duplicates::Refuse).ok());
}

}  // namespace json_field_listing_cases
}  // namespace
