// The public Session: typed calls against calls by name, the recorder's
// round trip, scripts in process, faults, misuse, and independent sessions.
#include <svga1024/player.h>
#include <svga1024/session.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "driver/image.h"
#include "fixture.h"
#include "host/run_command.h"
#include "host/script_runner.h"
#include "test_files.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;
using svga1024::Session;

// What `svga1024 run` gives for a script, in process.
svga1024::RunOutput RunCommand(std::string_view text, const svga1024::SessionOptions& options = {}) {
  host::RunOptions o;
  o.session = options;
  std::ostringstream out, err;
  svga1024::RunOutput r;
  r.exitStatus = host::RunScript("t.calls", text, o, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Plays a script through Call() line by line, as a host of the library would.
void PlayByName(Session& s, std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    const svga1024::Result<svga1024::CallOutput> r = s.CallLine(line);
    ASSERT_TRUE(r.ok()) << line << ": " << r.error();
  }
}

TEST(Session, TypedCallsGiveWhatTheScriptGives) {
  Session s = OpenSession();
  const svga1024::Result<svga1024::TablesStatus> open = s.OpenDisplay(4);
  ASSERT_TRUE(open.ok()) << open.error();
  EXPECT_EQ(open->status, 0);
  EXPECT_EQ(open->result, 0);
  ASSERT_TRUE(open->scratchSegment.has_value());
  const svga1024::Result<svga1024::FarPointer> scratch = s.GetScratchBuffer();
  ASSERT_TRUE(scratch.ok());
  EXPECT_EQ(scratch->segment, *open->scratchSegment);
  EXPECT_EQ(scratch->offset, 0);
  EXPECT_EQ(s.GetScreenSize()->maxX, 1023);
  EXPECT_EQ(s.GetScreenSize()->maxY, 767);
  EXPECT_TRUE(s.SetColor(12).ok());
  EXPECT_EQ(*s.GetColor(), 12);
  EXPECT_TRUE(s.SetScale(3).ok());
  EXPECT_EQ(*s.GetScale(), 3);
  const svga1024::Result<svga1024::CaptureInfo> capture = s.CaptureMonochrome(0, 4);
  ASSERT_TRUE(capture.ok());
  EXPECT_EQ(capture->bits.segment, scratch->segment);
  EXPECT_EQ(capture->bytesPerRow, 128);

  // The same drawing made by name and by typed call draws the same screen.
  const std::string script =
      "OpenDisplay out 1 out\n"
      "SetClipWindow 0 0 1023 767\n"
      "SetOrigin 0 0\n"
      "SetColor 14\n"
      "DrawTrace 100 100 900 600 25 1\n"
      "DrawOval 300 300 40 20 1\n"
      "DrawPointList 3 words:50,50,10,0,0,10\n"
      "DrawText \"Hi\\x01\" 20 700\n"
      "DrawTextZ 10 \"zero\" 20 720\n"
      "DrawTextDir \"Dir\" 400 700 3\n"
      "DrawBitmap bytes:F0,0F,AA,55 2 2 600 100 15 1 0\n"
      "DrawThickArc 500 400 540 400 460 400 40 9\n";
  Session byName = OpenSession();
  PlayByName(byName, script);

  Session typed = OpenSession();
  ASSERT_EQ(typed.OpenDisplay(1)->status, 0);
  typed.SetClipWindow(0, 0, 1023, 767);
  typed.SetOrigin(0, 0);
  typed.SetColor(14);
  typed.DrawTrace(100, 100, 900, 600, 25, 1);
  typed.DrawOval(300, 300, 40, 20, 1);
  const std::pair<int16_t, int16_t> points[] = {{50, 50}, {10, 0}, {0, 10}};
  typed.DrawPointList(points);
  typed.DrawText("Hi\x01", 20, 700);
  typed.DrawTextZ(10, "zero", 20, 720);
  typed.DrawTextDir("Dir", 400, 700, 3);
  const uint8_t bitmap[] = {0xF0, 0x0F, 0xAA, 0x55};
  typed.DrawBitmap(bitmap, 2, 2, 600, 100, 15, 1, 0);
  EXPECT_TRUE(typed.DrawThickArc(500, 400, 540, 400, 460, 400, 40, 9).ok());
  EXPECT_EQ(typed.Screen(), byName.Screen());
  EXPECT_EQ(typed.PixelAt(100, 100), 14);
  EXPECT_EQ(typed.PixelAt(-1, 0), 0);
  EXPECT_EQ(typed.PixelAt(1024, 0), 0);
  EXPECT_EQ(typed.Screen().size(), 1024u * 768u);

  // A counted string over 255 bytes is refused before anything is called.
  const svga1024::Status tooLong = typed.DrawText(std::string(256, 'a'), 0, 0);
  EXPECT_FALSE(tooLong.ok());
  EXPECT_NE(tooLong.error().find("too long for a counted string"), std::string::npos) << tooLong.error();
}

TEST(Session, CallByNamePrintsTheRunnersLine) {
  Session s = OpenSession();
  const std::string_view open[] = {"out", "1", "out"};
  const svga1024::Result<svga1024::CallOutput> r = s.Call("OpenDisplay", open);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "OpenDisplay -> 0 [C0 8F EE EE EE EE EE EE] [00 EE EE EE EE EE EE EE]");
  ASSERT_EQ(r->outs.size(), 2u);
  EXPECT_EQ(r->outs[1][0], 0);
  EXPECT_EQ(s.Call("SetColor", std::vector<std::string_view>{"3"})->text, "");
  EXPECT_EQ(s.Call("GetColor", {})->text, "GetColor -> 3");
  EXPECT_EQ(s.CallLine("# nothing")->text, "");
  EXPECT_EQ(svga1024::FindEntryRow("GetColor")->index, 7);
  EXPECT_EQ(svga1024::FindEntryRow("Nothing"), nullptr);
  // Runner commands are the player's; it plays call lines too.
  EXPECT_EQ(svga1024::PlayLine(s, "!bios")->text, "!bios -> mode=37 page=0 cursor=0,0");
  EXPECT_EQ(svga1024::PlayLine(s, "GetColor")->text, "GetColor -> 3");
  EXPECT_EQ(svga1024::PlayLine(s, "")->text, "");
  EXPECT_EQ(s.CallLine("  !bios # a comment").error(),
            "'!bios' is a runner command: PlayLine (svga1024/player.h) plays it");

  struct Bad {
    std::string line;
    std::string error;
  };
  const Bad bad[] = {
      {"Nope 1", "unknown entry 'Nope'"},
      {"SetColor", "SetColor takes 1 argument (word), 0 given"},
      {"SetColor 70000", "value 70000 is out of range (-32768 to 65535)"},
      {"SetColor 1\nSetColor 2", "a call line holds no newline"},
  };
  for (const Bad& b : bad) {
    const svga1024::Result<svga1024::CallOutput> e = s.CallLine(b.line);
    EXPECT_FALSE(e.ok()) << b.line;
    EXPECT_EQ(e.error(), b.error) << b.line;
  }
}

