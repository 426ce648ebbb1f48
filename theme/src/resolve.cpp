#include "parvex_theme/resolve.hpp"

#include <algorithm>
#include <initializer_list>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/generate.hpp"

namespace parvex_theme::resolve {
namespace {

using color::Against;
using color::Rgb;
using format::Palette;
using format::Role;

constexpr float kText = 4.5f;  // legibility of text
constexpr float kMark = 3.0f;  // legibility of non-text marks
constexpr std::uint8_t kWashAlpha = 69;
constexpr std::uint8_t kChipAlpha = 36;
// The row loop settles in a few passes; the bound only guards against a palette whose given row
// colours and texts keep pushing each other without settling.
constexpr int kMaxRowPasses = 64;

struct ModeConstants {
    Packed default_canvas;
    Packed default_accent;
    float selected_sidebar;  // mix of sidebar toward text
    float sidebar_hover;     // mix of sidebar toward text
    float hover_amount;      // for `hover_of`
    float accent_tint;       // mix of canvas toward accent
    int hover_canvas_share;  // default hover: canvas share of canvas/line
    int control_canvas_share;
    Translucent shadow_soft;
    Translucent shadow_strong;
    Translucent shadow_medium;
};

constexpr ModeConstants kDarkMode{0x17171A, 0x8F87FF, 0.10f,      0.05f,      0.12f,     0.24f,
                                  65,       40,       0x00000038, 0x00000080, 0x00000066};
constexpr ModeConstants kLightMode{0xFFFFFF, 0x6457F0, 0.08f,      0.04f,      0.10f,     0.14f,
                                   60,       40,       0x1A1D2612, 0x1A1D2633, 0x1A1D261F};

constexpr std::array<Role, 4> kRowRoles = {Role::RowHover, Role::RowCursor, Role::RowChecked,
                                           Role::RowCheckedCursor};

Rgb rgb(Packed c) noexcept {
    return color::to_rgb(c);
}
Packed q(Rgb c) noexcept {
    return color::quantise(c);
}
float lum(Rgb c) noexcept {
    return color::luminance(q(c));
}

std::vector<Against> at(std::initializer_list<Rgb> surfaces, float need) {
    std::vector<Against> out;
    out.reserve(surfaces.size());
    for (const Rgb& s : surfaces)
        out.push_back({s, need});
    return out;
}

Translucent with_alpha(Rgb c, std::uint8_t alpha) noexcept {
    return (Translucent{q(c)} << 8) | alpha;
}

// Resolves one palette; each method is one step of the resolving order and fills its fields.
class PaletteResolver {
  public:
    PaletteResolver(const Palette& given, bool dark)
        : given_(given),
          dark_(dark),
          mode_(dark ? kDarkMode : kLightMode),
          paper_(dark ? color::kBlack : color::kWhite),
          ink_(dark ? color::kWhite : color::kBlack) {}

    Resolved run() {
        fill_palette();
        surfaces();
        row_fill_defaults();
        first_text();
        row_loop();
        raised_text();
        controls();
        warning_wash();
        status_on_rows();
        sidebar_items();
        accent_and_focus();
        status_fills();
        faint_text();
        out_.shadow_soft = mode_.shadow_soft;
        out_.shadow_strong = mode_.shadow_strong;
        out_.shadow_medium = mode_.shadow_medium;
        out_.dark = dark_;
        list_adjusted();
        return std::move(out_);
    }

  private:
    Rgb role(Role r) const { return rgb(*p_[r]); }
    bool given(Role r) const { return given_.has(r); }

    Rgb make_room(Rgb x) const {
        const std::array<Rgb, 1> others{ink_};
        return color::room_for(x, paper_, others, kText);
    }

    // Keep at least the gap `reference` has on `surface` (raised by `factor`), never below 4.5
    // and never more than the ink reaches there.
    float gap(Rgb reference, float factor, Rgb surface) const {
        return std::min(std::max(color::ratio(reference, surface) * factor, kText),
                        color::ratio(ink_, surface));
    }

