// A token sink that collects the attributes of the link elements in a page's head.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_mime/html_dom.hpp"

namespace parvex_mime::html::head_links {

class Links {
  public:
    using AttributeList = std::vector<std::pair<std::string, std::string>>;

    // Always asks the tokenizer to continue.
    bool process_token(const html_dom::Token& token);
    const std::vector<AttributeList>& links() const { return links_; }

  private:
    std::vector<AttributeList> links_;
    bool in_head_ = false;
    bool done_ = false;
};

// Tokenizes a page and feeds every token to a fresh sink; returns the collected links.
std::vector<Links::AttributeList> collect(std::string_view page);

}  // namespace parvex_mime::html::head_links
