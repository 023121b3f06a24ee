// The playground's WebAssembly entry: plays a whole call script as
// `svga1024 run` does and keeps what it gave (exit status, standard output,
// standard error, the screen) for the page to read out of the heap.
//
// The page passes the script and its name in buffers it allocated with
// malloc: a long script must not go through the wasm stack.
#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver_image.h"
#include "host/host.h"
#include "host/script.h"
#include "tools/png.h"

namespace {

namespace host = svga::host;

struct LastRun {
  int status = 0;
  std::string out;
  std::string err;
  std::vector<uint8_t> screen = std::vector<uint8_t>(size_t{1024} * 768);
  std::vector<uint8_t> palette;
};

LastRun& Last() {
  static LastRun last;
  return last;
}

// A plane byte spread over eight pixels: byte i of the word holds bit 7 - i
// of the plane byte (the leftmost pixel is the top bit).
constexpr std::array<uint64_t, 256> kSpread = [] {
  std::array<uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i) t[b] |= uint64_t{(b >> (7 - i)) & 1} << (8 * i);
  return t;
}();

// The screen's pixel values, eight at a time from each plane word (plane k
// in bits 8k to 8k + 7).
void ReadScreen(const svga::platform::Adapter& adapter, std::vector<uint8_t>& pixels) {
  constexpr uint32_t kBytes = uint32_t{svga::platform::Adapter::kWidth / 8} * svga::platform::Adapter::kHeight;
  pixels.resize(size_t{kBytes} * 8);
  uint8_t* p = pixels.data();
  for (uint32_t a = 0; a < kBytes; ++a, p += 8) {
    const uint32_t w = adapter.Word(a);
    const uint64_t eight = kSpread[w & 0xFF] | kSpread[(w >> 8) & 0xFF] << 1 | kSpread[(w >> 16) & 0xFF] << 2 |
                           kSpread[w >> 24] << 3;
    std::memcpy(p, &eight, 8);  // little-endian: pixel i in byte i
  }
}

// The steps of `svga1024 run` over the embedded driver; the screen stays as
// it stood when the script stopped, fault or not.
int Run(std::string_view name, std::string_view text, LastRun& last) {
  std::ostringstream out;
  std::ostringstream err;
  const std::string prefix(name);
  host::Script script = host::ParseScript(text);
  for (const host::ScriptLine& line : script.lines)
    if (!line.entry && line.command == host::RunnerCommand::kPng)
      script.errors.push_back({line.number, "PNG output is not available here"});
  int status = host::kExitOk;
  std::unique_ptr<svga::platform::Machine> pc = host::MakeMachine();
  if (!script.Ok()) {
    std::stable_sort(script.errors.begin(), script.errors.end(),
                     [](const host::ScriptError& a, const host::ScriptError& b) { return a.line < b.line; });
    for (const host::ScriptError& e : script.errors) err << prefix << ':' << e.line << ": error: " << e.message << '\n';
    status = host::kExitError;
  } else {
    host::Host h(*pc);
    std::string error;
    if (!h.Load(svga::web::DriverImage(), error)) {
      err << "svga1024: error: cannot load the driver: " << error << '\n';
      status = host::kExitError;
    } else {
      h.Memory().Reset();
      const svga::platform::CallResult handshake = h.Handshake(uint16_t{0xA55A});
      if (!handshake.ok) {
        err << "svga1024: error: the handshake failed: " << handshake.fault << '\n';
        status = host::kExitError;
      } else {
        host::ScriptRunner runner(h, out);
        const host::ScriptRunner::Failure f = runner.Run(script.lines);
        if (f.outcome == host::ScriptRunner::Outcome::kUnwritable) {
          err << prefix << ": error: " << f.message << '\n';
          status = host::kExitError;
        } else if (f.outcome == host::ScriptRunner::Outcome::kFault) {
          err << prefix << ':' << f.line << ": error: " << f.message << '\n';
          status = host::kExitFault;
        }
      }
    }
  }
  ReadScreen(pc->adapter, last.screen);
  last.out = out.str();
  last.err = err.str();
  last.status = status;
  return status;
}

}  // namespace

extern "C" {

// Plays `scriptSize` bytes at `script` under the name `name` (`nameSize`
// bytes) and returns the exit status of `svga1024 run`.
EMSCRIPTEN_KEEPALIVE int svga_run(const char* script, size_t scriptSize, const char* name, size_t nameSize) {
  return Run(std::string_view(name, nameSize), std::string_view(script, scriptSize), Last());
}

EMSCRIPTEN_KEEPALIVE const char* svga_stdout() { return Last().out.data(); }
EMSCRIPTEN_KEEPALIVE size_t svga_stdout_size() { return Last().out.size(); }
EMSCRIPTEN_KEEPALIVE const char* svga_stderr() { return Last().err.data(); }
EMSCRIPTEN_KEEPALIVE size_t svga_stderr_size() { return Last().err.size(); }

// The screen after the last run: 768 rows of 1024 pixel values 0-15.
EMSCRIPTEN_KEEPALIVE const uint8_t* svga_screen() { return Last().screen.data(); }

// The mode's 16 colours as r, g, b bytes.
EMSCRIPTEN_KEEPALIVE const uint8_t* svga_palette() {
  LastRun& last = Last();
  if (last.palette.empty())
    for (const svga::tools::Rgb& c : svga::tools::kPalette) last.palette.insert(last.palette.end(), {c.r, c.g, c.b});
  return last.palette.data();
}

}  // extern "C"
