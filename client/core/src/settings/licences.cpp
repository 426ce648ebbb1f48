#include "parvex_client/settings/licences.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "parvex_client/platform/text.hpp"

namespace parvex_client::settings {
namespace {

using nlohmann::json;

const json* licence_member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool licence_string(const json& object, const char* key, std::string& out) {
    const auto* v = licence_member(object, key);
    if (!v || !v->is_string())
        return false;
    out = v->get<std::string>();
    return true;
}

bool licence_array(const json& object, const char* key, const json*& out) {
    out = licence_member(object, key);
    return out && out->is_array();
}

}  // namespace

std::optional<Licences> parse_licences(std::string_view text) {
    // The parser keeps the last of two equal keys; the file's rule is that a repeated key makes
    // it invalid, so keys are watched as they are read, one set per open object.
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!open.empty())
                    open.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second)
                    repeated = true;
                break;
            default:
                break;
        }
        return true;
    };
    json root = json::parse(text.begin(), text.end(), watch, false);
    if (repeated || root.is_discarded() || !root.is_object())
        return std::nullopt;
    const json* components = nullptr;
    const json* texts = nullptr;
    if (!licence_array(root, "components", components) || !licence_array(root, "texts", texts))
        return std::nullopt;
    Licences out;
    for (const auto& t : *texts) {
        if (!t.is_string())
            return std::nullopt;
        out.texts.push_back(t.get<std::string>());
    }
    for (const auto& c : *components) {
        if (!c.is_object())
            return std::nullopt;
        LicensedComponent component;
        const json* files = nullptr;
        if (!licence_string(c, "name", component.name) ||
            !licence_string(c, "version", component.version) ||
            !licence_string(c, "license", component.license) || !licence_array(c, "files", files))
            return std::nullopt;
        for (const auto& f : *files) {
            if (!f.is_object())
                return std::nullopt;
            LicenceFile file;
            const auto* index = licence_member(f, "text");
            if (!licence_string(f, "name", file.name) || !index || !index->is_number_unsigned())
                return std::nullopt;
            file.text = index->get<std::uint64_t>();
            component.files.push_back(std::move(file));
        }
        out.components.push_back(std::move(component));
    }
    return out;
}

Licences load_licences_from_paths(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad())
            continue;
        const auto contents = std::move(text).str();
        if (!platform::valid_utf8(contents))
            continue;
        return parse_licences(contents).value_or(Licences{});
    }
    return {};
}

std::vector<std::filesystem::path> licence_paths(
    const std::optional<std::filesystem::path>& program,
    const std::filesystem::path& build_folder) {
    constexpr const char* kFile = "open-source-licenses.json";
    std::vector<std::filesystem::path> out;
    if (program && program->has_parent_path()) {
        const auto folder = program->parent_path();
        out.push_back(folder / kFile);
        if (folder.has_parent_path())
            out.push_back(folder.parent_path() / "share" / "parvex" / kFile);
    }
    out.push_back(build_folder / kFile);
    return out;
}

std::optional<std::string> back_detail(std::string_view page) {
    if (page == "licenses")
        return std::string("general");
    if (licence_page_index(page))
        return std::string("licenses");
    return std::nullopt;
}

std::optional<std::uint64_t> licence_page_index(std::string_view page) {
    constexpr std::string_view kPrefix = "license-";
    if (page.size() <= kPrefix.size() || page.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    auto digits = page.substr(kPrefix.size());
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

}  // namespace parvex_client::settings
