#include "parvex_client/keys/predicate.hpp"

#include <algorithm>
#include <utility>

namespace parvex_client::keys {

// Recursive descent over the predicate text; nodes are appended operands first, so every node's
// operands come before it and the root is last.
class PredicateParser {
  public:
    explicit PredicateParser(std::string_view text) : text_(text) {}

    parvex_base::Result<std::vector<Predicate::Node>, KeyError> run() {
        skip_space();
        if (at_end())
            return std::vector<Predicate::Node>{};
        const auto root = parse_or();
        skip_space();
        if (!error_.empty())
            return fail();
        if (!at_end()) {
            error_ = "unexpected \"" + std::string(text_.substr(pos_, 1)) + "\"";
            return fail();
        }
        (void)root;
        return std::move(nodes_);
    }

  private:
    using Node = Predicate::Node;
    using Op = Predicate::Op;
    static constexpr int kMaxDepth = 64;  // nesting bound for texts that come from outside

    parvex_base::Err<KeyError> fail() const {
        return parvex_base::err(
            KeyError{KeyError::Kind::kPredicate, "Key context \"" + std::string(text_) + "\" at " +
                                                     std::to_string(pos_) + ": " + error_});
    }

    bool at_end() const { return pos_ >= text_.size(); }
    void skip_space() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }
    bool take(std::string_view token) {
        skip_space();
        if (text_.substr(pos_).starts_with(token)) {
            pos_ += token.size();
            return true;
        }
        return false;
    }
    std::size_t add(Node node) {
        nodes_.push_back(std::move(node));
        return nodes_.size() - 1;
    }

    std::size_t parse_or() {
        auto left = parse_and();
        while (error_.empty() && take("||"))
            left = add(Node{Op::kOr, {}, left, parse_and()});
        return left;
    }
    std::size_t parse_and() {
        auto left = parse_descendant();
        while (error_.empty() && take("&&"))
            left = add(Node{Op::kAnd, {}, left, parse_descendant()});
        return left;
    }
    std::size_t parse_descendant() {
        auto left = parse_unary();
        while (error_.empty() && take(">"))
            left = add(Node{Op::kDescendant, {}, left, parse_unary()});
        return left;
    }
    std::size_t parse_unary() {
        if (!error_.empty())
            return 0;
        if (++nesting_ > kMaxDepth) {
            error_ = "nested too deeply";
            return 0;
        }
        std::size_t out = 0;
        if (take("!")) {
            out = add(Node{Op::kNot, {}, parse_unary(), 0});
        } else if (take("(")) {
            out = parse_or();
            if (error_.empty() && !take(")"))
                error_ = "missing \")\"";
        } else {
            out = parse_identifier();
        }
        --nesting_;
        return out;
    }
    std::size_t parse_identifier() {
        skip_space();
        const auto start = pos_;
        auto word_char = [](char c, bool first) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                   (!first && c >= '0' && c <= '9');
        };
        while (!at_end() && word_char(text_[pos_], pos_ == start))
            ++pos_;
        if (pos_ == start) {
            error_ = at_end() ? "expected a context name"
                              : "expected a context name, not \"" +
                                    std::string(text_.substr(pos_, 1)) + "\"";
            return 0;
        }
        return add(Node{Op::kIdentifier, std::string(text_.substr(start, pos_ - start)), 0, 0});
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int nesting_ = 0;
    std::string error_;
    std::vector<Node> nodes_;
};

parvex_base::Result<Predicate, KeyError> Predicate::parse(std::string_view text) {
    auto nodes = PredicateParser(text).run();
    if (!nodes.ok())
        return parvex_base::err(std::move(nodes).error());
    Predicate out;
    out.nodes_ = std::move(nodes).value();
    out.text_ = std::string(text);
    return out;
}

bool Predicate::eval(std::size_t node, ContextPath path) const {
    const auto& n = nodes_[node];
    switch (n.op) {
        case Op::kIdentifier:
            return std::any_of(path.begin(), path.end(), [&](const ContextEntry& entry) {
                return std::find(entry.begin(), entry.end(), n.name) != entry.end();
            });
        case Op::kNot:
            return !eval(n.a, path);
        case Op::kAnd:
            return eval(n.a, path) && eval(n.b, path);
        case Op::kOr:
            return eval(n.a, path) || eval(n.b, path);
        case Op::kDescendant:
            for (std::size_t split = 1; split < path.size(); ++split) {
                if (eval(n.a, path.first(split)) && eval(n.b, path.subspan(split)))
                    return true;
            }
            return false;
    }
    return false;
}

bool Predicate::holds(ContextPath path) const {
    return nodes_.empty() || eval(nodes_.size() - 1, path);
}

std::optional<std::size_t> Predicate::depth(ContextPath path) const {
    if (!holds(path))
        return std::nullopt;
    std::size_t d = path.size();
    while (d > 0 && holds(path.first(d - 1)))
        --d;
    return d;
}

}  // namespace parvex_client::keys
