#include "parvex_client/composer/body.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "parvex_client/composer/recipients.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace parvex_client::composer {
namespace {

std::atomic<std::uint64_t> g_body_ids{0};

bool format_bool(const nlohmann::json& m, const char* key, bool& out) {
    auto it = m.find(key);
    if (it == m.end())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

std::string css_rgba(parvex_theme::colors::Hsla c) {
    const auto rgba = parvex_theme::colors::to_rgba(c);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %.3f)",
                  static_cast<int>(std::lround(rgba.r * 255.0f)),
                  static_cast<int>(std::lround(rgba.g * 255.0f)),
                  static_cast<int>(std::lround(rgba.b * 255.0f)), static_cast<double>(rgba.a));
    return buffer;
}

bool white_space_only(std::string_view text) {
    for (char32_t c : utf8_to_u32(text)) {
        if (!is_white_space(c))
            return false;
    }
    return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

std::uint64_t Editor::send(const nlohmann::json& command) {
    const std::uint64_t number = next_++;
    native_->send(command.dump(), number);
    return number;
}

std::vector<nlohmann::json> Editor::events() {
    std::vector<nlohmann::json> out;
    while (auto text = native_->next_event()) {
        auto value = nlohmann::json::parse(*text, nullptr, false);
        if (!value.is_discarded())
            out.push_back(std::move(value));
    }
    return out;
}

Format Format::read(const nlohmann::json& m) {
    Format f;
    if (!m.is_object())
        return {};
    bool ok = format_bool(m, "bold", f.bold) && format_bool(m, "italic", f.italic) &&
              format_bool(m, "underline", f.underline) && format_bool(m, "strike", f.strike) &&
              format_bool(m, "bulletList", f.bullet_list) &&
              format_bool(m, "orderedList", f.ordered_list) &&
              format_bool(m, "canIndentList", f.can_indent_list) &&
              format_bool(m, "canOutdentList", f.can_outdent_list);
    if (auto it = m.find("link"); ok && it != m.end() && !it->is_null()) {
        if (it->is_string())
            f.link = it->get<std::string>();
        else
            ok = false;
    }
    if (auto it = m.find("quoteLevel"); ok && it != m.end()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() <= UINT32_MAX)
            f.quote_level = static_cast<std::uint32_t>(it->get<std::uint64_t>());
        else if (it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
                 it->get<std::int64_t>() <= UINT32_MAX)
            f.quote_level = static_cast<std::uint32_t>(it->get<std::int64_t>());
        else
            ok = false;
    }
    return ok ? f : Format{};
}

Body::Body(const model::Draft& draft) : id(++g_body_ids), focus(FocusHandle::make()) {
    set_html(opening_html(draft));
}

void Body::attach(EditorCreation created) {
    if (!created.ok()) {
        create_error = created.error();
        failed = true;
        return;
    }
    if (created.value())
        editor.emplace(std::move(created).value());
}

Body::Body() : id(++g_body_ids), focus(FocusHandle::make()) {}

Body::~Body() = default;

bool Body::current() const {
    return !has_ready_editor() || (read_state == ReadState::Fresh && read_mark >= seen_version);
}

void Body::set_html(std::string text) {
    html = std::move(text);
    preview = preview_text(html);
    bytes = json_bytes(html);
    empty = html.empty();
}

std::optional<std::uint64_t> Body::send(const nlohmann::json& command) {
    if (!has_ready_editor())
        return std::nullopt;
    return editor->send(command);
}

void Body::load(std::string text) {
    const bool was_pending = read_state == ReadState::Pending;
    const bool old_quiet = read_quiet;
    const bool old_outdated = read_outdated;
    set_html(std::move(text));
    read_state = ReadState::Stale;
    if (!has_ready_editor())
        return;
    send({{"type", "load"}, {"html", html}});
    const auto number = send({{"type", "getHTML"}});
    read_state = ReadState::Pending;
    read_outdated = false;
    read_mark = *number;
    read_quiet = was_pending ? (old_quiet && !old_outdated) : true;
}

