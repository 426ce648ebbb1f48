// The base JSON reader and the records read through it: any text either parses within the
// nesting limit or is refused, writes back to text that parses to the same value, and every
// record that reads writes back to a text that reads to the same record.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "parvex_base/json_read.hpp"
#include "parvex_model/cache.hpp"
#include "parvex_model/draft.hpp"
#include "parvex_model/mail.hpp"
#include "parvex_model/operation.hpp"
#include "parvex_model/sync.hpp"

namespace {

namespace json = parvex_base::json;
using parvex_fuzz::require;

template <typename T>
void round_trips_from_text(std::string_view text) {
    auto record = json::read_text<T>(text, json::Duplicates::Refuse);
    if (!record.ok())
        return;
    auto again = json::read_text<T>(json::to_text(*record), json::Duplicates::Refuse);
    require(again.ok() && *again == *record, "a record written as text reads back the same");
    auto from_value = json::read<T>(json::to_value(*record));
    require(from_value.ok() && *from_value == *record, "a record written as a value reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = parvex_fuzz::as_text(data, size);
    auto strict = json::parse(text, json::Duplicates::Refuse);
    auto last = json::parse(text, json::Duplicates::LastWins);
    if (strict.ok())
        require(last.ok() && *last == *strict, "what parses strictly parses leniently the same");
    if (last.ok()) {
        require(!json::nested_deeper_than(*last, json::kMaxDepth), "nesting stays in its limit");
        const std::string written = json::dump(*last);
        auto back = json::parse(written, json::Duplicates::Refuse);
        require(back.ok() && *back == *last, "dump gives text that parses to the same value");
        nlohmann::json copy;
        require(json::read_json(*last, copy).ok(), "a parsed value can be copied");
    } else {
        require(!strict.ok(), "what the lenient mode refuses the strict mode refuses");
    }
    round_trips_from_text<parvex_model::mail::Thread>(text);
    round_trips_from_text<parvex_model::mail::Message>(text);
    round_trips_from_text<parvex_model::draft::Draft>(text);
    round_trips_from_text<parvex_model::operation::ScheduledSend>(text);
    round_trips_from_text<parvex_model::sync::SyncCursor>(text);
    round_trips_from_text<parvex_model::cache::CacheSettings>(text);
    return 0;
}
