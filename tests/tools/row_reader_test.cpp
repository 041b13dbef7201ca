// The row reader fed by a stream that hands out one byte per read: a CR LF split between two
// reads is one line end, so the line numbers of rows and faults stay those of the text.
#include <gtest/gtest.h>

#include <streambuf>
#include <string>
#include <vector>

#include "row_reader.h"
#include "tool_error.h"

namespace srx::test {
namespace {

class OneByteAtATime : public std::streambuf {
public:
  explicit OneByteAtATime(std::string text) : text_(std::move(text)) {}

protected:
  int_type underflow() override {
    if (at_ == text_.size()) return traits_type::eof();
    setg(&text_[at_], &text_[at_], &text_[at_] + 1);
    return traits_type::to_int_type(text_[at_++]);
  }

private:
  std::string text_;
  std::size_t at_ = 0;
};

TEST(RowReader, LineEndsSplitBetweenReadsKeepTheLineNumbers) {
  OneByteAtATime in("1 2\r\n\r\n3 4\r5 6\r\n");
  const cli::RowMatrix m = cli::read_rows(in, "Y", 2);
  EXPECT_EQ(m.lines, (std::vector<std::size_t>{1, 3, 4}));
  EXPECT_EQ(m.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(RowReader, AFaultIsReportedAtItsLineWhenReadByteByByte) {
  OneByteAtATime in("1 2\r\n3 4\r\n\r\n5 x\r\n");
  try {
    cli::read_rows(in, "Y", 2);
    FAIL() << "the malformed number was not reported";
  } catch (const cli::ToolError &e) {
    EXPECT_EQ(std::string(e.what()), "Y:4:3: malformed number 'x'");
    EXPECT_EQ(e.status(), cli::exit_data_error);
  }
}

} // namespace
} // namespace srx::test
