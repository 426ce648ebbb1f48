#include "parvex_base/http/message.hpp"
#include "parvex_base/http/error.hpp"

#include <algorithm>

namespace parvex_base::http {

namespace {
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool iequals(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view to_string(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::invalid_request:
            return "invalid_request";
        case ErrorKind::refused_scheme:
            return "refused_scheme";
        case ErrorKind::resolve:
            return "resolve";
        case ErrorKind::connect:
            return "connect";
        case ErrorKind::tls:
            return "tls";
        case ErrorKind::timeout_connect:
            return "timeout_connect";
        case ErrorKind::timeout_total:
            return "timeout_total";
        case ErrorKind::timeout_read:
            return "timeout_read";
        case ErrorKind::send:
            return "send";
        case ErrorKind::protocol:
            return "protocol";
        case ErrorKind::body:
            return "body";
        case ErrorKind::truncated:
            return "truncated";
        case ErrorKind::too_large:
            return "too_large";
        case ErrorKind::cancelled:
            return "cancelled";
    }
    return "unknown";
}

Headers::Headers(std::initializer_list<Field> fields) : fields_(fields) {}

void Headers::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
    remove(name);
    add(std::move(name), std::move(value));
}

std::size_t Headers::remove(std::string_view name) {
    const auto before = fields_.size();
    std::erase_if(fields_, [&](const Field& f) { return iequals(f.first, name); });
    return before - fields_.size();
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& f : fields_)
        if (iequals(f.first, name))
            return std::string_view(f.second);
    return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const auto& f : fields_)
        if (iequals(f.first, name))
            out.emplace_back(f.second);
    return out;
}

}  // namespace parvex_base::http