TEST(Session, RunScriptIsTheRunCommandInProcess) {
  const std::string demo = Slurp(std::string(SVGA_SOURCE_DIR) + "/examples/demo.calls");
  const std::string faulty = "OpenDisplay out 1 out\nSetColor 4\nFillRect 10 10 200 200\nGetColor 1\n";
  const std::string cases[] = {demo, "GetColor\n!largest\n!console\n", faulty, "SetColor 1\n\nBad 2\n"};
  Session s = OpenSession();
  for (const std::string& script : cases) {
    const svga1024::RunOutput want = RunCommand(script);
    const svga1024::Result<svga1024::RunOutput> got = svga1024::RunScript(s, script, "t.calls");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->exitStatus, want.exitStatus) << script.substr(0, 40);
    EXPECT_EQ(got->out, want.out) << script.substr(0, 40);
    EXPECT_EQ(got->err, want.err) << script.substr(0, 40);
  }
  // Each run starts from a fresh PC: the demo's screen, played twice, is
  // the same, and equals the dump the command writes.
  ScratchFolder tmp{"svga_session_"};
  svga1024::RunFiles files;
  files.dumpFile = tmp.File("demo.dump");
  ASSERT_EQ(svga1024::RunScript(s, demo, "demo.calls", files)->exitStatus, 0);
  const std::vector<uint8_t> first = s.Screen();
  ASSERT_EQ(svga1024::RunScript(s, demo, "demo.calls")->exitStatus, 0);
  EXPECT_EQ(s.Screen(), first);
  EXPECT_EQ(Slurp(files.dumpFile), s.DumpText());
}