    void fill_palette() {
        p_ = given_;
        if (!p_.has(Role::Canvas))
            p_[Role::Canvas] = mode_.default_canvas;
        if (!p_.has(Role::Accent))
            p_[Role::Accent] = mode_.default_accent;
        p_ = generate::fill(p_, dark_);
        canvas_ = role(Role::Canvas);
        out_.canvas = *p_[Role::Canvas];
        out_.accent = *p_[Role::Accent];
        out_.line = *p_[Role::Line];
        out_.text_faint = *p_[Role::TextFaint];
        out_.info = *p_[Role::Info];
        out_.success = *p_[Role::Success];
        out_.warning = *p_[Role::Warning];
        out_.danger = *p_[Role::Danger];
    }

    void surfaces() {
        const Packed canvas = out_.canvas;
        const Packed line = out_.line;
        const Packed control = p_.has(Role::Control)
                                   ? *p_[Role::Control]
                                   : color::mix_percent(canvas, mode_.control_canvas_share, line);
        const Packed hover = p_.has(Role::Hover)
                                 ? *p_[Role::Hover]
                                 : color::mix_percent(canvas, mode_.hover_canvas_share, line);
        const Packed raised = p_.has(Role::Raised) ? *p_[Role::Raised]
                              : dark_              ? color::mix_percent(canvas, 80, line)
                                                   : canvas;
        sidebar_ = make_room(role(Role::Sidebar));
        raised_ = make_room(rgb(raised));
        control_ = make_room(rgb(control));
        hover_ = make_room(rgb(hover));
        line_surface_ = make_room(rgb(line));
    }

    void row_fill_defaults() {
        const Rgb text = role(Role::Text);
        const Rgb secondary = role(Role::TextSecondary);
        fills_ = row_fills(canvas_, hover_, text, secondary, dark_);
        const auto raised_fills = row_fills(raised_, hover_, text, secondary, dark_);
        raised_hover_ = raised_fills[0];
        raised_cursor_ = raised_fills[1];
    }

    // The row fills the palette does not give, each at `need`, appended in role order.
    void append_default_rows(std::vector<Against>& to, float need) const {
        for (std::size_t i = 0; i < kRowRoles.size(); ++i) {
            if (!given(kRowRoles[i]))
                to.push_back({fills_[i], need});
        }
    }

    void first_text() {
        u_ = at({canvas_, sidebar_, raised_, raised_hover_, raised_cursor_}, kText);
        append_default_rows(u_, kText);
        text_ = color::reads(role(Role::Text), u_);
        text_muted_ = color::reads(role(Role::TextMuted), at({canvas_, raised_}, kText));
        const std::vector<Against> secondary{{canvas_, gap(text_muted_, 1.15f, canvas_)},
                                             {raised_, gap(text_muted_, 1.15f, raised_)},
                                             {sidebar_, kText}};
        text_secondary_ = color::reads(role(Role::TextSecondary), secondary);
        std::vector<Against> on_rows = at({canvas_}, kText);
        append_default_rows(on_rows, kText);
        secondary_on_rows_ = color::reads(role(Role::TextSecondary), on_rows);
    }

