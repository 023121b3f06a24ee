// Every file the programs write: each whole or not at all, and a group of
// them all together or none.
//
// A file is written, when its turn comes, to a temporary file in the same
// folder, and the group's Commit renames them all into place once every one
// is complete: a failure anywhere (a full disk, a file-size limit, a write
// error on standard output) leaves every old file as it was, or no file.
// Anything that is not a regular file (a device, a FIFO, a link to one) is
// written directly at its turn, since renaming over it would replace it; a
// link to a regular file stays a link, and its target is replaced. "-" is
// standard output, written at its turn.
//
// Every error here carries the code kExitError: an output that could not
// be written, or that may not be.
#pragma once

#include <svga1024/result.h>

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "host/exit_status.h"

namespace svga::host {

// Writes one output's bytes to `out`; an error when it gave up on its own
// account, with the reason (or an empty message: the stream's own error
// says it). A stream left failed is a failed write too.
using OutputWriter = std::function<svga1024::Status(std::ostream& out)>;

// An output a command is asked for: what names it, for messages ("--dump",
// "!png on line 4"), and its path ("-": standard output).
struct NamedOutput {
  std::string name;
  std::string path;
};

// Checks a command's outputs before anything is read or written: no two
// name the same file, none names one of `inputs`, and each could be written
// now (its folder exists and may be written, and it is no folder itself).
// Standard output ("-") is no file and may be named more than once; empty
// paths are left out.
svga1024::Status CheckOutputs(std::span<const NamedOutput> outputs, std::span<const std::string> inputs);

class OutputGroup {
 public:
  explicit OutputGroup(std::ostream& standardOutput) : out_(standardOutput) {}
  ~OutputGroup();  // removes the temporary files of a group not committed
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;

  // Writes one output now: a file to its temporary file (a second output
  // to the same file replaces the first), "-" to standard output, flushed.
  // After a failure the group is failed: later writes and Commit fail too.
  svga1024::Status Write(const std::string& path, const OutputWriter& write);
  // Puts every file written in place. Fails, renaming nothing, when a write
  // failed.
  svga1024::Status Commit();

 private:
  struct Staged {
    std::string path;    // as the output was named
    std::string temp;    // complete, closed
    std::string target;  // the file it replaces
  };
  void RemoveStaged();

  std::ostream& out_;
  std::vector<Staged> staged_;
  bool failed_ = false;
};

// A group of one: writes `path` and commits it.
svga1024::Status WriteOutputFile(const std::string& path, const OutputWriter& write, std::ostream& standardOutput);

}  // namespace svga::host