TEST(Session, TheScreenStaysReadableAfterAFault) {
  // A driver file whose GetColor entry points at no driver code.
  ScratchFolder tmp{"svga_session_"};
  std::vector<uint8_t> file = BuildDriverFile();
  const size_t header = size_t{static_cast<uint16_t>(file[8] | (file[9] << 8))} * 16;
  const size_t at = header + kEntryTableOffset + 2 * FindEntry("GetColor")->index;
  file[at] = 3;
  file[at + 1] = 0;
  const std::string driver = tmp.File("broken.drv");
  std::ofstream(driver, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  svga1024::SessionOptions options;
  options.driverPath = driver;
  Session s = OpenSession(options);
  const svga1024::Result<svga1024::RunOutput> r = svga1024::RunScript(
      s,
      "OpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetColor 4\nFillRect 10 10 20 20\nGetColor\n"
      "FillRect 30 30 40 40\n",
      "f.calls");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exitStatus, 1);
  EXPECT_TRUE(r->err.starts_with("f.calls:5: error: GetColor failed: no driver code at ")) << r->err;
  EXPECT_EQ(s.PixelAt(15, 15), 4);
  EXPECT_EQ(s.PixelAt(35, 35), 0);
  const svga1024::Result<uint8_t> typed = s.GetColor();
  EXPECT_FALSE(typed.ok());
  EXPECT_TRUE(typed.error().starts_with("GetColor failed: ")) << typed.error();
  EXPECT_EQ(s.PixelAt(15, 15), 4);
  EXPECT_TRUE(s.FillRect(30, 30, 40, 40).ok());
  EXPECT_EQ(s.PixelAt(35, 35), 4);
}

TEST(Session, OpenReportsItsErrors) {
  ScratchFolder tmp{"svga_session_"};
  svga1024::SessionOptions missing;
  missing.driverPath = tmp.File("none.drv");
  const svga1024::Result<Session> a = Session::Open(missing);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "cannot load the driver: cannot open '" + missing.driverPath + "': No such file or directory");

  std::ofstream(tmp.File("text.drv")) << "not a driver";
  svga1024::SessionOptions text;
  text.driverPath = tmp.File("text.drv");
  const svga1024::Result<Session> b = Session::Open(text);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "cannot load the driver: '" + text.driverPath + "': not a DOS executable (no MZ header)");

  svga1024::SessionOptions tooMuch;
  tooMuch.freeParagraphs = 40000;
  const svga1024::Result<Session> c = Session::Open(tooMuch);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().starts_with("cannot leave the free memory asked for: cannot leave a free block of 40000"))
      << c.error();

  // A driver file loads as the built-in image does.
  const std::vector<uint8_t> image = BuildDriverFile();
  std::ofstream(tmp.File("ok.drv"), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  svga1024::SessionOptions fromFile;
  fromFile.driverPath = tmp.File("ok.drv");
  fromFile.magic = 0xA55B;
  Session d = OpenSession(fromFile);
  EXPECT_EQ(d.LastHandshake().result, 0x04C1);
  EXPECT_EQ(d.LastHandshake().record[8], 0x10);
  EXPECT_FALSE(d.Console().empty());
}

