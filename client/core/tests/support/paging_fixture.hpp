// MailApp showing a long view made from the captured Inbox: rows "t0", "t1" … built from the
// captured first row, so list windows, selections and bulk jobs can be driven over views far
// longer than the demo mailbox.
#pragma once

#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace client_test {

// `count` captured-looking rows with ids `prefix` + index, from `first`.
inline json view_rows(std::uint64_t first, std::uint64_t count, const std::string& prefix = "t") {
    const json model = load("snapshot_inbox")["rows"][0];
    json rows = json::array();
    for (std::uint64_t i = first; i < first + count; ++i) {
        json row = model;
        row["id"] = prefix + std::to_string(i);
        row["subject"] = "Conversation " + std::to_string(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<std::string> view_ids(std::uint64_t first, std::uint64_t count,
                                         const std::string& prefix = "t") {
    std::vector<std::string> ids;
    for (std::uint64_t i = first; i < first + count; ++i)
        ids.push_back(prefix + std::to_string(i));
    return ids;
}

class PagingFixture : public AppFixture {
  protected:
    // The engine connects and shows the Inbox as a view of `total` conversations whose first
    // `loaded` rows are loaded, at `revision`.
    void show_view(std::uint64_t total, std::uint64_t loaded = 25, std::uint64_t revision = 7) {
        deliver(rpc::Connected{});
        json s = load("snapshot_inbox");
        s["rows"] = view_rows(0, loaded);
        s["total"] = total;
        s["conversationTotal"] = total;
        s["hasMore"] = loaded < total;
        s["revision"] = revision;
        respond_last("state.snapshot", s);
        ASSERT_TRUE(app().snapshot) << app().notices.status;
    }

    // A "list.window" answer for the shown view.
    json window(std::uint64_t offset, std::uint64_t rows, std::uint64_t total,
                std::uint64_t revision = 7) {
        return json{{"accountId", "demo"},        {"revision", revision},
                    {"offset", offset},           {"total", total},
                    {"conversationTotal", total}, {"rows", view_rows(offset, rows)}};
    }

    // Sends "list.window" for `offset` as the thread list does; the request id.
    std::uint64_t ask_window(std::uint64_t offset) {
        parvex_client::paging::PagingRequest wanted;
        wanted.kind = parvex_client::paging::PagingKind::ListWindow;
        wanted.scope = app().list_scope();
        wanted.generation = app().snapshot_generation;
        wanted.offset = offset;
        json params = {{"accountId", "demo"},
                       {"folder", app().list.folder},
                       {"split", app().list.split},
                       {"offset", offset},
                       {"limit", 25}};
        auto id = app().dispatch_json("list.window", std::move(params),
                                      app::Intent::Paging{std::move(wanted)});
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    // A "selection.ids" answer naming `ids` at their positions.
    static json selection(const std::vector<std::string>& ids, std::uint64_t total,
                          std::vector<std::uint64_t> positions = {}, bool truncated = false,
                          std::uint64_t revision = 7) {
        if (positions.empty()) {
            for (std::uint64_t i = 0; i < ids.size(); ++i)
                positions.push_back(i);
        }
        json stats = {{"unread", 0}, {"starred", 0}, {"important", 0},
                      {"muted", 0},  {"spam", 0},    {"labelCounts", json::object()}};
        return json{{"accountId", "demo"},    {"revision", revision}, {"ids", ids},
                    {"positions", positions}, {"total", total},       {"truncated", truncated},
                    {"stats", stats}};
    }
};

}  // namespace client_test
