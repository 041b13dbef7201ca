// Where the rows of Y come from: a file named on the command line, or standard input ("-").
// Reading goes through a stream buffer over the C stream, so that a failed read (a directory,
// a closed descriptor, an I/O error) is an error naming the input and the reason, never taken
// for the end of the input.
#ifndef SERIX_TOOLS_INPUT_SOURCE_H
#define SERIX_TOOLS_INPUT_SOURCE_H

#include <cstdio>
#include <memory>
#include <streambuf>
#include <string>

namespace srx::cli {

// "standard input" for "-", else the path, as it is named in messages (escaped where it holds
// characters that are not printable).
std::string input_name(const std::string &path);

class InputSource {
public:
  // Opens `path` ("-": standard input). Throws a data error when it cannot be opened.
  explicit InputSource(const std::string &path);
  ~InputSource();
  InputSource(const InputSource &) = delete;
  InputSource &operator=(const InputSource &) = delete;

  const std::string &name() const noexcept { return name_; }
  // The bytes of the input. Reading throws a data error "cannot read NAME: reason" when the
  // system reports a failure.
  std::streambuf &bytes() noexcept;

private:
  class Buffer;
  std::string name_;
  std::unique_ptr<Buffer> buffer_;
  std::FILE *file_ = nullptr;
  bool owned_ = false;
};

} // namespace srx::cli

#endif
