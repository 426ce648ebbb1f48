#include "parvex_client/commands/picker.hpp"

#include <algorithm>

#include <unicode/unistr.h>

namespace parvex_client::commands {
namespace {

std::string picker_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

std::string_view picker_trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace

void Picker::label_query_result(std::string_view for_query, std::uint64_t sequence,
                                std::vector<parvex_protocol::snapshot::MailLabel> result) {
    if (for_query != query || sequence != query_sequence || closed)
        return;
    labels = std::move(result);
    results_query = std::string(for_query);
    loaded = true;
    loading = false;
    error.reset();
    ++redraws;
}

bool Picker::label_query_failed(std::string_view for_query, std::uint64_t sequence,
                                std::string message) {
    if (for_query != query || sequence != query_sequence || closed)
        return false;
    loaded = false;
    loading = false;
    error = std::move(message);
    ++redraws;
    return true;
}

bool Picker::finish_creation() {
    if (!label_state)
        return false;
    const bool was_open = !closed;
    creating = false;
    closed = true;
    creation_finished = true;
    ++redraws;
    return was_open;
}

std::vector<std::pair<std::string, std::string>> Picker::label_choices() const {
    std::vector<std::pair<std::string, std::string>> rows;
    // Stale results are never shown.
    if (!label_state || closed || loading || !loaded || results_query != query)
        return rows;
    rows.reserve(labels.size() + 1);
    for (const auto& label : labels)
        rows.emplace_back("label:" + label.id, label.name);
    const std::string_view name = picker_trimmed(query);
    if (!name.empty()) {
        const std::string wanted = picker_lower(name);
        const bool exists = std::any_of(labels.begin(), labels.end(), [&](const auto& label) {
            return picker_lower(label.name) == wanted;
        });
        if (!exists)
            rows.emplace_back("create", "Create \u201c" + std::string(name) + "\u201d");
    }
    return rows;
}

}  // namespace parvex_client::commands