void Body::read() {
    if (read_state == ReadState::Pending) {
        read_quiet = false;
        return;
    }
    if (!has_ready_editor())
        return;
    const auto number = send({{"type", "getHTML"}});
    read_state = ReadState::Pending;
    read_outdated = false;
    read_quiet = false;
    read_mark = *number;
}

void Body::insert_text(std::string_view text) {
    if (!has_ready_editor()) {
        set_html(html + text_html(text));
        return;
    }
    send({{"type", "insertText"}, {"text", std::string(text)}});
}

void Body::insert_quote(std::string_view text) {
    send({{"type", "insertQuote"}, {"text", std::string(text)}});
}

void Body::command(std::string_view name) {
    send({{"type", "command"}, {"name", std::string(name)}});
}

void Body::set_link(std::string_view href) {
    send({{"type", "setLink"}, {"href", std::string(href)}});
}

void Body::focus_at(std::string_view at) {
    send({{"type", "focus"}, {"at", std::string(at)}});
}

void Body::focus_after_block(std::uint64_t index) {
    send({{"type", "focus"}, {"at", {{"afterBlock", index}}}});
}

void Body::sync_insets(std::uint32_t top, std::uint32_t right, std::uint32_t bottom,
                       std::uint32_t left) {
    const std::array<std::uint32_t, 4> wanted{top, right, bottom, left};
    if (!has_ready_editor() || insets == wanted)
        return;
    send({{"type", "setInsets"},
          {"top", top},
          {"right", right},
          {"bottom", bottom},
          {"left", left}});
    insets = wanted;
}

void Body::sync_editable(bool on) {
    if (!has_ready_editor() || editable_sent == on)
        return;
    send({{"type", "setEditable"}, {"editable", on}});
    editable_sent = on;
}

void Body::freeze() {
    sync_editable(false);
    if (read_state == ReadState::Pending)
        read_outdated = true;
    else if (read_state == ReadState::Fresh)
        read_state = ReadState::Stale;
}

void Body::frame(EditorRect bounds, EditorRect clip, bool show, bool want_focus) {
    if (!editor)
        return;
    auto& native = editor->native();
    if (!show) {
        native.frame(false, bounds, clip);
        focus_requested = false;
        shown = false;
        return;
    }
    const bool now_shown = native.frame(ready, bounds, clip);
    if (want_focus && ready) {
        if (!focus_requested)
            native.focus();
        else if (!shown && now_shown)
            native.resume();
        focus_requested = true;
    } else {
        focus_requested = false;
    }
    shown = now_shown;
}

void Body::hide() {
    if (!editor)
        return;
    editor->native().hide();
    focus_requested = false;
    shown = false;
}

std::string editor_theme_css(const parvex_theme::colors::MailColors& c) {
    const std::string text = css_rgba(c.text);
    const std::string caret = css_rgba(c.focus);
    const std::string quote = css_rgba(c.text_muted);
    const std::string selection = css_rgba(c.accent_tint);
    std::string css;
    css += "html, body { font: 14px/22px -apple-system, system-ui, sans-serif; color: " + text +
           "; }\n";
    css += ".ProseMirror { caret-color: " + caret + "; }\n";
    css += ".ProseMirror a { color: " + caret + "; }\n";
    css += ".ProseMirror blockquote { color: " + quote + "; }\n";
    css += "::selection { background: " + selection + "; }\n";
    css += ":root { --quote-1: " + quote + "; --quote-2: " + css_rgba(c.info) +
           "; --quote-3: " + css_rgba(c.text_faint) + "; }\n";
    css +=
        ".ProseMirror > div:only-child:has(> br:only-child)::before { content: \"Write your "
        "message\u2026\"; color: " +
        quote + "; position: absolute; pointer-events: none; }\n";
    return css;
}

void Body::set_theme(const parvex_theme::colors::MailColors& colors, bool dark) {
    if (!editor)
        return;
    std::string css = editor_theme_css(colors);
    if (css == theme_css)
        return;
    editor->native().set_theme(css, dark);
    theme_css = std::move(css);
}

std::size_t json_bytes(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        .size();
}

std::string opening_html(const model::Draft& draft) {
    if (draft.format && *draft.format == "html")
        return draft.html.value_or(std::string());
    if (draft.html)
        return *draft.html;
    return text_html(draft.body);
}

