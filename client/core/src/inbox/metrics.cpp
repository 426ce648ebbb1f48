#include "parvex_client/inbox/metrics.hpp"

#include <algorithm>

#include "parvex_client/model/preferences.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::inbox {

double sidebar_fraction(double viewport_width, double docked_openness) {
    if (viewport_width < kNarrowWidth)
        return 0;
    return std::clamp(docked_openness, 0.0, 1.0);
}

bool narrow_layout(double viewport_width, double sidebar_width, double fraction) {
    return viewport_width - sidebar_width * fraction < kNarrowWidth;
}

bool compact_density(const parvex_protocol::snapshot::Snapshot* main) {
    return main &&
           model::named<model::ListDensity>(main->settings.density) == model::ListDensity::Compact;
}

RowMetrics row_metrics(bool compact, double column_width, bool narrow, bool inbox) {
    RowMetrics m;
    m.row_height = compact ? 30 : 36;
    m.tall_row_height = compact ? 44 : 52;
    m.heading_height = compact ? 24 : 30;
    const double w = column_width;
    const double date = std::clamp(w * 0.17, 128.0, 160.0);
    m.date_width = static_cast<float>(date);
    const double text = narrow ? w - 32 - 16 - 8 : w - 32 - 16 - 8 - date - 68 - 44 - 24;
    m.text_width = static_cast<float>(text);
    m.narrow = narrow;
    m.inbox = inbox;
    return m;
}

bool is_draft_view(std::string_view folder) {
    return folder == "Drafts" || folder == "Scheduled";
}

bool search_active(std::string_view query) {
    return !rpc::trim_unicode(query).empty();
}

std::string view_title(std::string_view folder, std::string_view query, bool switch_pending,
                       const std::vector<parvex_protocol::snapshot::MailLabel>* labels) {
    if (!switch_pending && search_active(query))
        return "Search";
    constexpr std::string_view kLabelPrefix = "label:";
    if (folder.starts_with(kLabelPrefix)) {
        const auto id = folder.substr(kLabelPrefix.size());
        if (labels) {
            for (const auto& label : *labels) {
                if (label.id == id)
                    return label.name;
            }
        }
        return "Label";
    }
    if (folder == "Archive")
        return "Done";
    return std::string(folder);
}

std::string count_text(std::string_view folder, std::uint64_t count, bool searching) {
    if (folder == "All Mail" && !searching)
        return std::to_string(count) + " downloaded";
    return std::to_string(count);
}

}  // namespace parvex_client::inbox
