// The exit statuses of the svga1024 commands. They are also the codes of
// the host's errors whose exit status depends on their kind: a call that
// faulted, or an output that could not be written.
#pragma once

namespace svga::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;  // a call failed after calls were made
// An error in the script, the options or the files: nothing was called and
// no file written; or an output that failed after the calls ran (its file is
// left as it was).
inline constexpr int kExitError = 2;

}  // namespace svga::host