std::pair<std::string, std::optional<std::uint64_t>> early_reply_html(std::string_view typed,
                                                                      std::string_view engine) {
    if (white_space_only(preview_text(typed)))
        return {std::string(engine), std::nullopt};
    std::uint64_t blocks = 0;
    int depth = 0;
    for (std::size_t at = typed.find('<'); at != std::string_view::npos;
         at = typed.find('<', at + 1)) {
        const std::size_t close = typed.find('>', at);
        if (close == std::string_view::npos)
            break;
        std::string_view tag = typed.substr(at + 1, close - at - 1);
        const bool closing = !tag.empty() && tag.front() == '/';
        while (!tag.empty() && tag.front() == '/')
            tag.remove_prefix(1);
        const std::size_t end = tag.find_first_of(" \t\r\n\f/");
        const std::string_view name = tag.substr(0, end);
        if (name == "div" || name == "ul" || name == "ol" || name == "li" || name == "blockquote") {
            if (closing) {
                depth = std::max(0, depth - 1);
            } else {
                if (depth == 0)
                    ++blocks;
                ++depth;
            }
        }
        at = close;
    }
    std::string_view rest = engine;
    constexpr std::string_view kEmptyBlock = "<div><br></div>";
    if (rest.substr(0, kEmptyBlock.size()) == kEmptyBlock)
        rest.remove_prefix(kEmptyBlock.size());
    std::string html(typed);
    html.append(rest);
    if (blocks == 0)
        return {std::move(html), std::nullopt};
    return {std::move(html), blocks - 1};
}

std::string text_html(std::string_view text) {
    if (text.empty())
        return {};
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    out.reserve(text.size() + 16 * lines.size());
    for (std::string_view raw : lines) {
        std::u32string line;
        for (char32_t c : utf8_to_u32(raw)) {
            if (c != U'\r')
                line += c;
        }
        bool blank = true;
        for (char32_t c : line)
            blank = blank && is_white_space(c);
        if (blank) {
            out += "<div><br></div>";
            continue;
        }
        out += "<div>";
        char32_t previous = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char32_t c = line[i];
            if (c == U' ' || c == U'\t') {
                const bool hard =
                    i == 0 || previous == U' ' || previous == 0xA0 || i + 1 == line.size();
                out += hard ? "&nbsp;" : " ";
                previous = hard ? 0xA0 : U' ';
                continue;
            }
            previous = c;
            switch (c) {
                case 0xA0:
                    out += "&nbsp;";
                    break;
                case U'&':
                    out += "&amp;";
                    break;
                case U'<':
                    out += "&lt;";
                    break;
                case U'>':
                    out += "&gt;";
                    break;
                default:
                    out += u32_to_utf8(std::u32string(1, c));
            }
        }
        out += "</div>";
    }
    return out;
}

std::string preview_text(std::string_view html, std::size_t limit) {
    std::string out;
    std::size_t at = 0;
    bool walked_all = false;
    while (out.size() <= limit) {
        const std::size_t open = html.find('<', at);
        if (open == std::string_view::npos) {
            walked_all = false;
            break;
        }
        const std::size_t close = html.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(html.substr(at, open - at));
        std::string_view tag = html.substr(open + 1, close - open - 1);
        const bool closing = !tag.empty() && tag.front() == '/';
        while (!tag.empty() && tag.front() == '/')
            tag.remove_prefix(1);
        const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n\f/"));
        if (name == "br") {
            if (out.empty() || out.back() != '\n')
                out += '\n';
        } else if (closing && (name == "li" || name == "div" || name == "blockquote")) {
            out += '\n';
        }
        at = close + 1;
    }
    (void)walked_all;
    if (out.size() <= limit)
        out.append(html.substr(std::min(at, html.size())));
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&#39;", "'");
    replace_all(out, "&nbsp;", "\u00A0");
    replace_all(out, "&amp;", "&");
    if (out.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    std::u32string chars = utf8_to_u32(out);
    while (!chars.empty() && is_white_space(chars.back()))
        chars.pop_back();
    return u32_to_utf8(chars);
}

}  // namespace parvex_client::composer