    // Given row colours are moved clear of the texts, the texts are checked on the rows, and
    // both repeat until the texts stop changing at 8-bit precision.
    void row_loop() {
        Rgb t = text_;
        Rgb s = secondary_on_rows_;
        for (int pass = 0; pass < kMaxRowPasses; ++pass) {
            for (std::size_t i = 0; i < kRowRoles.size(); ++i) {
                if (given(kRowRoles[i])) {
                    const std::array<Rgb, 2> texts{t, s};
                    rows_[i] = color::room_for(role(kRowRoles[i]), paper_, texts, kText);
                } else {
                    rows_[i] = fills_[i];
                }
            }
            muted_on_hover_ = color::reads(text_muted_, at({canvas_, rows_[0]}, kText));
            muted_on_selection_ =
                color::reads(text_muted_, at({rows_[1], rows_[2], rows_[3]}, kText));
            const std::vector<Against> s_against{
                {canvas_, gap(muted_on_hover_, 1.15f, canvas_)},
                {rows_[0], gap(muted_on_hover_, 1.15f, rows_[0])},
                {rows_[1], gap(muted_on_selection_, 1.0f, rows_[1])},
                {rows_[2], gap(muted_on_selection_, 1.0f, rows_[2])},
                {rows_[3], gap(muted_on_selection_, 1.0f, rows_[3])}};
            const Rgb s_next = color::reads(s, s_against);
            std::vector<Against> t_against = u_;
            t_against.insert(t_against.end(), {{canvas_, gap(text_secondary_, 1.15f, canvas_)},
                                               {raised_, gap(text_secondary_, 1.15f, raised_)},
                                               {canvas_, gap(s_next, 1.15f, canvas_)},
                                               {rows_[0], gap(s_next, 1.15f, rows_[0])},
                                               {rows_[1], gap(s_next, 1.0f, rows_[1])},
                                               {rows_[2], gap(s_next, 1.0f, rows_[2])},
                                               {rows_[3], gap(s_next, 1.0f, rows_[3])}});
            const Rgb t_next = color::reads(t, t_against);
            if (q(s_next) == q(s) && q(t_next) == q(t))
                break;
            s = s_next;
            t = t_next;
        }
        text_ = t;
        secondary_on_rows_ = s;
        out_.row_hover = q(rows_[0]);
        out_.row_cursor = q(rows_[1]);
        out_.row_checked = q(rows_[2]);
        out_.row_checked_cursor = q(rows_[3]);
    }

    void raised_text() {
        const auto on_raised = at({raised_, control_, raised_hover_, raised_cursor_}, kText);
        Rgb secondary = color::reads(role(Role::TextSecondary), on_raised);
        const float l = lum(secondary);
        const bool ink_side =
            std::all_of(on_raised.begin(), on_raised.end(), [&](const Against& a) {
                const float surface = lum(a.background);
                return dark_ ? l > surface : l < surface;
            });
        if (!ink_side)
            secondary = color::reads_toward(role(Role::TextSecondary), on_raised, ink_);
        out_.text_secondary_on_raised = q(secondary);
        out_.text_muted_on_raised = q(color::reads(role(Role::TextMuted), on_raised));
        out_.danger_on_raised = q(color::reads(role(Role::Danger), on_raised));
    }

    void controls() {
        const auto k =
            at({canvas_, raised_, control_, hover_, line_surface_, raised_hover_, raised_cursor_},
               kText);
        out_.text_on_controls = q(color::reads(text_, k));
        out_.text_secondary_on_controls = q(color::reads(role(Role::TextSecondary), k));
        out_.text_muted_on_controls = q(color::reads(
            role(Role::TextMuted), at({canvas_, rows_[0], rows_[1], control_}, kText)));
    }

    std::array<Rgb, 5> row_surfaces() const {
        return {canvas_, rows_[0], rows_[1], rows_[2], rows_[3]};
    }

    void warning_wash() {
        const auto rows = row_surfaces();
        const Rgb w = wash(role(Role::Warning), paper_, rows, ink_, kWashAlpha);
        out_.wash = with_alpha(w, kWashAlpha);
        std::vector<Against> under;
        for (const Rgb& r : rows)
            under.push_back({drawn_over(r, w, kWashAlpha), kText});
        out_.text_on_wash = q(color::reads(text_, under));
    }

    void status_on_rows() {
        const auto rows = row_surfaces();
        const auto on_rows = [&](Role r, float need) {
            std::vector<Against> a;
            for (const Rgb& s : rows)
                a.push_back({s, need});
            return q(color::reads(role(r), a));
        };
        out_.warning_on_rows = on_rows(Role::Warning, kText);
        out_.success_on_rows = on_rows(Role::Success, kText);
        out_.danger_on_rows = on_rows(Role::Danger, kText);
        out_.info_mark = on_rows(Role::Info, kMark);
        out_.warning_mark = on_rows(Role::Warning, kMark);
    }

