#include "parvex_mime/html_head_links.hpp"

namespace parvex_mime::html::head_links {

bool Links::process_token(const html_dom::Token& token) {
    using K = html_dom::Token::Kind;
    if (done_ || (token.kind != K::StartTag && token.kind != K::EndTag))
        return true;
    std::string name(token.name);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (token.kind == K::EndTag) {
        if (name == "head")
            done_ = true;
        return true;
    }
    if (name == "head") {
        in_head_ = true;
    } else if (name == "body") {
        done_ = true;
    } else if (name == "link" && in_head_ && token.attributes != nullptr) {
        AttributeList list;
        for (const auto& a : *token.attributes) {
            std::string n = a.name;
            for (char& c : n) {
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            }
            list.emplace_back(std::move(n), a.value);
        }
        links_.push_back(std::move(list));
    }
    return true;
}

std::vector<Links::AttributeList> collect(std::string_view page) {
    Links sink;
    html_dom::tokenize(page, [&](const html_dom::Token& t) { return sink.process_token(t); });
    return sink.links();
}

}  // namespace parvex_mime::html::head_links