TEST(Session, RecordingReplaysToTheSameScreen) {
  svga1024::SessionOptions options;
  options.magic = 0xA55B;
  options.freeParagraphs = 3000;
  Session s = OpenSession(options);
  s.StartRecording();
  ASSERT_EQ(s.OpenDisplay(2)->status, 0);
  s.SetClipWindow(0, 0, 2047, 1535);
  s.SetScale(2);
  s.SetColor(9);
  s.DrawTrace(-100, 40, 1500, 900, 31, 0);
  const std::pair<int16_t, int16_t> points[] = {{100, 100}, {-4, 6}, {32767, -32768}};
  s.DrawPointList(points);
  const uint8_t raw[] = {0x00, 0xFF};
  s.DrawTextDir(raw, 0, 0, 2);  // the escape, as raw bytes
  s.DrawTextDir("\x16", 900, 900, 2);
  s.DrawStrokeText("q\"uote\\ \n\r\xFE", 10, 10, 3);
  s.DrawTextZ(5, std::string_view("a\0b", 3), 40, 40);
  s.DrawBitmap({}, 1, 1, 0, 0, 0, 0, 0);
  s.Handshake(0);
  s.SetXorMode();
  s.FillRect(10, 10, 600, 500);
  const svga1024::Result<std::string> script = s.Recording("r.calls");
  ASSERT_TRUE(script.ok()) << script.error();
  EXPECT_TRUE(script->starts_with("# Calls recorded by svga1024 ")) << *script;
  EXPECT_NE(script->find("\n#   svga1024 run r.calls --magic 0xA55B --free-paragraphs 3000\n"), std::string::npos)
      << *script;
  EXPECT_NE(script->find("\nDrawTextDir bytes:00,FF 0 0 2\n"), std::string::npos) << *script;
  EXPECT_NE(script->find("\n!handshake 0x0000\n"), std::string::npos) << *script;

  // Replayed as `svga1024 run` with the settings of the comment.
  Session replay = OpenSession(options);
  const svga1024::Result<svga1024::RunOutput> r = svga1024::RunScript(replay, *script, "r.calls");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exitStatus, 0) << r->err;
  EXPECT_EQ(replay.Screen(), s.Screen());
  EXPECT_EQ(replay.LargestFree(), s.LargestFree());
  EXPECT_EQ(replay.Console(), s.Console());

  // Raw words with a pointer cannot be expressed; words alone can.
  s.StartRecording();
  const uint16_t words[] = {0x1234, 0x0010, 0x9999, 0x0000, 0x0002};
  s.CallWords(FindEntry("GetScreenSize")->index, std::span<const uint16_t>(words, 4));
  const svga1024::Result<std::string> fails = s.Recording();
  ASSERT_FALSE(fails.ok());
  EXPECT_NE(fails.error().find("GetScreenSize"), std::string::npos) << fails.error();
  s.StartRecording();
  const uint16_t color[] = {5};
  s.CallWords(FindEntry("SetColor")->index, color);
  EXPECT_TRUE(s.Recording()->ends_with("\nSetColor 5\n")) << *s.Recording();
  s.StopRecording();
  s.SetColor(6);
  EXPECT_TRUE(s.Recording()->ends_with("\nSetColor 5\n"));
}

