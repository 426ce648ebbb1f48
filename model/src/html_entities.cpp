#include "parvex_model/html_entities.hpp"

#include <algorithm>
#include <iterator>

namespace parvex_model::html_entities {

namespace {

constexpr NamedReference kNamedReferences[] = {
#include "html_entities_table.inc"
};

}  // namespace

const NamedReference* find(std::string_view name) noexcept {
    const auto* end = std::end(kNamedReferences);
    const auto* it =
        std::lower_bound(std::begin(kNamedReferences), end, name,
                         [](const NamedReference& r, std::string_view n) { return r.name < n; });
    if (it == end || it->name != name)
        return nullptr;
    return it;
}

std::optional<std::string_view> lookup(std::string_view name) noexcept {
    if (!name.empty() && name.back() == ';') {
        if (const auto* r = find(name.substr(0, name.size() - 1)))
            return r->text;
        return std::nullopt;
    }
    if (const auto* r = find(name); r != nullptr && r->without_semicolon)
        return r->text;
    return std::nullopt;
}

}  // namespace parvex_model::html_entities
