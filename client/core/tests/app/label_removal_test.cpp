// Removing labels from conversations: what is sent for each command and view, the step to the
// neighbouring conversation, and answers that report conversations the engine could not change.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace label_removal_test {
using namespace client_test;
using parvex_client::commands::CommandKind;
using parvex_client::notices::RemovalStep;

class LabelRemoval : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        show_inbox();
        parvex_protocol::snapshot::MailLabel user{"Label_7", "Trips"};
        parvex_protocol::snapshot::MailLabel system{"CATEGORY_UPDATES", "Updates"};
        system.type = parvex_protocol::snapshot::LabelType::System;
        app().snapshot->labels = {user, system};
        app().selected = app().snapshot->rows.front().id;
    }
    std::string first() const { return app_->snapshot->rows.front().id; }
    // The list shows `folder` with the rows of the snapshot at hand, no list request in flight.
    void in_folder(const std::string& folder) {
        app().list.folder = folder;
        if (app().shown_scope)
            app().shown_scope->folder = folder;
        app().snapshot_request.reset();
    }
};

TEST_F(LabelRemoval, WhatEachCommandSendsInEachFolder) {
    struct Case {
        const char* what;
        std::string folder;
        bool all;
        std::optional<json> label_ids;  // none: no request; null: the key is left out
    };
    const Case cases[] = {
        {"a user label's folder removes that label", "label:Label_7", false, json{"Label_7"}},
        {"a system label's folder needs the picker", "label:CATEGORY_UPDATES", false, std::nullopt},
        {"an ordinary folder needs the picker", "Inbox", false, std::nullopt},
        {"all labels leaves labelIds out", "Inbox", true, json(nullptr)},
    };
    for (const auto& c : cases) {
        in_folder(c.folder);
        const auto before = bridge.count("thread.removeLabels");
        app().remove_labels(c.all, RemovalStep::Stay);
        if (!c.label_ids) {
            EXPECT_EQ(bridge.count("thread.removeLabels"), before) << c.what;
            continue;
        }
        ASSERT_EQ(bridge.count("thread.removeLabels"), before + 1) << c.what;
        const auto& params = bridge.last("thread.removeLabels").params;
        EXPECT_EQ(params["threadIds"], json{first()}) << c.what;
        if (c.label_ids->is_null()) {
            EXPECT_FALSE(params.contains("labelIds")) << c.what;
        } else {
            EXPECT_EQ(params["labelIds"], *c.label_ids) << c.what;
        }
        EXPECT_TRUE(app().label_removal_pending()) << c.what;
        EXPECT_FALSE(app().command_available(CommandKind::Done))
            << c.what << ": triage waits for the removal";
        respond_last("thread.removeLabels", json{{"accountId", "demo"},
                                                 {"revision", app().snapshot->revision + 1},
                                                 {"succeeded", {first()}},
                                                 {"failed", json::array()},
                                                 {"unchanged", json::array()},
                                                 {"undoId", "u1"}});
        EXPECT_FALSE(app().label_removal_pending()) << c.what;
    }
}

TEST_F(LabelRemoval, AStepToTheNextConversationAsksForTheViewFirst) {
    in_folder("label:Label_7");
    app().remove_labels(false, RemovalStep::Next);
    EXPECT_EQ(bridge.count("thread.removeLabels"), 0u);
    ASSERT_EQ(bridge.count("selection.ids"), 1u);

    // Moving to another conversation before the answer: the removal is not sent.
    app().selected = app().snapshot->rows[1].id;
    app().reader_shown = false;
    ++app().list_generation;
    respond_last("selection.ids", json{{"accountId", "demo"},
                                       {"ids", {first(), app().snapshot->rows[1].id}},
                                       {"positions", {0, 1}},
                                       {"truncated", false}});
    EXPECT_EQ(bridge.count("thread.removeLabels"), 0u);
}

TEST_F(LabelRemoval, SeveralCheckedConversationsTakeNoNeighbourStep) {
    in_folder("label:Label_7");
    app().list.checked = {first(), app().snapshot->rows[1].id};
    app().remove_labels(false, RemovalStep::Previous);
    EXPECT_EQ(bridge.count("selection.ids"), 0u);
    EXPECT_EQ(bridge.count("thread.removeLabels"), 0u);
}

TEST_F(LabelRemoval, FailedConversationsAreReported) {
    in_folder("label:Label_7");
    app().remove_labels(false, RemovalStep::Stay);
    respond_last("thread.removeLabels", json{{"accountId", "demo"},
                                             {"revision", app().snapshot->revision + 1},
                                             {"succeeded", json::array()},
                                             {"failed", {first()}},
                                             {"unchanged", json::array()},
                                             {"undoId", nullptr}});
    EXPECT_EQ(app().notices.status, "Some labels could not be removed");
}

}  // namespace label_removal_test
