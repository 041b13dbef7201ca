#include "input_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "escaped_text.h"
#include "tool_error.h"

namespace srx::cli {

namespace {

std::string reason(int error) {
  if (error == EISDIR) return "it is a directory";
  if (error == EBADF) return "it is not open (" + std::string(std::strerror(error)) + ")";
  return std::strerror(error);
}

} // namespace

// Reads the C stream in blocks. std::filebuf and std::cin report a failed read(2) as the end of
// the input; here it throws, so the rows read up to then are never taken for all of them.
class InputSource::Buffer : public std::streambuf {
public:
  explicit Buffer(const std::string &name) : name_(name) {}
  void attach(std::FILE *file) noexcept { file_ = file; }

protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    errno = 0;
    const std::size_t got = std::fread(block_, 1, sizeof block_, file_);
    if (std::ferror(file_))
      throw data_error("cannot read " + name_ + ": " + reason(errno != 0 ? errno : EIO));
    if (got == 0) return traits_type::eof();
    setg(block_, block_, block_ + got);
    return traits_type::to_int_type(*gptr());
  }

private:
  const std::string &name_;
  std::FILE *file_ = nullptr;
  char block_[1 << 16];
};

std::string input_name(const std::string &path) {
  return path == "-" ? "standard input" : printable(path);
}

InputSource::InputSource(const std::string &path)
    : name_(input_name(path)), buffer_(std::make_unique<Buffer>(name_)) {
  if (path == "-") {
    // A closed descriptor 0 is refused before anything could be opened in its place.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1)
      throw data_error("cannot read standard input: " + reason(errno));
    file_ = stdin;
  } else {
    // A directory opens like a file; say what it is rather than what reading it gives.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
      throw data_error("cannot read " + name_ + ": it is a directory");
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw data_error("cannot open " + name_ + ": " + std::strerror(errno));
    owned_ = true;
  }
  buffer_->attach(file_);
}

std::streambuf &InputSource::bytes() noexcept { return *buffer_; }

InputSource::~InputSource() {
  if (owned_) std::fclose(file_);
}

} // namespace srx::cli
