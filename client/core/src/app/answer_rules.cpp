#include "parvex_client/app/answer_rules.hpp"

#include <algorithm>

namespace parvex_client::app {

void trim_superseded(std::vector<std::string>& ids, const std::vector<std::string>& lost) {
    if (lost.empty())
        return;
    const std::set<std::string> gone(lost.begin(), lost.end());
    std::erase_if(ids, [&](const std::string& id) { return gone.contains(id); });
}

std::vector<std::string> narrow_answer(const std::vector<std::string>& answered,
                                       const std::set<std::string>& requested) {
    std::vector<std::string> kept;
    for (const auto& id : answered) {
        if (requested.contains(id))
            kept.push_back(id);
    }
    return kept;
}

std::vector<std::string> narrow_answer(const std::vector<std::string>& answered,
                                       const std::vector<std::string>& requested) {
    return narrow_answer(answered, std::set<std::string>(requested.begin(), requested.end()));
}

void clean_checked(std::set<std::string>& checked, const std::vector<std::string>& first,
                   const std::vector<std::string>& second) {
    const std::set<std::string> keep(second.begin(), second.end());
    for (const auto& id : first) {
        if (!keep.contains(id))
            checked.erase(id);
    }
}

}  // namespace parvex_client::app
