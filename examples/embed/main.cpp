// Opens the display, draws a few primitives through the driver's entries
// and writes the screen as a PNG.
#include <svga1024/session.h>

#include <cstdio>
#include <utility>

int main(int argc, char** argv) {
  const char* png = argc > 1 ? argv[1] : "embed.png";
  svga1024::Result<svga1024::Session> opened = svga1024::Session::Open();
  if (!opened.ok()) {
    std::fprintf(stderr, "embed: %s\n", opened.error().c_str());
    return 2;
  }
  svga1024::Session s = std::move(opened).value();

  const svga1024::Result<svga1024::TablesStatus> open = s.OpenDisplay(1);
  if (!open.ok() || !open->ok()) {
    std::fprintf(stderr, "embed: the display did not open\n");
    return 1;
  }
  s.SetClipWindow(0, 0, 1023, 767);
  s.SetOrigin(0, 0);
  // Pixels combine by OR in the normal mode: each primitive keeps to its
  // own ground here.
  s.SetColor(9);
  s.MoveTo(40, 40);
  s.DrawLineRel(943, 0);
  s.DrawLineRel(0, 687);
  s.DrawLineRel(-943, 0);
  s.DrawLineRel(0, -687);
  s.SetColor(14);
  s.DrawTrace(120, 600, 900, 160, 41, 1);
  s.SetColor(12);
  s.DrawOval(512, 384, 120, 120, 1);
  s.SetColor(15);
  s.DrawText("svga1024 embedded", 440, 700);

  const svga1024::Result<uint8_t> color = s.GetColor();
  std::printf("colour %d, pixel at the centre %d\n", color.value_or(0), s.PixelAt(512, 384));
  const svga1024::Status written = s.WritePng(png);
  if (!written.ok()) {
    std::fprintf(stderr, "embed: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
