// Builders of model drafts for tests.
#pragma once

#include <string>
#include <vector>

#include "parvex_model/draft.hpp"

namespace parvex_store::testing {

inline parvex_model::draft::DraftAttachment file(const std::string& id, std::uint64_t size = 3) {
    return parvex_model::draft::DraftAttachment{id, id + ".txt", size, "text/plain"};
}

// A draft to bob@example.com with the named attachments (none: no attachment list).
inline parvex_model::draft::Draft draft(const std::string& id,
                                        std::vector<std::string> attachment_ids = {}) {
    parvex_model::draft::Draft d;
    d.id = id;
    d.to = "bob@example.com";
    d.subject = "Subject " + id;
    d.body = "Body";
    d.updated_at = 10;
    if (!attachment_ids.empty()) {
        d.attachments.emplace();
        for (const auto& a : attachment_ids)
            d.attachments->push_back(file(a));
    }
    return d;
}

}  // namespace parvex_store::testing
