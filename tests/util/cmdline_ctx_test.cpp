// The end-of-run report of cmdline_ctx with the library clock moved by hand.
#include "util/cmdline_ctx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/test_guard.h"
#include "time/jx_clock.h"

namespace {

long64 g_now = 0;

bool fixed_clock(long64& seconds, long64& microseconds) {
  seconds = g_now;
  microseconds = 0;
  return true;
}

int g_calls = 0;
std::string g_exit_text;

void on_exit(const std::string* text) {
  ++g_calls;
  g_exit_text = text ? *text : "(null)";
}

class CmdlineCtx : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = jx::set_clock_source(fixed_clock);
    dir_ = nesk_test::make_temp_dir("nesk_ctx_");
    ASSERT_FALSE(dir_.empty());
    g_calls = 0;
    g_exit_text.clear();
  }
  void TearDown() override {
    jx::set_clock_source(previous_);
    std::filesystem::remove_all(dir_);
  }

  // One run of twelve seconds with the settings of params; returns what it
  // wrote to standard error.
  std::string run(const cmd_params& params) {
    testing::internal::CaptureStderr();
    {
      g_now = 1700000000;
      cmdline_ctx ctx;
      ctx.take_settings(params, on_exit);
      g_now += 12;
    }
    return testing::internal::GetCapturedStderr();
  }

  jx::clock_source previous_ = nullptr;
  std::string dir_;
};

}  // namespace

TEST_F(CmdlineCtx, ElapsedTimeGoesToStderrAndTheEndOfTheLog) {
  cmd_params params(0, false);
  params.m_progress = false;
  params.m_profile = true;
  const std::string log = dir_ + "/diags.txt";
  ASSERT_TRUE(nesk_test::open_log(params, log));
  const std::string before = nesk_test::file_contents(log);

  EXPECT_EQ(run(params), "->12 secs\n");
  EXPECT_EQ(nesk_test::file_contents(log), before + "->12 secs");
  EXPECT_EQ(run(params), "->12 secs\n");
  EXPECT_EQ(nesk_test::file_contents(log), before + "->12 secs->12 secs");
  EXPECT_EQ(g_calls, 0);  // no exit text

  // Without m_profile only the log receives the text.
  params.m_profile = false;
  EXPECT_EQ(run(params), "");
  EXPECT_EQ(nesk_test::file_contents(log), before + "->12 secs->12 secs->12 secs");

  // A log the record closed before the end receives nothing more.
  params.m_profile = true;
  testing::internal::CaptureStderr();
  {
    g_now = 1700000000;
    cmdline_ctx ctx;
    ctx.take_settings(params, on_exit);
    g_now += 12;
    params.close_debug_log();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "->12 secs\n");
  EXPECT_EQ(nesk_test::file_contents(log), before + "->12 secs->12 secs->12 secs");
}

TEST_F(CmdlineCtx, NoStartNoReportButTheExitCallbackRuns) {
  cmd_params params(0, false);
  params.m_progress = false;
  params.m_signal = "finished";
  // Neither m_profile nor a debug log: no start is recorded.
  EXPECT_EQ(run(params), "");
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_exit_text, "finished");

  // Set by hand: a log but no start writes nothing there either.
  const std::string log = dir_ + "/log.txt";
  cmd_params logged(0, false);
  ASSERT_TRUE(nesk_test::open_log(logged, log));
  const std::string before = nesk_test::file_contents(log);
  testing::internal::CaptureStderr();
  {
    cmdline_ctx ctx;
    ctx.m_log_params = &logged;
    ctx.m_report_elapsed = true;
    ctx.m_exit_callback = on_exit;  // with an empty exit text: not called
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(nesk_test::file_contents(log), before);
  EXPECT_EQ(g_calls, 1);
}

TEST_F(CmdlineCtx, MissingLogIsNotCreatedAndTheStatusLineIsErased) {
  cmd_params params(0, false);
  params.m_profile = true;
  params.m_progress = true;
  const std::string log = dir_ + "/gone.txt";
  ASSERT_TRUE(nesk_test::open_log(params, log));
  std::filesystem::remove(log);
  // The stream is still good: the text goes to the file it holds, and no
  // file is made by the name.
  const std::string err = run(params);
  EXPECT_FALSE(std::filesystem::exists(log));
  // The erase sequence comes first, then the elapsed line.
  ASSERT_GE(err.size(), 4u);
  EXPECT_EQ(err.substr(0, 4), "\x1b[2K");
  EXPECT_EQ(err.substr(err.size() - 10), "->12 secs\n");

  // take_settings leaves other members alone and needs a callback for the
  // exit text.
  cmdline_ctx ctx;
  ctx.m_user_value = 5;
  params.m_signal = "s";
  ctx.take_settings(params, nullptr);
  EXPECT_EQ(ctx.m_user_value, 5u);
  EXPECT_EQ(ctx.m_exit_callback, nullptr);
  EXPECT_EQ(ctx.m_exit_text, "");
  ctx.reset();
  EXPECT_TRUE(ctx.m_start.is_zero());
  EXPECT_FALSE(ctx.m_clear_line);
}
