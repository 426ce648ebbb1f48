// The label name, colour and request-failure rules, the subtree check and the split rewrite
// that label rename and deletion share.
#include "parvex_core/labels/labels.hpp"

#include "parvex_core/engine/engine.hpp"

#include <parvex_model/search.hpp>
#include <parvex_model/snooze.hpp>
#include <parvex_model/triage.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>

namespace parvex_core::labels {

namespace text = parvex_model::unicode_text;

namespace {

constexpr std::size_t kLabelNameMax = 225;
constexpr std::string_view kLabelNameRule = "Enter a label name of 1 to 225 characters.";

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto it = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
            it != values.end()) {
            out += *it++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> label_name_error(std::string_view name) {
    if (name.empty() || text::char_count(name) > kLabelNameMax ||
        name.find_first_of("\r\n") != std::string_view::npos)
        return std::string(kLabelNameRule);
    if (parvex_model::snooze::is_app_label_name(name))
        return fill("{} is reserved for Parvex snoozes.", {name});
    return std::nullopt;
}

const std::vector<std::string_view>& label_palette() {
    static const std::vector<std::string_view> palette = {
        "#000000", "#434343", "#666666", "#999999", "#cccccc", "#efefef", "#f3f3f3", "#ffffff",
        "#fb4c2f", "#ffad47", "#fad165", "#16a766", "#43d692", "#4a86e8", "#a479e2", "#f691b3",
        "#f6c5be", "#ffe6c7", "#fef1d1", "#b9e4d0", "#c6f3de", "#c9daf8", "#e4d7f5", "#fcdee8",
        "#efa093", "#ffd6a2", "#fce8b3", "#89d3b2", "#a0eac9", "#a4c2f4", "#d0bcf1", "#fbc8d9",
        "#e66550", "#ffbc6b", "#fcda83", "#44b984", "#68dfa9", "#6d9eeb", "#b694e8", "#f7a7c0",
        "#cc3a21", "#eaa041", "#f2c960", "#149e60", "#3dc789", "#3c78d8", "#8e63ce", "#e07798",
        "#ac2b16", "#cf8933", "#d5ae49", "#0b804b", "#2a9c68", "#285bac", "#653e9b", "#b65775",
        "#822111", "#a46a21", "#aa8831", "#076239", "#1a764d", "#1c4587", "#41236d", "#83334c",
        "#464646", "#e7e7e7", "#0d3472", "#b6cff5", "#0d3b44", "#98d7e4", "#3d188e", "#e3d7ff",
        "#711a36", "#fbd3e0", "#8a1c0a", "#f2b2a8", "#7a2e0b", "#ffc8af", "#7a4706", "#ffdeb5",
        "#594c05", "#fbe983", "#684e07", "#fdedc1", "#0b4f30", "#b3efd3", "#04502e", "#a2dcc1",
        "#c2c2c2", "#4986e7", "#2da2bb", "#b99aff", "#994a64", "#f691b2", "#ff7537", "#ffad46",
        "#662e37", "#ebdbde", "#cca6ac", "#094228", "#42d692", "#16a765"};
    return palette;
}

EngineResult<std::optional<LabelColor>> palette_color(std::optional<LabelColor> color) {
    if (!color)
        return std::optional<LabelColor>{};
    auto in_palette = [](const std::string& c) {
        const auto& p = label_palette();
        return std::find(p.begin(), p.end(), std::string_view(c)) != p.end();
    };
    LabelColor out;
    out.text_color = text::ascii_lowercase(color->text_color);
    out.background_color = text::ascii_lowercase(color->background_color);
    if (!in_palette(out.text_color) || !in_palette(out.background_color))
        return parvex_base::Err{EngineError::user_facing("Choose a colour from Gmail's palette.")};
    return std::optional<LabelColor>{std::move(out)};
}

EngineError request_error(parvex_gmail::GmailError error, std::string_view target,
                          std::string_view name, std::string_view action) {
    if (error.status == 400)
        return EngineError::user_facing(
            fill("Gmail didn't accept the label name {}. Choose another name.", {name}));
    if (error.status == 409)
        return EngineError::user_facing(fill("A label named {} already exists.", {name}));
    if (!error.maybe_sent)
        return EngineError(std::move(error));
    if (error.status) {
        switch (*error.status) {
            case 401:
            case 403:
            case 404:
            case 413:
            case 429:
                return EngineError(std::move(error));
            default:
                break;
        }
    }
    return EngineError::user_facing(fill(
        "Gmail didn't confirm that {} was {}. Check the label before trying again.",
        {target, action}));
}

EngineResult<std::vector<Row>> checked_rows(const std::vector<MailLabel>& directory,
                                            std::string_view name, std::string_view replacement,
                                            const std::set<std::string>& expected) {
    auto rows = parvex_model::labels::label_subtree(directory, name, replacement);
    if (rows.empty()) {
        const auto folded = text::lowercase(name);
        for (const auto& l : directory) {
            if (l.type == parvex_model::labels::LabelType::System &&
                text::lowercase(l.name) == folded)
                return parvex_base::Err{
                    EngineError::user_facing("Gmail's own labels can't be changed.")};
        }
        return parvex_base::Err{
            EngineError::user_facing(fill("There is no label named {}.", {name}))};
    }
    for (const auto& [label, _] : rows) {
        if (parvex_model::snooze::is_app_label_name(label.name))
            return parvex_base::Err{EngineError::user_facing(
                fill("Parvex keeps snoozes and reminders in {}, so it can't be changed.",
                     {kSnoozeLabelName}))};
    }
    std::set<std::string> ids;
    for (const auto& [label, _] : rows)
        ids.insert(label.id);
    if (ids != expected)
        return parvex_base::Err{EngineError::user_facing(
            fill("The labels in {} have changed. Check them and try again.", {name}))};
    return rows;
}

std::string rename_split_label(std::string_view token, std::string_view name,
                               std::string_view new_name) {
    auto terms = parvex_model::triage::split_label_terms(token);
    if (terms.size() != 1 || terms.front().second.empty() ||
        terms.front().second != text::lowercase(name))
        return std::string(token);
    if (text::contains_white_space(new_name))
        return "label:\"" + std::string(new_name) + "\"";
    return "label:" + std::string(new_name);
}

std::optional<std::string> rename_splits(std::vector<CustomSplit>& splits,
                                         const std::vector<Row>& rows) {
    std::optional<std::string> refusal;
    for (auto& split : splits) {
        const std::string original = split.query;
        std::string current = split.query;
        for (const auto& [label, new_name] : rows) {
            const auto folded = text::lowercase(label.name);
            auto terms = parvex_model::triage::split_label_terms(current);
            bool replaced = false;
            std::vector<std::string> tokens;
            tokens.reserve(terms.size());
            for (auto& [token, term] : terms) {
                if (!term.empty() && term == folded) {
                    tokens.push_back(rename_split_label(token, label.name, new_name));
                    replaced = true;
                } else {
                    tokens.push_back(std::move(token));
                }
            }
            if (!replaced)
                continue;
            std::string candidate;
            for (const auto& t : tokens) {
                if (!candidate.empty())
                    candidate += ' ';
                candidate += t;
            }
            if (parvex_model::triage::validate_split_query(candidate)) {
                current = original;
                if (!refusal)
                    refusal = fill(
                        "The split {} searches {}, and its search can't name {}. Choose another "
                        "name.",
                        {split.name, label.name, new_name});
                break;
            }
            current = std::move(candidate);
        }
        split.query = std::move(current);
    }
    return refusal;
}

EngineResult<void> refuse_searched(const std::vector<CustomSplit>& splits,
                                   const std::vector<Row>& rows) {
    for (const auto& split : splits) {
        auto terms = parvex_model::triage::split_label_terms(split.query);
        for (const auto& [label, _] : rows) {
            const auto by_name = text::lowercase(label.name);
            const auto by_id = text::lowercase(label.id);
            for (const auto& [token, term] : terms) {
                if (!term.empty() && (term == by_name || term == by_id))
                    return parvex_base::Err{EngineError::user_facing(fill(
                        "The split {} searches {}. Change the split before deleting the label.",
                        {split.name, label.name}))};
            }
        }
    }
    return {};
}

EngineError unlisted() {
    return EngineError::user_facing("Gmail's labels couldn't be listed. Try again in a moment.");
}

std::size_t label_depth(const MailLabel& label) {
    return static_cast<std::size_t>(std::count(label.name.begin(), label.name.end(), '/'));
}

Deleting::Deleting(std::shared_ptr<engine::Engine> engine,
                   std::shared_ptr<engine::Session> session, std::vector<std::string> ids)
    : engine_(std::move(engine)), session_(std::move(session)), ids_(std::move(ids)) {
    session_->begin_deleting(ids_);
    engine_->changed(session_->account_id);
}

Deleting::~Deleting() {
    session_->end_deleting(ids_);
    engine_->changed(session_->account_id);
}

}  // namespace parvex_core::labels
