// The client side of the composer's rich-text body: the native editor that shows the editor page,
// the client's own copy of the body HTML with the values derived from it, the page commands, and
// the bookkeeping of body reads that tells whether the copy matches the page.
//
// The copy can lag the page by up to a second (the page reports changes in batches), so saving,
// closing and sending first read the body ("getHTML") unless the copy is current. Commands are
// sent only to a ready page; what matters is sent again when the page reports "ready". Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "parvex_client/composer/editor_host.hpp"
#include "parvex_client/model/draft.hpp"
#include "parvex_client/window.hpp"

namespace parvex_theme::colors {
struct MailColors;
}

namespace parvex_client::composer {

// The formatting state at the page's selection, from its last "state" message.
struct Format {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::optional<std::string> link;
    bool bullet_list = false;
    bool ordered_list = false;
    std::uint32_t quote_level = 0;
    bool can_indent_list = false;
    bool can_outdent_list = false;

    // The record of a "state" message; the defaults when any key has the wrong type.
    static Format read(const nlohmann::json& message);
    friend bool operator==(const Format&, const Format&) = default;
};

enum class ReadState : std::uint8_t { Stale, Pending, Fresh };

class Body {
  public:
    // A body for a draft, holding the HTML the draft opens with; no editor yet.
    explicit Body(const model::Draft& draft);
    // A body without an editor, holding nothing.
    Body();
    Body(Body&&) noexcept = default;
    Body& operator=(Body&&) noexcept = default;
    ~Body();

    std::optional<Editor> editor;
    std::uint64_t id = 0;
    std::string html;
    std::string preview;
    std::size_t bytes = 2;
    bool empty = true;
    Format format;
    std::optional<float> height;
    FocusHandle focus;
    ReadState read_state = ReadState::Stale;
    bool read_outdated = false;
    bool read_quiet = false;
    std::uint64_t read_mark = 0;
    std::uint64_t seen_version = 0;
    std::optional<std::pair<model::Draft, bool>> waiting_reply;
    std::string theme_css;
    std::optional<std::array<std::uint32_t, 4>> insets;
    std::optional<bool> editable_sent;
    bool ready = false;
    bool failed = false;
    bool file_drag = false;
    bool restarted = false;
    bool focus_requested = false;
    bool shown = false;
    std::optional<std::string> create_error;  // why the editor could not be made

    // Takes the made editor, or records why none could be made (`failed`).
    void attach(EditorCreation created);

    bool has_ready_editor() const { return editor.has_value() && ready; }
    // The client's copy is known to match the page.
    bool current() const;

    void set_html(std::string text);
    void load(std::string text);
    void read();
    void insert_text(std::string_view text);
    void insert_quote(std::string_view text);
    void command(std::string_view name);
    void set_link(std::string_view href);
    void focus_at(std::string_view at);
    void focus_after_block(std::uint64_t index);
    void sync_insets(std::uint32_t top, std::uint32_t right, std::uint32_t bottom,
                     std::uint32_t left);
    void sync_editable(bool editable);
    // Read-only before a send, a close or a replacement: a read in flight no longer counts and a
    // current copy must be read again.
    void freeze();
    void frame(EditorRect bounds, EditorRect clip, bool show, bool want_focus);
    // Hides the editor's view until the next frame shows it again.
    void hide();
    void set_theme(const parvex_theme::colors::MailColors& colors, bool dark);

  private:
    std::optional<std::uint64_t> send(const nlohmann::json& command);
};

// The page's theme style sheet for a colour set.
std::string editor_theme_css(const parvex_theme::colors::MailColors& colors);

// The size of `text` written as one JSON string, both quotation marks included.
std::size_t json_bytes(std::string_view text);
// The HTML a draft opens with.
std::string opening_html(const model::Draft& draft);
// What the user typed into a local reply joined with the engine's reply HTML, and the index of
// the last typed top-level block (none when nothing was typed).
std::pair<std::string, std::optional<std::uint64_t>> early_reply_html(std::string_view typed,
                                                                      std::string_view engine);
// Plain text as editor HTML: one block per line, the text escaped.
std::string text_html(std::string_view text);
// The plain text of editor HTML, at most `limit` bytes.
std::string preview_text(std::string_view html, std::size_t limit = std::string::npos);

}  // namespace parvex_client::composer
