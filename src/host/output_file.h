// An output file written whole or not at all. A regular file, or a path
// that does not exist yet, is written to a temporary file in the same
// folder and renamed over it only when every byte is written, so a failed
// write (a full disk, a file-size limit) leaves the old file or nothing.
// Anything else (a device, a FIFO, a link to one) is written directly,
// since renaming over it would replace it; a link to a regular file keeps
// being a link, and its target is replaced.
#pragma once

#include <svga1024/result.h>

#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace svga::host {

class OutputFile {
 public:
  OutputFile();
  ~OutputFile();  // removes a temporary file that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The error is the reason (the system's error text) when the file cannot
  // be opened.
  svga1024::Status Open(const std::string& path);
  std::ostream& Stream() { return stream_; }
  // Writes out what is buffered and puts the file in place; an error with
  // the reason when any write failed (the temporary file is then removed).
  svga1024::Status Commit();
  // Gives up on a write that failed on its own account: the temporary file
  // is removed. An error with the stream's own failure if it had one.
  svga1024::Status Discard();

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
  std::string target_;  // the file that is replaced
  std::string temp_;    // empty: written directly
  int fd_ = -1;
};

// Writes `path` whole or not at all through `write`, which may fail on its
// own account. The error is the reason alone (the callers name the file),
// and may be empty for a `write` that failed without one.
svga1024::Status WriteWholeFile(const std::string& path,
                                const std::function<svga1024::Status(std::ostream&)>& write);

}  // namespace svga::host
