#include "parvex_client/sidebar/label_tree.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <map>

#include "parvex_theme/color.hpp"

namespace parvex_client::sidebar {
namespace {

using parvex_protocol::snapshot::LabelType;
using parvex_protocol::snapshot::MailLabel;

struct LabelTreeItem {
    std::vector<std::string> segments;
    const MailLabel* label = nullptr;
};

struct LabelTreeGroup {
    std::string lowered;
    std::vector<const LabelTreeItem*> items;
    const LabelTreeItem* own = nullptr;  // the item whose path ends here
};

std::string label_tree_join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out;
}

void label_tree_append(const std::vector<const LabelTreeItem*>& items,
                       const std::vector<std::string>& prefix,
                       const std::set<std::string>& collapsed, std::vector<LabelTreeRow>& out) {
    const std::size_t d = prefix.size();
    std::map<std::string, LabelTreeGroup> by_key;
    std::vector<LabelTreeGroup*> order;
    for (const LabelTreeItem* item : items) {
        auto lowered = lower(item->segments[d]);
        auto [it, fresh] = by_key.try_emplace(lowered);
        if (fresh) {
            it->second.lowered = lowered;
            order.push_back(&it->second);
        }
        it->second.items.push_back(item);
        if (!it->second.own && item->segments.size() == d + 1)
            it->second.own = item;
    }
    std::vector<LabelTreeGroup*> groups;
    for (auto& [key, group] : by_key)
        groups.push_back(&group);
    const auto shown = [d](const LabelTreeGroup* g) -> const std::string& {
        return (g->own ? g->own : g->items.front())->segments[d];
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const LabelTreeGroup* a, const LabelTreeGroup* b) {
                         const int c = natural_order(shown(a), shown(b));
                         if (c != 0)
                             return c < 0;
                         return a->lowered < b->lowered;
                     });
    for (const LabelTreeGroup* g : groups) {
        std::vector<std::string> segments = prefix;
        segments.push_back(shown(g));
        std::vector<const LabelTreeItem*> children;
        for (const LabelTreeItem* item : g->items) {
            if (item->segments.size() > d + 1)
                children.push_back(item);
        }
        LabelTreeRow row;
        row.key = lower(label_tree_join(segments));
        row.name = shown(g);
        row.path = g->own ? g->own->label->name : label_tree_join(segments);
        for (const LabelTreeItem* child : children)
            row.descendant_ids.push_back(child->label->id);
        if (g->own)
            row.label = *g->own->label;
        row.depth = static_cast<std::uint32_t>(d);
        const bool open = !children.empty() && !collapsed.contains(row.key);
        out.push_back(std::move(row));
        if (open)
            label_tree_append(children, segments, collapsed, out);
    }
}

// The next Unicode scalar value of UTF-8 `s` at `i` (advancing `i`); bad bytes read as one each.
char32_t label_tree_next_scalar(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return b;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

std::u32string label_tree_lower_scalar(char32_t c) {
    icu::UnicodeString one(static_cast<UChar32>(c));
    one.toLower();
    std::u32string out;
    for (int32_t k = 0; k < one.length();) {
        const UChar32 u = one.char32At(k);
        out.push_back(static_cast<char32_t>(u));
        k += U16_LENGTH(u);
    }
    return out;
}

bool label_tree_is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

}  // namespace

std::string lower(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower();
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string> label_path(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = name.find('/', start);
        parts.emplace_back(
            name.substr(start, slash == std::string_view::npos ? name.npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); }))
        return {std::string(name)};
    return parts;
}

int natural_order(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (true) {
        if (j >= b.size())
            return i >= a.size() ? 0 : 1;
        if (i >= a.size())
            return -1;
        std::size_t ii = i, jj = j;
        const char32_t ca = label_tree_next_scalar(a, ii);
        const char32_t cb = label_tree_next_scalar(b, jj);
        if (label_tree_is_digit(ca) && label_tree_is_digit(cb)) {
            auto run = [](std::string_view s, std::size_t& k) {
                const std::size_t from = k;
                while (k < s.size() && s[k] >= '0' && s[k] <= '9')
                    ++k;
                auto digits = s.substr(from, k - from);
                const auto first = digits.find_first_not_of('0');
                return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
            };
            const auto ra = run(a, i);
            const auto rb = run(b, j);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        i = ii;
        j = jj;
        const auto la = label_tree_lower_scalar(ca);
        const auto lb = label_tree_lower_scalar(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
    }
}

std::vector<LabelTreeRow> label_rows(const std::vector<MailLabel>& labels,
                                     const std::set<std::string>& collapsed) {
    std::vector<LabelTreeItem> items;
    for (const auto& label : labels) {
        if (label.type == LabelType::User)
            items.push_back({label_path(label.name), &label});
    }
    std::vector<const LabelTreeItem*> pointers;
    for (const auto& item : items)
        pointers.push_back(&item);
    std::vector<LabelTreeRow> out;
    label_tree_append(pointers, {}, collapsed, out);
    return out;
}

std::vector<std::string> LabelTreeRow::label_ids() const {
    std::vector<std::string> ids;
    if (label)
        ids.push_back(label->id);
    ids.insert(ids.end(), descendant_ids.begin(), descendant_ids.end());
    return ids;
}

std::string LabelTreeRow::delete_message() const {
    const auto n = descendant_ids.size();
    std::string first;
    if (n == 1)
        first = label ? "The label inside it is deleted too. " : "The label inside it is deleted. ";
    else if (n >= 2)
        first = "The " + std::to_string(n) + " labels inside it are deleted" +
                (label ? " too. " : ". ");
    const std::string middle = label_ids().size() == 1 ? "the label off its conversations"
                                                       : "them off their conversations";
    return first + "Gmail takes " + middle + ". No mail is deleted.";
}

std::optional<std::uint32_t> parse_hex_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

std::optional<std::uint32_t> label_mark(const parvex_protocol::snapshot::LabelColor& color,
                                        bool force_background) {
    const auto background = parse_hex_colour(color.background_color);
    const auto text = parse_hex_colour(color.text_color);
    if (!background || !text)
        return std::nullopt;
    if (force_background)
        return background;
    return parvex_theme::color::luminance(*background) <= 0.6f ? background : text;
}

}  // namespace parvex_client::sidebar