TEST(Session, ScriptBuffersStartFromFreshParagraphs) {
  // "\xFF" leaves FFh in the second byte of the first buffer; an empty
  // counted string placed there next must read as count 0 and zeros, not as
  // the two-byte escape that would switch the next symbol to the alternate set.
  const std::string tail =
      "DrawTextDir \"\" 100 100 2\n"
      "DrawTextDir \"\\x16\" 100 100 2\n";
  const std::string head = "OpenDisplay out 1 out\nSetClipWindow 0 0 1023 767\nSetOrigin 0 0\n";
  Session afterFF = OpenSession();
  ASSERT_EQ(svga1024::RunScript(afterFF, head + "DrawTextDir \"\\xFF\" 600 600 0\n" + tail, "a")->exitStatus, 0);
  Session alone = OpenSession();
  ASSERT_EQ(svga1024::RunScript(alone, head + tail, "b")->exitStatus, 0);
  EXPECT_EQ(afterFF.Screen(), alone.Screen());
  // The escape itself does change the symbol: the case above can tell.
  Session escaped = OpenSession();
  ASSERT_EQ(svga1024::RunScript(escaped, head + "DrawTextDir bytes:00,FF 0 0 2\nDrawTextDir \"\\x16\" 100 100 2\n", "c")
                ->exitStatus,
            0);
  EXPECT_NE(escaped.Screen(), alone.Screen());
  // Every byte of the buffer's paragraph after its own bytes is 0, also
  // when a longer buffer lay there before.
  Session wide = OpenSession();
  PlayByName(wide, "DrawTextDir \"" + std::string(40, 'x') + "\" 0 0 0");
  PlayByName(wide, "DrawTextDir \"\" 0 0 0");
  const svga1024::FarPointer host = svga1024::FarPointer::At(platform::kHostMemorySegment, 0);
  EXPECT_EQ(wide.ReadMemory(host, 16).value(), std::vector<uint8_t>(16, 0));
  PlayByName(wide, "DrawTextDir \"" + std::string(40, 'x') + "\" 0 0 0");
  PlayByName(wide, "DrawTextDir \"ab\" 0 0 0");
  std::vector<uint8_t> want(16, 0);
  want[0] = 2;
  want[1] = 'a';
  want[2] = 'b';
  EXPECT_EQ(wide.ReadMemory(host, 16).value(), want);
}

TEST(Session, SessionsAreIndependentAndMovable) {
  // Four sessions in four threads, each drawing its own colour.
  std::vector<std::vector<uint8_t>> screens(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i, &screens] {
      svga1024::Result<Session> r = Session::Open();
      if (!r.ok()) return;
      Session s = std::move(r).value();
      s.OpenDisplay(1);
      s.SetClipWindow(0, 0, 1023, 767);
      s.SetColor(static_cast<uint16_t>(i + 1));
      for (int k = 0; k < 50; ++k)
        s.DrawLine(0, static_cast<int16_t>(k * 10), 1023, static_cast<int16_t>(767 - k * 10));
      screens[i] = s.Screen();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(screens[i].size(), 1024u * 768u) << i;
    EXPECT_EQ(screens[i][0], i + 1) << i;
    for (uint8_t p : screens[i]) ASSERT_TRUE(p == 0 || p == i + 1) << i;
  }
  Session a = OpenSession();
  a.OpenDisplay(1);
  a.SetClipWindow(0, 0, 1023, 767);
  a.FillRect(0, 0, 9, 9);
  Session b = std::move(a);
  EXPECT_EQ(b.PixelAt(5, 5), 15);
  Session c = OpenSession();
  c = std::move(b);
  EXPECT_EQ(c.PixelAt(5, 5), 15);
}

