// The allow-list HTML cleaner behind the mail cleaner and the image scan. Private.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parvex_mime/html.hpp"

namespace parvex_mime::detail {

struct SanitizerConfig {
    std::unordered_set<std::string_view> tags;                // kept elements
    std::unordered_set<std::string_view> clean_content_tags;  // removed with their content
    std::unordered_set<std::string_view> generic_attributes;
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> tag_attributes;
    // Attributes set (replacing or adding) on every element of a name.
    std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, std::string_view>>>
        set_tag_attribute_values;
    std::optional<std::string_view> link_rel;  // "rel" added to every "a"
    std::set<std::string, std::less<>> url_schemes;
    // Relative URL rule; none removes the attribute. Without a rule relative URLs are removed.
    std::function<std::optional<std::string>(std::string_view)> relative;
    std::function<html::FilterResult(std::string_view, std::string_view, std::string_view)> filter;
};

std::string sanitize(std::string_view html, const SanitizerConfig& config);

}  // namespace parvex_mime::detail
