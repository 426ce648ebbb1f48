// A parsed HTML tree, built by an HTML-standard parser and copied into a flat node table so that
// walking and freeing it never recurses (hostile mail can nest elements arbitrarily deep).
// Also the HTML character-reference decoder and a token stream over a parsed page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_mime::html_dom {

// Elements nested deeper than this are dropped with everything inside them.
inline constexpr std::size_t kDefaultMaxDepth = 512;

enum class NodeKind : std::uint8_t { Document, Element, Text, Comment };
enum class Namespace : std::uint8_t { Html, Svg, MathMl };

struct Attribute {
    std::string name;   // lower case as the parser gives it (foreign attributes keep their case)
    std::string value;  // character references decoded
};

struct Node {
    NodeKind kind = NodeKind::Element;
    Namespace ns = Namespace::Html;
    std::string name;  // element name in lower case; empty for other kinds
    std::vector<Attribute> attributes;
    std::string text;  // text or comment data, references decoded
    std::uint32_t parent = 0;
    std::vector<std::uint32_t> children;
    // Whether the start and end tags were written in the source (false for implied elements).
    bool explicit_start = true;
    bool explicit_end = true;
};

struct ParseOptions {
    std::size_t max_depth = kDefaultMaxDepth;
    // Elements whose start tag the depth limit cuts lose their whole content with it when this
    // answers true for their name (lower case); other cut elements lose only their tags.
    std::function<bool(std::string_view name)> cut_with_content;
};

class Document {
  public:
    // Node 0 is the root: the document node, or for a fragment a node whose children are the
    // fragment's top-level nodes.
    const Node& root() const { return nodes_.front(); }
    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    std::size_t size() const { return nodes_.size(); }
    const std::vector<Node>& nodes() const { return nodes_; }
    // True when elements were dropped for nesting too deep.
    bool truncated() const { return truncated_; }

    // Mutable access for transformations that rewrite the tree in place.
    Node& mutable_node(std::uint32_t index) { return nodes_[index]; }

  private:
    friend Document parse_document(std::string_view, const ParseOptions&);
    friend Document parse_fragment(std::string_view, std::string_view, const ParseOptions&);
    std::vector<Node> nodes_;
    bool truncated_ = false;
};

// Parses a whole document (html, head and body are always present, implied if not written).
Document parse_document(std::string_view html, const ParseOptions& options = {});
// Parses a fragment in the context of an HTML element named `context` (e.g. "div").
Document parse_fragment(std::string_view html, std::string_view context = "div",
                        const ParseOptions& options = {});

// Value of the first attribute named `name`, if any.
const Attribute* find_attribute(const Node& node, std::string_view name);

// For scanners of source text: the position of the ">" that ends a tag, looking from `from`
// (past the tag's name) and skipping ">" inside quoted attribute values; npos when the text
// ends first.
std::size_t find_tag_end(std::string_view html, std::size_t from);

// Elements whose content the serialiser writes unescaped (style, script, xmp, ...).
bool is_raw_text_element(std::string_view name);
// Elements that have no end tag (br, img, ...).
bool is_void_element(std::string_view name);

// Serialiser escapes: "&" and U+00A0 always ("&amp;", "&nbsp;"); in text also "<" and ">",
// in a double-quoted attribute value also '"'.
void append_escaped_text(std::string& out, std::string_view text);
void append_escaped_attribute(std::string& out, std::string_view value);

// Decodes HTML character references in text as the HTML standard does in text content:
// named references (longest match; the legacy ones also without ";"), decimal and hexadecimal
// references with the standard's replacements (NUL, surrogates and out-of-range → U+FFFD,
// C1 controls → windows-1252). Anything that is not a reference is copied unchanged.
std::string decode_html_entities(std::string_view text);
// The UTF-8 value of one named reference given with or without its ";" exactly as listed
// (e.g. "amp;", "amp", "NotEqualTilde;"); none when the name is not listed.
std::optional<std::string_view> named_reference(std::string_view name);

// A stream of tokens in document order, made from a parsed page: start tags and end tags that
// were written in the source (implied elements are left out), text and comments.
struct Token {
    enum class Kind : std::uint8_t { StartTag, EndTag, Text, Comment };
    Kind kind;
    std::string_view name;                     // tags: lower-case element name
    const std::vector<Attribute>* attributes;  // start tags only; else null
    std::string_view text;                     // text and comments
    bool self_closing = false;                 // void elements
};
// Visits every token; the visitor returns false to stop early.
void for_each_token(const Document& document, const std::function<bool(const Token&)>& visit);

// Tokenizes source text directly, without building a tree: tags exactly as written (names
// and attribute names in lower case, attribute values and text with references decoded,
// duplicate attributes dropped), comments, and the raw text of script, style and similar
// elements as one text token. Unlike for_each_token, nothing is implied or moved.
void tokenize(std::string_view html, const std::function<bool(const Token&)>& visit);

}  // namespace parvex_mime::html_dom
