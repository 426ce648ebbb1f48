// A GUI test that starts with the client open on the demo mailbox, its first snapshot shown.
// Header only: the screenshot program links the testing library without GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "parvex_client/shell/demo_client.hpp"

namespace parvex_client::shell::testing {

class DemoMailboxTest : public ::testing::Test {
  protected:
    // A fixture that adds to this calls it first and returns when it failed.
    void SetUp() override {
        auto opened = DemoClient::open({});
        ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
        demo = std::move(opened).value();
        ASSERT_TRUE(demo->wait_for_mailbox());
    }

    std::unique_ptr<DemoClient> demo;
};

}  // namespace parvex_client::shell::testing