// Misuse is answered with errors and empty values: a read larger than the
// address space is refused before anything is allocated, and a moved-from
// session neither crashes nor draws.
TEST(Session, MisuseGivesErrorsAndEmptyValues) {
  svga1024::SessionOptions options;
  options.magic = 0xA55B;
  Session s = OpenSession(options);
  const svga1024::Result<std::vector<uint8_t>> huge = s.ReadMemory(svga1024::FarPointer::At(0, 0), size_t{1} << 40);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "ReadMemory: 1099511627776 bytes is more than the 1 MiB the PC addresses");
  // The whole address space is one read, from anywhere: FFFF:0010 wraps to 0.
  const svga1024::Result<std::vector<uint8_t>> whole = s.ReadMemory(svga1024::FarPointer::At(0xFFFF, 0x0010), 1 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(*whole, s.ReadMemory(svga1024::FarPointer::At(0, 0), 1 << 20).value());

  ASSERT_EQ(s.OpenDisplay(1)->status, 0);
  s.SetClipWindow(0, 0, 1023, 767);
  s.FillRect(0, 0, 9, 9);
  Session t = std::move(s);
  const std::string moved = "the session was moved from";
  ScratchFolder tmp{"svga_session_"};
  EXPECT_EQ(s.OpenDisplay(1).error(), moved);
  EXPECT_EQ(s.SetColor(3).error(), moved);
  EXPECT_EQ(s.GetColor().error(), moved);
  EXPECT_EQ(s.GetScreenSize().error(), moved);
  EXPECT_EQ(s.DrawText("a", 0, 0).error(), moved);
  EXPECT_EQ(s.Call("GetColor", {}).error(), moved);
  EXPECT_EQ(s.CallLine("GetColor").error(), moved);
  EXPECT_EQ(s.CallWords(7, {}).error(), moved);
  EXPECT_EQ(s.Handshake(0xA55A).error(), moved);
  EXPECT_EQ(s.ReadMemory(svga1024::FarPointer::At(0, 0), 16).error(), moved);
  EXPECT_EQ(s.WritePng(tmp.File("m.png")).error(), moved);
  EXPECT_EQ(s.WriteDump(tmp.File("m.txt")).error(), moved);
  EXPECT_FALSE(fs::exists(tmp.File("m.png")) || fs::exists(tmp.File("m.txt")));
  EXPECT_EQ(svga1024::PlayLine(s, "!bios").error(), moved);
  EXPECT_EQ(svga1024::RunScript(s, "GetColor\n", "m.calls").error(), moved);
  s.StartRecording();
  EXPECT_FALSE(s.IsRecording());
  EXPECT_EQ(s.Recording().error(), moved);
  EXPECT_EQ(s.PixelAt(5, 5), 0);
  EXPECT_TRUE(s.Screen().empty());
  EXPECT_EQ(s.DumpText(), "");
  EXPECT_EQ(s.Options().magic, svga1024::SessionOptions().magic);
  EXPECT_EQ(s.LastHandshake().result, 0);
  EXPECT_EQ(s.LoadSegment(), 0);
  EXPECT_EQ(s.EntryOffset(7), 0);
  EXPECT_EQ(s.LargestFree(), 0);
  EXPECT_EQ(s.Console(), "");
  EXPECT_FALSE(s.ScratchBytes(0, 16).has_value());
  // The session moved to has it all; the moved-from one can be assigned.
  EXPECT_EQ(t.PixelAt(5, 5), 15);
  EXPECT_EQ(t.Options().magic, 0xA55B);
  s = OpenSession();
  EXPECT_TRUE(s.SetColor(3).ok());
}

TEST(Session, ScreenFilesAndPalette) {
  ScratchFolder tmp{"svga_session_"};
  Session s = OpenSession();
  s.OpenDisplay(1);
  s.SetClipWindow(0, 0, 1023, 767);
  s.SetColor(2);
  s.FillRect(0, 0, 1023, 0);
  ASSERT_TRUE(s.WriteDump(tmp.File("d.txt")).ok());
  const std::string dump = Slurp(tmp.File("d.txt"));
  EXPECT_EQ(dump, s.DumpText());
  EXPECT_EQ(dump.substr(0, 1025), std::string(1024, '2') + "\n");
  ASSERT_TRUE(s.WritePng(tmp.File("s.png")).ok());
  EXPECT_EQ(Slurp(tmp.File("s.png")).substr(1, 3), "PNG");
  EXPECT_FALSE(s.WritePng(tmp.File("no/dir/s.png")).ok());
  EXPECT_FALSE(s.WriteDump(tmp.File("no/dir/d.txt")).ok());
  const std::array<svga1024::Rgb, 16> p = Session::Palette();
  EXPECT_EQ(p[0], (svga1024::Rgb{0, 0, 0}));
  EXPECT_EQ(p[14], (svga1024::Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(p[15], (svga1024::Rgb{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(svga1024::Version().size() >= 5, true);
}

}  // namespace
}  // namespace svga::test
