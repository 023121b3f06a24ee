#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <utility>

#include "host/script_parser.h"

namespace svga::host {

using svga1024::Error;
using svga1024::Status;

namespace {

namespace fs = std::filesystem;

// A stream buffer over a file descriptor that keeps the first error.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(bytes_, bytes_ + sizeof bytes_); }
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
  int fd_;
  int error_ = 0;
  char bytes_[1 << 16];
};

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// The system's reason for the last failure.
Error SystemError() { return Error{std::strerror(errno)}; }

// One file being written: to a temporary file beside its target, or
// directly when the target is no regular file. Its errors are the reason
// alone; the group names the file.
class FileWriter {
 public:
  ~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

  Status Open(const std::string& path) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    struct stat link {};
    const bool dangling = !exists && ::lstat(path.c_str(), &link) == 0;
    target_ = path;
    if ((exists && !S_ISREG(st.st_mode)) || dangling)
      return Attach(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (exists) {
      char real[PATH_MAX];
      if (::realpath(path.c_str(), real) == nullptr) return SystemError();
      target_ = real;
    }
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temp = folder + "." + name + ".XXXXXX";
    if (Status attached = Attach(::mkstemp(temp.data())); !attached.ok()) return attached;
    temp_ = temp;
    // The mode a new file would get, or the old file's.
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CreationMask());
    if (::fchmod(fd_, mode) != 0) return SystemError();
    return {};
  }

  std::ostream& Stream() { return *stream_; }
  bool Direct() const { return temp_.empty(); }
  const std::string& Target() const { return target_; }

  // Writes out what is buffered, makes it durable and closes the file; an
  // error with the reason when any write failed.
  Status Finish() {
    stream_->flush();
    bool ok = buffer_->Drain() && stream_->good();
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
    if (ok) return {};
    return Error{error != 0 ? std::strerror(error) : "the output could not be written"};
  }

  // The error of a write that failed on its own account: the stream's own
  // failure if it had one, which says more than the writer's.
  Status Discard(const Status& written) const {
    if (buffer_->Error() != 0) return Error{std::strerror(buffer_->Error())};
    return written;
  }

  // The complete temporary file, from now on the caller's to rename or remove.
  std::string ReleaseTemp() { return std::exchange(temp_, std::string()); }

 private:
  Status Attach(int fd) {
    if (fd < 0) return SystemError();
    fd_ = fd;
    buffer_ = std::make_unique<DescriptorBuffer>(fd_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return {};
  }

  std::unique_ptr<DescriptorBuffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
  std::string target_;  // the file that is replaced
  std::string temp_;    // empty: written directly
  int fd_ = -1;
};

std::string Shown(const std::string& path) { return ShownToken(path, kShownPathBytes); }

// The group's error for `path`, with the reason when there is one.
Error CannotWrite(const std::string& path, const std::string& why) {
  return Error{"cannot write " + Shown(path) + (why.empty() ? "" : ": " + why), kExitError};
}

// Whether `path` can be written without creating or changing anything now.
Status CheckWritable(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) return CannotWrite(path, "it is a directory");
    if (::access(path.c_str(), W_OK) != 0) return CannotWrite(path, std::strerror(errno));
    return {};
  }
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (!fs::is_directory(dir, ec)) return CannotWrite(path, "no directory " + Shown(dir.string()));
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return CannotWrite(path, std::strerror(errno));
  return {};
}

// What tells files apart: the device and inode of one that exists (through
// any links), else its absolute path with the part that exists resolved.
std::string FileKey(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    std::string key = std::to_string(st.st_dev);
    key += ':';
    key += std::to_string(st.st_ino);
    return key;  // never the same as a path, which holds a '/' first
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute : resolved).lexically_normal().string();
}

bool IsFile(const std::string& path) { return !path.empty() && path != "-"; }

}  // namespace

Status CheckOutputs(std::span<const NamedOutput> outputs, std::span<const std::string> inputs) {
  std::vector<std::string> inputKeys;
  for (const std::string& input : inputs)
    if (IsFile(input)) inputKeys.push_back(FileKey(input));
  std::vector<std::pair<std::string, const NamedOutput*>> seen;
  for (const NamedOutput& output : outputs) {
    if (!IsFile(output.path)) continue;
    const std::string key = FileKey(output.path);
    for (const std::string& input : inputKeys)
      if (input == key) return Error{output.name + " would overwrite the input " + Shown(output.path), kExitError};
    for (const auto& [earlier, named] : seen)
      if (earlier == key)
        return Error{named->name + " and " + output.name + " name the same file " + Shown(output.path), kExitError};
    if (Status writable = CheckWritable(output.path); !writable.ok()) return writable;
    seen.emplace_back(key, &output);
  }
  return {};
}

OutputGroup::~OutputGroup() { RemoveStaged(); }

void OutputGroup::RemoveStaged() {
  for (const Staged& s : staged_) ::unlink(s.temp.c_str());
  staged_.clear();
}

Status OutputGroup::Write(const std::string& path, const OutputWriter& write) {
  if (failed_) return CannotWrite(path, "an output before it failed");
  if (path == "-") {
    const Status written = write(out_);
    const bool flushed = static_cast<bool>(out_.flush());
    if (!written.ok() || !flushed) {
      failed_ = true;
      // A writer that gave up on its own account says why; a stream error
      // is all there is to say.
      const std::string why = flushed ? written.error() : std::string();
      return Error{"cannot write to standard output" + (why.empty() ? "" : ": " + why), kExitError};
    }
    return {};
  }
  FileWriter file;
  Status written = file.Open(path);
  if (written.ok()) {
    const Status wrote = write(file.Stream());
    written = wrote.ok() ? file.Finish() : file.Discard(wrote);
  }
  if (!written.ok()) {
    failed_ = true;
    return CannotWrite(path, written.error());
  }
  if (file.Direct()) return {};
  for (Staged& s : staged_) {
    if (s.target != file.Target()) continue;
    ::unlink(s.temp.c_str());
    s.temp = file.ReleaseTemp();
    return {};
  }
  staged_.push_back({path, file.ReleaseTemp(), file.Target()});
  return {};
}

Status OutputGroup::Commit() {
  if (failed_) {
    RemoveStaged();
    return Error{"an output could not be written", kExitError};
  }
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (::rename(staged_[i].temp.c_str(), staged_[i].target.c_str()) == 0) continue;
    Error error = CannotWrite(staged_[i].path, std::strerror(errno));
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
    RemoveStaged();
    failed_ = true;
    return error;
  }
  staged_.clear();
  return {};
}

Status WriteOutputFile(const std::string& path, const OutputWriter& write, std::ostream& standardOutput) {
  OutputGroup group(standardOutput);
  if (Status written = group.Write(path, write); !written.ok()) return written;
  return group.Commit();
}

}  // namespace svga::host
