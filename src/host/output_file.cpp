#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace svga::host {

// A stream buffer over a file descriptor that keeps the first error.
class OutputFile::Buffer : public std::streambuf {
 public:
  void Attach(int fd) {
    fd_ = fd;
    setp(bytes_, bytes_ + sizeof bytes_);
  }
  int Error() const { return error_; }

  bool Drain() {
    const char* p = pbase();
    while (error_ == 0 && p < pptr()) {
      const ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error_ = n < 0 ? errno : EIO;
      else p += n;
    }
    setp(bytes_, bytes_ + sizeof bytes_);
    return error_ == 0;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  int fd_ = -1;
  int error_ = 0;
  char bytes_[1 << 16];
};

namespace {

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

}  // namespace

OutputFile::OutputFile() : buffer_(std::make_unique<Buffer>()), stream_(buffer_.get()) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

svga1024::Status OutputFile::Open(const std::string& path) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  struct stat link {};
  const bool dangling = !exists && ::lstat(path.c_str(), &link) == 0;
  if ((exists && !S_ISREG(st.st_mode)) || dangling) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return svga1024::Error{std::strerror(errno)};
    target_ = path;
    buffer_->Attach(fd_);
    return {};
  }
  target_ = path;
  if (exists) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) return svga1024::Error{std::strerror(errno)};
    target_ = real;
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = folder + "." + name + ".XXXXXX";
  fd_ = ::mkstemp(temp.data());
  if (fd_ < 0) return svga1024::Error{std::strerror(errno)};
  temp_ = temp;
  // The mode a new file would get, or the old file's.
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CreationMask());
  if (::fchmod(fd_, mode) != 0) return svga1024::Error{std::strerror(errno)};
  buffer_->Attach(fd_);
  return {};
}

svga1024::Status OutputFile::Commit() {
  stream_.flush();
  bool ok = buffer_->Drain() && stream_.good();
  int error = buffer_->Error();
  if (ok && !temp_.empty() && ::fsync(fd_) != 0) {
    ok = false;
    error = errno;
  }
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  fd_ = -1;
  if (ok && !temp_.empty()) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      ok = false;
      error = errno;
    } else {
      temp_.clear();
    }
  }
  if (ok) return {};
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  return svga1024::Error{error != 0 ? std::strerror(error) : "the output could not be written"};
}

svga1024::Status OutputFile::Discard() {
  const int error = buffer_->Error();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (error != 0) return svga1024::Error{std::strerror(error)};
  return {};
}

svga1024::Status WriteWholeFile(const std::string& path,
                                const std::function<svga1024::Status(std::ostream&)>& write) {
  OutputFile f;
  if (svga1024::Status opened = f.Open(path); !opened.ok()) return opened;
  if (const svga1024::Status written = write(f.Stream()); !written.ok()) {
    // The stream's own failure says more than the writer's.
    svga1024::Status discarded = f.Discard();
    return discarded.ok() ? written : discarded;
  }
  return f.Commit();
}

}  // namespace svga::host
