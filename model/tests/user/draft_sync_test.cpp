#include <gtest/gtest.h>

#include <functional>

#include "parvex_model/draft_sync.hpp"

namespace parvex_model::draft_sync {
namespace {

constexpr const char* kBaseline = R"({"id":"d","to":"","subject":"","body":"","updatedAt":1})";

TEST(DraftSyncJson, DefaultStateAndRequiredLists) {
    auto state = read_draft_sync_text(R"({"links":[],"pending":[],"scan":null})");
    ASSERT_TRUE(state.ok()) << state.error().to_string();
    EXPECT_EQ(*state, DraftSyncState{});
    EXPECT_TRUE(state->is_valid());
    EXPECT_EQ(draft_sync_text(*state), R"({"links":[],"pending":[]})");

    for (const char* bad :
         {R"({"links":[]})", "{}", R"({"links":{},"pending":[]})",
          R"({"links":[],"pending":[]} [])", R"({"links":[],"links":[],"pending":[]})",
          R"({"links":[],"pending":[],"scan":{"items":[],"tokens":[],)"
          R"("complete":"yes"}})",
          R"({"links":[],"pending":[],"scan":{"items":[{"id":1}],"tokens":[],)"
          R"("complete":true}})"}) {
        EXPECT_FALSE(read_draft_sync_text(bad).ok()) << bad;
    }
    EXPECT_TRUE(read_draft_sync_text("{\"links\":[],\"pending\":[]}\n \r\t").ok());
}

TEST(DraftSyncJson, RoundTripsEveryRecordAndDropsUnknownKeys) {
    const std::string text =
        std::string(
            R"({"links":[{"localId":"l","remoteId":"r","remoteMessageId":"m","baseline":)") +
        kBaseline + R"(}],"pending":[{"localId":"l2","remoteId":"","token":"t","baseline":)" +
        kBaseline + R"(},{"localId":"l3","token":"t3","baseline":)" + kBaseline +
        R"(}],"scan":{"items":[{"id":"g1","messageId":"x"},{"id":""}],"pageToken":"p",)"
        R"("tokens":["a"],"complete":false,"missing":["g9"]}})";
    auto state = read_draft_sync_text(text);
    ASSERT_TRUE(state.ok()) << state.error().to_string();
    EXPECT_EQ(state->pending[0].remote_id, "");
    EXPECT_FALSE(state->pending[1].remote_id.has_value());
    EXPECT_EQ(draft_sync_text(*state), text);
    // An empty remote id of a pending upload and an empty scan item id are still valid.
    EXPECT_TRUE(state->is_valid());

    auto with_unknown = read_draft_sync_text(
        std::string(R"({"v":2,"links":[],"pending":[{"localId":"l","token":"t","extra":[],)"
                    R"("baseline":)") +
        kBaseline +
        R"(}],"scan":{"items":[{"id":"i","x":1}],"tokens":[],"complete":true,)"
        R"("pageToken":null,"missing":null,"y":{}}})");
    ASSERT_TRUE(with_unknown.ok()) << with_unknown.error().to_string();
    EXPECT_EQ(draft_sync_text(*with_unknown),
              std::string(R"({"links":[],"pending":[{"localId":"l","token":"t","baseline":)") +
                  kBaseline + R"(}],"scan":{"items":[{"id":"i"}],"tokens":[],"complete":true}})");
}

TEST(DraftSyncValidity, NonEmptyIdsAndHtmlBaselines) {
    draft::Draft baseline;
    baseline.id = "d";
    const DraftLink link{"l", "r", "m", baseline};
    const DraftSyncPending pending{"l", std::nullopt, "t", baseline};
    using Edit = std::function<void(DraftSyncState&)>;
    struct Case {
        std::string name;
        Edit edit;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"good", [](DraftSyncState&) {}, true},
        {"blank ids pass", [](DraftSyncState& s) { s.links[0].local_id = " "; }, true},
        {"link local", [](DraftSyncState& s) { s.links[0].local_id.clear(); }, false},
        {"link remote", [](DraftSyncState& s) { s.links[0].remote_id.clear(); }, false},
        {"link message", [](DraftSyncState& s) { s.links[0].remote_message_id.clear(); }, false},
        {"link baseline id", [](DraftSyncState& s) { s.links[0].baseline.id.clear(); }, false},
        {"link html format without html",
         [](DraftSyncState& s) { s.links[0].baseline.format = draft::DraftFormat::Html; }, false},
        {"link html format with empty html",
         [](DraftSyncState& s) {
             s.links[0].baseline.format = draft::DraftFormat::Html;
             s.links[0].baseline.html = "";
         },
         true},
        {"markdown without html",
         [](DraftSyncState& s) { s.pending[0].baseline.format = draft::DraftFormat::Markdown; },
         true},
        {"pending local", [](DraftSyncState& s) { s.pending[0].local_id.clear(); }, false},
        {"pending token", [](DraftSyncState& s) { s.pending[0].token.clear(); }, false},
        {"pending html",
         [](DraftSyncState& s) { s.pending[0].baseline.format = draft::DraftFormat::Html; }, false},
        {"repeated local ids", [&](DraftSyncState& s) { s.links.push_back(link); }, true},
        {"scan unchecked",
         [](DraftSyncState& s) {
             s.scan = DraftScan{{{"", std::nullopt}}, {}, {}, false, {}};
         },
         true},
    };
    for (const auto& c : cases) {
        DraftSyncState s{{link}, {pending}, std::nullopt};
        c.edit(s);
        EXPECT_EQ(s.is_valid(), c.valid) << c.name;
    }
}

}  // namespace
}  // namespace parvex_model::draft_sync