    void sidebar_items() {
        sidebar_hover_ = make_room(color::mix(sidebar_, text_, mode_.sidebar_hover));
        sidebar_selected_ = make_room(given(Role::SidebarSelected)
                                          ? role(Role::SidebarSelected)
                                          : color::mix(sidebar_, text_, mode_.selected_sidebar));
    }

    void accent_and_focus() {
        const Rgb accent = role(Role::Accent);
        out_.accent_text =
            q(color::reads(accent, at({canvas_, raised_, sidebar_, sidebar_selected_}, kText)));
        accent_tint_ = color::mix(canvas_, accent, mode_.accent_tint);
        const Rgb focus = given(Role::Focus) ? role(Role::Focus) : accent;
        out_.focus =
            q(color::reads(focus, at({canvas_, sidebar_, raised_, control_, hover_, rows_[0],
                                      rows_[2], rows_[3], rows_[1], raised_hover_, raised_cursor_,
                                      accent_tint_, sidebar_hover_, sidebar_selected_},
                                     kMark)));
    }

    // The text colour for a filled background.
    Packed on_fill(Packed fill) const {
        if (p_.has(Role::OnAccent) && color::contrast(*p_[Role::OnAccent], fill) >= kText)
            return *p_[Role::OnAccent];
        const Rgb f = rgb(fill);
        if (color::contrast(0xFFFFFF, fill) >= kText &&
            color::ratio(color::kWhite, color::hover_of(f, 0xFFFFFF, mode_.hover_amount)) >= kText)
            return 0xFFFFFF;
        const Packed text = q(text_);
        const Packed canvas = out_.canvas;
        const bool text_lighter = color::luminance(text) > color::luminance(canvas);
        const Packed lighter = text_lighter ? text : canvas;
        const Packed darker = text_lighter ? canvas : text;
        for (const Packed c : {lighter, darker}) {
            if (color::contrast(c, fill) >= kText)
                return c;
        }
        return color::contrast(0x000000, fill) > color::contrast(0xFFFFFF, fill) ? 0x000000
                                                                                 : 0xFFFFFF;
    }

    void status_fills() {
        const float amount = mode_.hover_amount;
        out_.on_accent = on_fill(out_.accent);
        out_.accent_hover = q(color::hover_of(rgb(out_.accent), out_.on_accent, amount));

        out_.on_danger = on_fill(out_.danger);
        const Rgb danger_fill = color::reads(rgb(out_.danger), at({rgb(out_.on_danger)}, kText));
        out_.danger_fill = q(danger_fill);
        out_.danger_fill_hover = q(color::hover_of(danger_fill, out_.on_danger, amount));

        out_.on_success = on_fill(out_.success);
        out_.success_hover = q(color::hover_of(rgb(out_.success), out_.on_success, amount));
        out_.on_warning = on_fill(out_.warning);
        out_.warning_hover = q(color::hover_of(rgb(out_.warning), out_.on_warning, amount));
        out_.on_info = on_fill(out_.info);
        out_.info_hover = q(color::hover_of(rgb(out_.info), out_.on_info, amount));
    }

    void faint_text() {
        const Rgb faint = role(Role::TextFaint);
        out_.text_faint_soft = q(color::reads(faint, at({canvas_, raised_}, 2.5f)));
        out_.text_faint_firm = q(color::reads(faint, at({canvas_, raised_}, 3.5f)));
    }

