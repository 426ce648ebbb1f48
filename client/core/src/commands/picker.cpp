#include "parvex_client/commands/picker.hpp"

namespace parvex_client::commands {

void Picker::label_query_result(std::string_view for_query,
                                std::vector<parvex_protocol::snapshot::MailLabel> result) {
    if (for_query != query)
        return;
    labels = std::move(result);
    loading = false;
    error.reset();
    ++redraws;
}

bool Picker::label_query_failed(std::string_view for_query, std::uint64_t sequence,
                                std::string message) {
    if (for_query != query || sequence != query_sequence)
        return false;
    loading = false;
    error = std::move(message);
    ++redraws;
    return true;
}

bool Picker::finish_creation() {
    if (!label_state)
        return false;
    creation_finished = true;
    ++redraws;
    return true;
}

}  // namespace parvex_client::commands
