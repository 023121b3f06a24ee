// The playground's WebAssembly entry: plays a whole call script through a
// Session as `svga1024 run` does and keeps what it gave (exit status,
// standard output, standard error, the screen) for the page to read out of
// the heap.
//
// The page passes the script and its name in buffers it allocated with
// malloc: a long script must not go through the wasm stack.
#include <emscripten/emscripten.h>
#include <svga1024/player.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct LastRun {
  int status = 0;
  std::string out;
  std::string err;
  std::vector<uint8_t> screen = std::vector<uint8_t>(size_t{svga1024::Session::kWidth} * svga1024::Session::kHeight);
  std::vector<uint8_t> palette;
};

LastRun& Last() {
  static LastRun last;
  return last;
}

// One session serves every run: RunScript starts it over on a fresh PC.
svga1024::Session* TheSession(std::string& error) {
  static std::optional<svga1024::Session> session;
  if (!session) {
    svga1024::Result<svga1024::Session> opened = svga1024::Session::Open();
    if (!opened.ok()) {
      error = opened.error();
      return nullptr;
    }
    session.emplace(std::move(opened).value());
  }
  return &*session;
}

int Run(std::string_view name, std::string_view text, LastRun& last) {
  std::string error;
  svga1024::Session* session = TheSession(error);
  svga1024::Result<svga1024::RunOutput> run = session ? svga1024::RunScript(*session, text, name)
                                                      : svga1024::Result<svga1024::RunOutput>(svga1024::Error{error});
  if (!run.ok()) {
    last.out.clear();
    last.err = "svga1024: error: " + run.error() + "\n";
    last.status = 2;
    return last.status;
  }
  last.out = std::move(run->out);
  last.err = std::move(run->err);
  last.status = run->exitStatus;
  // As the script left it, also when a call failed.
  last.screen = session->Screen();
  return last.status;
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
    for (const svga1024::Rgb& c : svga1024::Session::Palette())
      last.palette.insert(last.palette.end(), {c.r, c.g, c.b});
  return last.palette.data();
}

}  // extern "C"