    void list_adjusted() {
        out_.sidebar = q(sidebar_);
        out_.raised = q(raised_);
        out_.control = q(control_);
        out_.hover = q(hover_);
        out_.line_surface = q(line_surface_);
        out_.raised_hover = q(raised_hover_);
        out_.raised_cursor = q(raised_cursor_);
        out_.text = q(text_);
        out_.text_secondary = q(text_secondary_);
        out_.text_secondary_on_rows = q(secondary_on_rows_);
        out_.text_muted = q(text_muted_);
        out_.text_muted_on_hover = q(muted_on_hover_);
        out_.text_muted_on_selection = q(muted_on_selection_);
        out_.sidebar_hover = q(sidebar_hover_);
        out_.sidebar_selected = q(sidebar_selected_);
        out_.accent_tint = q(accent_tint_);

        const std::array<std::pair<Role, Packed>, 14> compared{{
            {Role::Sidebar, out_.sidebar},
            {Role::Text, out_.text},
            {Role::TextSecondary, out_.text_secondary},
            {Role::TextMuted, out_.text_muted},
            {Role::Raised, out_.raised},
            {Role::Control, out_.control},
            {Role::Hover, out_.hover},
            {Role::RowHover, out_.row_hover},
            {Role::RowCursor, out_.row_cursor},
            {Role::RowChecked, out_.row_checked},
            {Role::RowCheckedCursor, out_.row_checked_cursor},
            {Role::SidebarSelected, out_.sidebar_selected},
            {Role::Focus, out_.focus},
            {Role::OnAccent, out_.on_accent},
        }};
        for (const auto& [r, value] : compared) {
            if (given(r) && *given_[r] != value)
                out_.adjusted.push_back(r);
        }
    }

    const Palette& given_;
    const bool dark_;
    const ModeConstants& mode_;
    const Rgb paper_;
    const Rgb ink_;

    Palette p_;  // after defaults and filling
    Resolved out_;

    Rgb canvas_, sidebar_, raised_, control_, hover_, line_surface_;
    std::array<Rgb, 4> fills_{};  // row fills of the canvas: defaults of the row roles
    std::array<Rgb, 4> rows_{};   // the row fills as resolved
    Rgb raised_hover_, raised_cursor_;
    std::vector<Against> u_;  // surfaces every primary text must read on
    Rgb text_, text_muted_, text_secondary_, secondary_on_rows_;
    Rgb muted_on_hover_, muted_on_selection_;
    Rgb sidebar_hover_, sidebar_selected_, accent_tint_;
};

// The palette of one appearance: the base theme's, with each role the theme's own gives on top.
std::optional<Palette> merged(const format::Theme& theme, const format::Theme* base, bool dark) {
    const auto& own = dark ? theme.dark : theme.light;
    const std::optional<Palette>* from_base = nullptr;
    if (base != nullptr)
        from_base = dark ? &base->dark : &base->light;
    if (own && from_base != nullptr && *from_base) {
        Palette p = **from_base;
        for (std::size_t r = 0; r < format::kRoleCount; ++r) {
            if (own->roles[r])
                p.roles[r] = own->roles[r];
        }
        return p;
    }
    if (own)
        return own;
    if (from_base != nullptr && *from_base)
        return *from_base;
    return std::nullopt;
}

}  // namespace

ModePalette mode_palette(const format::Theme& theme, bool dark) {
    const format::Theme* base = theme.base ? builtin::get(*theme.base) : nullptr;
    if (auto p = merged(theme, base, dark))
        return {*p, dark};
    if (auto p = merged(theme, base, !dark))
        return {*p, !dark};
    return {Palette{}, dark};
}

Resolved resolve(const Palette& palette, bool dark) {
    return PaletteResolver(palette, dark).run();
}

Resolved resolve(const format::Theme& theme, bool dark) {
    const ModePalette m = mode_palette(theme, dark);
    return resolve(m.palette, m.dark);
}

Chip Resolved::chip(Packed label) const {
    const Rgb paper = dark ? color::kBlack : color::kWhite;
    const Rgb ink = dark ? color::kWhite : color::kBlack;
    std::array<Rgb, 5> surfaces;
    const auto packed_rows = rows();
    for (std::size_t i = 0; i < surfaces.size(); ++i)
        surfaces[i] = rgb(packed_rows[i]);
    const Rgb fill = resolve::wash(rgb(label), paper, surfaces, ink, kChipAlpha);
    std::vector<Against> tinted;
    for (const Rgb& s : surfaces)
        tinted.push_back({drawn_over(s, fill, kChipAlpha), kText});
    const Rgb text_colour = color::reads(color::mix(rgb(label), rgb(text), 0.3f), tinted);
    return {with_alpha(fill, kChipAlpha), q(text_colour)};
}

}  // namespace parvex_theme::resolve
