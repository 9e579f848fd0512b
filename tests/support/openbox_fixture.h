#pragma once
// A suite of end-to-end tests under openbox on the private server: one window manager for the
// whole suite, and every test skipped where the counter file cannot be faked.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "support/e2e.h"

#include <memory>

class UnderOpenbox : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { wm = std::make_unique<WindowManager>("openbox --sm-disable"); }
    static void TearDownTestSuite() { wm.reset(); }
    void SetUp() override {
        ASSERT_TRUE(wm->ready()) << "openbox did not start (install openbox)";
        if (!can_fake_counters()) GTEST_SKIP() << "needs root and mount namespaces";
    }
    static inline std::unique_ptr<WindowManager> wm;
};
