// An output file written whole or not at all. A regular file, or a path
// that does not exist yet, is written to a temporary file in the same
// folder and renamed over it only when every byte is written, so a failed
// write (a full disk, a file-size limit) leaves the old file or nothing.
// Anything else (a device, a FIFO, a link to one) is written directly,
// since renaming over it would replace it; a link to a regular file keeps
// being a link, and its target is replaced.
#pragma once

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

  // False with the reason (the system's error text) when the file cannot
  // be opened.
  bool Open(const std::string& path, std::string& why);
  std::ostream& Stream() { return stream_; }
  // Writes out what is buffered and puts the file in place; false with the
  // reason when any write failed (the temporary file is then removed).
  bool Commit(std::string& why);
  // Gives up on a write that failed on its own account: the temporary file
  // is removed, and `why` gets the stream's error if it had one.
  void Discard(std::string& why);

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
  std::string target_;  // the file that is replaced
  std::string temp_;    // empty: written directly
  int fd_ = -1;
};

}  // namespace svga::host
