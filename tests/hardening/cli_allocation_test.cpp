// The command line when the engine's storage is refused: for every k, a run whose k-th engine
// allocation fails either ends with an error status and prints nothing, or (were the refused
// allocation one the run can do without) prints exactly the values of the unhindered run; the allocations of the evaluation itself always
// give the data-error status. In the sanitizer build nothing leaks on any of these paths. The
// command's parts are compiled into this test with the engine's test seams.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "detail/memory/buffer.h"

namespace {

std::atomic<int> seen{0};
std::atomic<int> refuse{0};

bool gate(std::size_t) noexcept { return ++seen != refuse.load(); }

class CliAllocationFailure : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    y_ = std::filesystem::temp_directory_path() /
         ("serix-cli-allocation-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
          "-" + GetParam() + ".csv");
    std::ofstream(y_) << "1,2,3\n0.5,0.5,0.5\n1,1,1\n0.25,0.75,2\n";
    srx::detail::set_allocation_gate(gate);
  }
  void TearDown() override {
    srx::detail::set_allocation_gate(nullptr);
    std::filesystem::remove(y_);
  }

  // The exit status; the standard output of the run in `out`.
  int run(int k, std::string &out) {
    seen = 0;
    refuse = k;
    std::fflush(stdout);
    std::FILE *capture = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    const int status = run_command();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(capture);
    out.clear();
    for (int c; (c = std::fgetc(capture)) != EOF;) out.push_back(static_cast<char>(c));
    std::fclose(capture);
    return status;
  }

  int run_command() {
    const std::string y = y_.string();
    const std::vector<const char *> argv{"serix", "--max", "6", "--alpha", "2", "--p", "1.5",
                                         "--q", "3", "--x", "0.5,0.3,0.1", "--y", y.c_str(),
                                         "--threads", GetParam()};
    return srx::cli::run(static_cast<int>(argv.size()), argv.data());
  }

  std::filesystem::path y_;
};

TEST_P(CliAllocationFailure, EachRefusedEngineAllocationIsADataError) {
  std::string want, got;
  ASSERT_EQ(run(0, want), 0);
  ASSERT_FALSE(want.empty());
  const int count = seen.load();
  ASSERT_GT(count, 0);
  int errors = 0;
  for (int k = 1; k <= count; ++k) {
    const int status = run(k, got);
    if (status == 0) {
      EXPECT_EQ(got, want) << "allocation " << k << " of " << count;
    } else {
      ++errors;
      EXPECT_TRUE(status == 1 || status == 2) << status;
      EXPECT_EQ(got, "") << "allocation " << k << " of " << count;
    }
  }
  // The last allocations are the evaluation's own: refusing the final one is always an error.
  EXPECT_EQ(run(count, got), 1);
  EXPECT_GT(errors, 0);
  EXPECT_EQ(run(0, got), 0);
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Threads, CliAllocationFailure, ::testing::Values("1", "3"),
                         [](const auto &info) { return std::string("threads_") + info.param; });

} // namespace
