// The call-script parser and runner, through the library.
#include <png.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "driver/image.h"
#include "fixture.h"
#include "host/run_command.h"
#include "host/screen.h"
#include "host/script_parser.h"
#include "host/script_runner.h"
#include "seed.h"
#include "test_files.h"

namespace svga::test {
namespace {

namespace fs = std::filesystem;
using host::RunOptions;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome RunText(std::string_view text, RunOptions options = {}) {
  std::ostringstream out, err;
  Outcome o;
  o.status = host::RunScript("t.calls", text, options, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// A session as the runner has it after its preparation, with the machine at
// hand for direct adapter writes.
class RunnerPc {
 public:
  RunnerPc() : runner_(pc_.Session(), out_) {}
  // Runs script lines, which must check; returns what they printed.
  std::string Play(std::string_view text) {
    const host::Script s = host::ParseScript(text);
    for (const host::ScriptError& e : s.errors) ADD_FAILURE() << e.line << ": " << e.message;
    out_.str("");
    const svga1024::Status played = runner_.Run(s.lines);
    EXPECT_TRUE(played.ok()) << played.error();
    return out_.str();
  }
  platform::Machine& Pc() { return pc_.Pc(); }
  host::Host& Host() { return pc_.Host(); }

 private:
  TestPc pc_;
  std::ostringstream out_;
  host::ScriptRunner runner_;
};

// A driver file whose table entry for `name` points at bytes that are no
// driver code, so that calling it faults.
std::vector<uint8_t> DriverWithBrokenEntry(std::string_view name) {
  std::vector<uint8_t> file = BuildDriverFile();
  const size_t header = size_t{static_cast<uint16_t>(file[8] | (file[9] << 8))} * 16;
  const size_t at = header + kEntryTableOffset + 2 * FindEntry(name)->index;
  file[at] = 3;  // the adapter-name pointer, not a stub
  file[at + 1] = 0;
  return file;
}

TEST(ScriptParser, MalformedLinesAreReportedWithoutAnyCallOrFile) {
  ScratchFolder tmp{"svga_script_"};
  std::string huge(host::HostMemory::Capacity() + 2, 'a');  // a string token that fills host memory alone
  huge.front() = huge.back() = '"';
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"Nope 1", "unknown entry 'Nope'"},
      {"setcolor 1", "unknown entry 'setcolor'"},
      {"SetColor", "SetColor takes 1 argument (word), 0 given"},
      {"SetColor 1 2", "SetColor takes 1 argument (word), 2 given"},
      {"GetColor 1", "GetColor takes 0 arguments, 1 given"},
      {"OpenDisplay out 1", "OpenDisplay takes 3 arguments (pointer, word, pointer), 2 given"},
      {"SetColor out", "argument 1 of SetColor is a word, but 'out' gives a pointer"},
      {"SetColor \"a\"", "argument 1 of SetColor is a word, but \"a\" gives a pointer"},
      {"SetOrigin 0 bytes:00", "argument 2 of SetOrigin is a word, but 'bytes:00' gives a pointer"},
      {"SetColor words:1", "argument 1 of SetColor is a word, but 'words:1' gives a pointer"},
      {"GetScreenSize out 7", "argument 2 of GetScreenSize is a far pointer, but '7' is a word"},
      {"SetColor 65536", "value 65536 is out of range (-32768 to 65535)"},
      {"SetColor -32769", "value -32769 is out of range (-32768 to 65535)"},
      {"SetColor 0x10000", "value 0x10000 is out of range (-32768 to 65535)"},
      {"SetColor 99999999999999999999", "is out of range"},
      {"SetColor 12x", "'12x' is not a number"},
      {"SetColor red", "'red' is not a number"},
      {"SetColor -0x5", "'-0x5' is not a number"},
      {"SetColor 0x", "'0x' is not a number"},
      {"SetColor +5", "'+5' is not a number"},
      {"SetColor -", "'-' is not a number"},
      {"SetColor 0xG1", "'0xG1' is not a number"},
      {"GetScreenSize bytes:0 out", "malformed token 'bytes:0'"},
      {"GetScreenSize bytes:000 out", "malformed token 'bytes:000'"},
      {"GetScreenSize bytes:00, out", "malformed token 'bytes:00,'"},
      {"GetScreenSize bytes: out", "malformed token 'bytes:'"},
      {"GetScreenSize bytes:0g out", "malformed token 'bytes:0g'"},
      {"GetScreenSize words:1,,2 out", "malformed token 'words:1,,2'"},
      {"GetScreenSize words:1,70000 out", "malformed token 'words:1,70000': value 70000 is out of range"},
      {"GetScreenSize \"abc out", "string without its closing quote"},
      {"GetScreenSize \"ab\\", "string without its closing quote"},
      {"GetScreenSize \"a\\q\" out", "unknown escape \"\\\\q\" in a string"},
      {"GetScreenSize \"\\x4\" out", "\\x in a string needs two hex digits"},
      {"GetScreenSize \"\\x4g\" out", "\\x in a string needs two hex digits"},
      {"GetScreenSize \"a\"b out", "text directly after the closing quote of a string"},
      {"GetScreenSize " + huge + " out", "bytes of host memory, more than the"},
      {"\"SetColor\" 1", "a line starts with an entry name or a runner command, not a string"},
      {"!nope", "unknown runner command '!nope'"},
      {"!", "unknown runner command '!'"},
      {"!dump", "!dump takes 1 operand (FILE), 0 given"},
      {"!png a b", "!png takes 1 operand (FILE), 2 given"},
      {"!dump \"\"", "!dump needs a file name"},
      {"!bios 1", "!bios takes 0 operands, 1 given"},
      {"!largest x", "!largest takes 0 operands, 1 given"},
      {"!console x", "!console takes 0 operands, 1 given"},
      {"!handshake", "!handshake takes 1 operand (MAGIC), 0 given"},
      {"!handshake \"x\"", "the magic of !handshake must be a number, not a string"},
      {"!handshake 70000", "value 70000 is out of range"},
      {"!scratch 0", "!scratch takes 2 operands (OFFSET COUNT), 1 given"},
      {"!scratch 0 0", "does not lie in the 16384-byte scratch buffer"},
      {"!scratch 16000 385", "does not lie in the 16384-byte scratch buffer"},
      {"!scratch -1 4", "the offset of !scratch must not be negative"},
      {"!scratch 0 \"4\"", "the count of !scratch must be a number, not a string"},
  };
  const std::string dump = tmp.File("dump.txt");
  const std::string png = tmp.File("screen.png");
  for (const Case& c : cases) {
    RunOptions options;
    options.dumpFile = dump;
    options.pngFile = png;
    // The first line would print if any call were made.
    const Outcome o = RunText("GetColor\n" + c.line + "\n", options);
    EXPECT_EQ(o.status, 2) << c.line;
    EXPECT_EQ(o.out, "") << c.line;
    EXPECT_TRUE(o.err.starts_with("t.calls:2: error: ")) << c.line << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.line << "\n" << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.line << "\n" << o.err;
    EXPECT_FALSE(fs::exists(dump)) << c.line;
    EXPECT_FALSE(fs::exists(png)) << c.line;
  }
}

TEST(ScriptParser, EveryErrorOfTheScriptIsReportedInLineOrder) {
  const Outcome o = RunText("SetColor 1\n\nBad\n# fine\nSetColor\n!png x\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "t.calls:3: error: unknown entry 'Bad'\n"
            "t.calls:5: error: SetColor takes 1 argument (word), 0 given\n");
}

TEST(ScriptParser, LinesCommentsAndSeparators) {
  const host::Script s = host::ParseScript(
      "# comment\n"
      "\n"
      "   \t  \n"
      "\tSetOrigin\t-12   0x1F # trailing comment\r\n"
      "SetColor 5#comment right after a token\n"
      "GetScreenSize \"a # b\" out\n"
      "!bios # runner command with a comment");
  ASSERT_TRUE(s.Ok()) << s.errors[0].message;
  ASSERT_EQ(s.lines.size(), 4u);
  EXPECT_EQ(s.lines[0].number, 4);
  EXPECT_EQ(s.lines[0].entry->name, "SetOrigin");
  EXPECT_EQ(s.lines[0].args[0].word, 0xFFF4);
  EXPECT_EQ(s.lines[0].args[1].word, 0x1F);
  EXPECT_EQ(s.lines[1].args[0].word, 5);
  EXPECT_EQ(s.lines[2].args[0].bytes, (std::vector<uint8_t>{'a', ' ', '#', ' ', 'b'}));
  EXPECT_EQ(s.lines[2].args[1].kind, host::ScriptArg::Kind::kOut);
  EXPECT_EQ(s.lines[3].number, 7);
  EXPECT_EQ(s.lines[3].entry, nullptr);
  EXPECT_EQ(s.lines[3].command, host::RunnerCommand::kBios);
}

TEST(ScriptParser, WordTokens) {
  const std::pair<std::string_view, uint16_t> cases[] = {
      {"0", 0},           {"-0", 0},  {"300", 300},       {"65535", 65535},   {"-1", 0xFFFF},
      {"-32768", 0x8000}, {"0x0", 0}, {"0xA55A", 0xA55A}, {"0xa55b", 0xA55B}, {"0xFFFF", 0xFFFF},
      {"0x0000001", 1},   {"007", 7}, {"32767", 0x7FFF},
  };
  for (const auto& [token, value] : cases) {
    const svga1024::Result<uint16_t> w = host::ParseWord(token);
    ASSERT_TRUE(w.ok()) << token << ": " << w.error();
    EXPECT_EQ(*w, value) << token;
  }
}

TEST(ScriptParser, PointerTokensGiveTheBytesPlacedInHostMemory) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    std::string token;
    Bytes bytes;
  };
  const Case cases[] = {
      {"\"\"", {}},
      {"\"AZ\"", {'A', 'Z'}},
      {R"("\\\"\n\r\x00\xfF")", {'\\', '"', 0x0A, 0x0D, 0x00, 0xFF}},
      {"\"tab\there\"", {'t', 'a', 'b', '\t', 'h', 'e', 'r', 'e'}},
      {"bytes:00,FF,a5", {0x00, 0xFF, 0xA5}},
      {"words:1,-1,0x1234,65535,-32768", {1, 0, 0xFF, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80}},
      {"out", Bytes(16, 0xEE)},
  };
  for (const Case& c : cases) {
    const host::Script s = host::ParseScript("GetScreenSize " + c.token + " out");
    ASSERT_TRUE(s.Ok()) << c.token << ": " << s.errors[0].message;
    EXPECT_EQ(s.lines[0].args[0].bytes, c.bytes) << c.token;
  }
}

// Strings take the form of their entry: counted, NUL-terminated or bare.
// Checked on the first built entry of each form that has a pointer argument.
TEST(ScriptParser, StringFormFollowsTheEntry) {
  using Bytes = std::vector<uint8_t>;
  const std::pair<StringForm, Bytes> forms[] = {
      {StringForm::kBytes, {'h', 'i'}},
      {StringForm::kCounted, {2, 'h', 'i'}},
      {StringForm::kZeroTerminated, {'h', 'i', 0}},
  };
  for (const auto& [form, bytes] : forms) {
    const EntryInfo* entry = nullptr;
    for (const EntryInfo& e : kEntryTable)
      if (!entry && e.strings == form && e.args.find('p') != std::string_view::npos) entry = &e;
    if (!entry) continue;
    std::string line(entry->name);
    size_t stringAt = 0;
    for (size_t i = 0; i < entry->args.size(); ++i) {
      if (entry->args[i] == 'p' && stringAt == 0) {
        line += " \"hi\"";
        stringAt = i + 1;
      } else {
        line += entry->args[i] == 'p' ? " out" : " 0";
      }
    }
    const host::Script s = host::ParseScript(line);
    ASSERT_TRUE(s.Ok()) << line << ": " << s.errors[0].message;
    EXPECT_EQ(s.lines[0].args[stringAt - 1].bytes, bytes) << line;
    if (form == StringForm::kCounted) {
      const size_t hi = line.find("\"hi\"");
      const std::string longLine = line.substr(0, hi) + "\"" + std::string(256, 'x') + "\"" + line.substr(hi + 4);
      const host::Script tooLong = host::ParseScript(longLine);
      ASSERT_FALSE(tooLong.Ok());
      EXPECT_NE(tooLong.errors[0].message.find("too long for a counted string"), std::string::npos);
    }
  }
}

// Any bytes at all: the parser either accepts a line or reports one error
// for it, and never reads past its input.
TEST(ScriptParser, RandomTextIsCheckedSafely) {
  const uint32_t seed = TestSeed(static_cast<uint32_t>(::testing::UnitTest::GetInstance()->random_seed()));
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  const std::string_view pieces[] = {"SetColor",
                                     "OpenDisplay",
                                     "GetScreenSize",
                                     "!scratch",
                                     "!dump",
                                     "!handshake",
                                     " ",
                                     "\t",
                                     "\"",
                                     "\\",
                                     "\\x",
                                     "#",
                                     "!",
                                     "out",
                                     "bytes:",
                                     "words:",
                                     ",",
                                     "0x",
                                     "-",
                                     "7",
                                     "65535",
                                     "F",
                                     "\r",
                                     "\n",
                                     std::string_view("\0\xFF", 2)};
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    if (rng() % 8 == 0) text += static_cast<char>(rng() & 0xFF);
    else text += pieces[rng() % std::size(pieces)];
  }
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  const host::Script s = host::ParseScript(text);
  for (const host::ScriptError& e : s.errors) {
    EXPECT_GE(e.line, 1);
    EXPECT_LE(e.line, lines);
    EXPECT_FALSE(e.message.empty());
  }
  for (const host::ScriptLine& l : s.lines) {
    if (l.entry) {
      EXPECT_EQ(l.args.size(), l.entry->args.size());
    }
  }
}

TEST(ScriptParser, QuotedBytesUseTheStringEscapes) {
  EXPECT_EQ(host::QuoteBytes(std::string("a\\\"\n\r\t\x7F\x80\xFF~ \0", 12)), R"("a\\\"\n\r\x09\x7F\x80\xFF~ \x00")");
}

TEST(ScriptRunner, PrintsResultsAndOutBuffersByteForByte) {
  const Outcome o = RunText(
      "OpenDisplay out 1 out\n"
      "GetScreenSize out out\n"
      "GetColor\n"
      "SetColor 14\n"
      "GetColor\n"
      "GetScale\n"
      "GetScratchBuffer\n"
      "SetClipWindow 0 0 1023 767\n"
      "MoveTo 5 5\n"
      "IgnoredCall 1 2 3\n"
      "AllocateTables out 1 out\n"
      "CloseDisplay\n"
      "GetScratchBuffer\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "OpenDisplay -> 0 [C0 8F EE EE EE EE EE EE] [00 EE EE EE EE EE EE EE]\n"
            "GetScreenSize -> - [FF 03 EE EE EE EE EE EE] [FF 02 EE EE EE EE EE EE]\n"
            "GetColor -> 15\n"
            "GetColor -> 14\n"
            "GetScale -> 1\n"
            "GetScratchBuffer -> 8FC0:0000\n"
            "AllocateTables -> 0 [C0 8F EE EE EE EE EE EE] [00 EE EE EE EE EE EE EE]\n"
            "GetScratchBuffer -> 0000:0000\n");
}

TEST(ScriptRunner, HandshakeCommandPrintsResultAndRecord) {
  RunnerPc s;
  const uint16_t seg = s.Host().LoadSegment();
  char table[32];
  std::snprintf(table, sizeof table, "%02X %02X %02X %02X", kEntryTableOffset & 0xFF, kEntryTableOffset >> 8,
                seg & 0xFF, seg >> 8);
  const std::string head = "!handshake -> 1217 [0D 00 " + std::string(table);
  EXPECT_EQ(s.Play("!handshake 0xA55A\n!console\n"), head + " 5A A5 10 00]\n!console -> \"\"\n");
  EXPECT_EQ(s.Play("!handshake 0\n"), head + " 00 00 EE EE]\n");
  const std::string banner(SignOnBanner.substr(0, SignOnBanner.size() - 1));
  EXPECT_EQ(s.Play("!handshake -23205\n!console\n"),
            head + " 5B A5 10 00]\n!console -> " + host::QuoteBytes(banner + banner) + "\n");
}

TEST(ScriptRunner, BiosScratchAndLargestCommands) {
  RunnerPc s;
  EXPECT_EQ(s.Play("!bios\n!scratch 0 4\n!largest\n"),
            "!bios -> mode=03 page=0 cursor=0,0\n!scratch -> none\n!largest -> 34559\n");
  EXPECT_EQ(s.Play("OpenDisplay out 1 out\n!bios\n!largest\n"),
            "OpenDisplay -> 0 [C0 8F EE EE EE EE EE EE] [00 EE EE EE EE EE EE EE]\n"
            "!bios -> mode=37 page=0 cursor=0,0\n!largest -> 33533\n");
  const uint8_t bytes[] = {0xAB, 0x01, 0xFE};
  s.Pc().bus.WriteBlock(platform::Linear(0x8FC0, 0x3FFD), bytes, 3);
  s.Pc().bus.Write8(platform::Linear(0x8FC0, 0), 0x5A);
  EXPECT_EQ(s.Play("!scratch 0x3FFD 3\n!scratch 0 2\n"), "!scratch -> AB 01 FE\n!scratch -> 5A 00\n");
  EXPECT_EQ(s.Play("CloseDisplay\n!scratch 0 1\n!bios\n"), "!scratch -> none\n!bios -> mode=03 page=0 cursor=0,0\n");
}

TEST(ScriptRunner, DumpIsOneLineOfHexDigitsPerRow) {
  RunnerPc s;
  s.Play("OpenDisplay out 1 out\n");
  platform::Adapter& a = s.Pc().adapter;
  for (int v = 0; v < 16; ++v) a.SetPixel(v, 0, static_cast<uint8_t>(v));
  a.SetPixel(1023, 767, 0xA);
  a.SetPixel(512, 511, 0xC);
  std::ostringstream out;
  host::WriteDump(a, out);
  const std::string d = out.str();
  ASSERT_EQ(d.size(), 768u * 1025u);
  for (size_t row = 0; row < 768; ++row) ASSERT_EQ(d[row * 1025 + 1024], '\n') << row;
  EXPECT_EQ(d.substr(0, 17), "0123456789abcdef0");
  EXPECT_EQ(d[511 * 1025 + 512], 'c');
  EXPECT_EQ(d[767 * 1025 + 1023], 'a');
  EXPECT_EQ(std::count(d.begin(), d.end(), '0'), 768 * 1024 - 15 - 2);
  // !dump - writes the same to the runner's output.
  EXPECT_EQ(s.Play("!dump -\n"), d);
}

TEST(ScriptRunner, PngShowsEveryPixelInThePalette) {
  RunnerPc s;
  s.Play("OpenDisplay out 1 out\n");
  platform::Adapter& a = s.Pc().adapter;
  for (int v = 0; v < 16; ++v) a.SetPixel(v * 7, v * 3, static_cast<uint8_t>(v));
  a.SetPixel(1023, 767, 9);
  const std::string bytes = s.Play("!png -\n");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
  EXPECT_EQ(image.width, 1024u);
  EXPECT_EQ(image.height, 768u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  auto at = [&](int x, int y) {
    const size_t i = (size_t(y) * 1024 + x) * 3;
    return std::array<uint8_t, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) {
      const host::PaletteColor c = host::kPalette[a.Pixel(x, y)];
      ASSERT_EQ(at(x, y), (std::array<uint8_t, 3>{c.r, c.g, c.b})) << x << "," << y;
    }
  EXPECT_EQ(at(14 * 7, 14 * 3), (std::array<uint8_t, 3>{0xFF, 0xFF, 0x55}));  // yellow
  EXPECT_EQ(at(6 * 7, 6 * 3), (std::array<uint8_t, 3>{0xAA, 0x55, 0x00}));    // brown
}

TEST(ScriptRunner, FreeParagraphsLeavesExactlyThatLargestBlock) {
  // The scratch buffer takes 1024 paragraphs placed high, after a
  // placeholder with its own control block: 1026 is the least that opens.
  struct Case {
    uint16_t free;
    const char* status;
  };
  const Case cases[] = {{0, "08"}, {1, "08"}, {100, "08"}, {1025, "08"}, {1026, "00"}, {34559, "00"}};
  for (const Case& c : cases) {
    RunOptions options;
    options.session.freeParagraphs = c.free;
    const Outcome o = RunText("!largest\nOpenDisplay out 1 out\n", options);
    EXPECT_EQ(o.status, 0) << c.free << ": " << o.err;
    EXPECT_TRUE(o.out.starts_with("!largest -> " + std::to_string(c.free) + "\n")) << c.free << "\n" << o.out;
    EXPECT_NE(o.out.find("] [" + std::string(c.status) + " EE"), std::string::npos) << c.free << "\n" << o.out;
  }
  RunOptions tooMany;
  tooMany.session.freeParagraphs = 34560;
  const Outcome o = RunText("GetColor\n", tooMany);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "svga1024: error: --free-paragraphs: cannot leave a free block of 34560 paragraphs: the largest free "
            "block after loading the driver has 34559\n");
}

TEST(ScriptRunner, FillersWorkAroundSmallerFreeBlocks) {
  auto pc = host::MakeMachine();
  platform::Dos& dos = pc->dos;
  // Free blocks of 50, 300 and the rest, in that order.
  const uint16_t a = dos.Allocate(50).ax;
  dos.Allocate(10);
  const uint16_t b = dos.Allocate(300).ax;
  dos.Allocate(10);
  dos.Free(a);
  dos.Free(b);
  for (uint16_t n : {uint16_t{0}, uint16_t{40}, uint16_t{299}, uint16_t{1000}}) {
    auto copy = host::MakeMachine();
    std::copy(pc->bus.Conventional(), pc->bus.Conventional() + platform::kConventionalSize, copy->bus.Conventional());
    const svga1024::Status left = host::LeaveLargestFree(copy->dos, n);
    EXPECT_TRUE(left.ok()) << n << ": " << left.error();
    EXPECT_EQ(copy->dos.LargestFree(), n);
    EXPECT_TRUE(copy->dos.Verify().ok);
  }
}

TEST(ScriptRunner, AFailedCallStopsTheRunAtItsLine) {
  ScratchFolder tmp{"svga_script_"};
  const std::string driver = tmp.File("broken.drv");
  {
    const std::vector<uint8_t> file = DriverWithBrokenEntry("GetColor");
    std::ofstream(driver, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  RunOptions options;
  options.session.driverPath = driver;
  options.dumpFile = tmp.File("never.txt");
  const Outcome o = RunText("!largest\n\nGetColor\n!largest\n", options);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "!largest -> 34559\n");
  EXPECT_TRUE(o.err.starts_with("t.calls:3: error: GetColor failed: no driver code at ")) << o.err;
  EXPECT_FALSE(fs::exists(options.dumpFile));
}

TEST(ScriptRunner, MagicOptionMakesTheFirstHandshake) {
  const std::string banner(SignOnBanner.substr(0, SignOnBanner.size() - 1));
  const std::pair<uint16_t, std::string> cases[] = {{0xA55A, ""}, {0xA55B, banner}, {0x0000, banner}, {0xFFFF, banner}};
  for (const auto& [magic, console] : cases) {
    RunOptions options;
    options.session.magic = magic;
    const Outcome o = RunText("!console\n", options);
    EXPECT_EQ(o.status, 0) << magic << o.err;
    EXPECT_EQ(o.out, "!console -> " + host::QuoteBytes(console) + "\n") << magic;
  }
}

TEST(ScriptRunner, OutputFilesAreWrittenAtTheirLineAndAtTheEnd) {
  ScratchFolder tmp{"svga_script_"};
  RunOptions options;
  options.dumpFile = tmp.File("final.txt");
  options.pngFile = tmp.File("final.png");
  const std::string early = tmp.File("early.txt");
  const Outcome o = RunText("OpenDisplay out 1 out\n!dump " + early + "\nCloseDisplay\n", options);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fs::file_size(early), 768u * 1025u);
  EXPECT_EQ(fs::file_size(options.dumpFile), 768u * 1025u);
  EXPECT_GT(fs::file_size(options.pngFile), 0u);
}

TEST(ScriptRunner, UnwritableOutputStopsBeforeAnyCall) {
  ScratchFolder tmp{"svga_script_"};
  const std::string missingDir = tmp.File("no/such/dir/out.txt");
  const std::string dump = tmp.File("dump.txt");
  const std::string png = tmp.File("s.png");
  struct Case {
    std::string script;
    std::string dumpFile;
    std::string pngFile;
  };
  const Case cases[] = {
      {"GetColor\n!dump " + missingDir + "\n", dump, png},
      {"GetColor\n!png " + missingDir + "\n", dump, ""},
      {"GetColor\n", missingDir, png},
      {"GetColor\n", dump, fs::temp_directory_path().string()},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.dumpFile = c.dumpFile;
    options.pngFile = c.pngFile;
    const Outcome o = RunText(c.script, options);
    EXPECT_EQ(o.status, 2) << c.script;
    EXPECT_EQ(o.out, "") << c.script;
    EXPECT_TRUE(o.err.starts_with("t.calls: error: cannot write '")) << o.err;
    EXPECT_FALSE(fs::exists(dump));
    EXPECT_FALSE(fs::exists(png));
  }
}

TEST(ScriptRunner, MissingDriverFileIsAnError) {
  ScratchFolder tmp{"svga_script_"};
  RunOptions options;
  options.session.driverPath = tmp.File("none.drv");
  const Outcome o = RunText("GetColor\n", options);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("svga1024: error: cannot load the driver: cannot open '"), std::string::npos) << o.err;

  // A driver whose handshake faults: the message says so once.
  std::vector<uint8_t> file = BuildDriverFile();
  const size_t header = size_t{static_cast<uint16_t>(file[8] | (file[9] << 8))} * 16;
  std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(header), 3, uint8_t{0x90});
  options.session.driverPath = tmp.File("no-handshake.drv");
  std::ofstream(options.session.driverPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const Outcome h = RunText("GetColor\n", options);
  EXPECT_EQ(h.status, 2);
  EXPECT_TRUE(h.err.starts_with("svga1024: error: the handshake failed: no driver code at ")) << h.err;
}

TEST(ScriptRunner, LineBuffersAreReusedAndKeepOutOfTheArena) {
  // Long strings on many lines fit because each line starts from an empty
  // host memory; DOS's free memory never moves.
  std::string script = "!largest\n";
  const std::string big(host::HostMemory::Capacity() - 32, 'x');
  for (int i = 0; i < 4; ++i) script += "GetScreenSize \"" + big + "\" out\n";
  script += "!largest\n";
  const Outcome o = RunText(script);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string line = "GetScreenSize -> - [FF 02 EE EE EE EE EE EE]\n";
  std::string want = "!largest -> 34559\n";
  for (int i = 0; i < 4; ++i) want += line;
  EXPECT_EQ(o.out, want + "!largest -> 34559\n");
}

}  // namespace
}  // namespace svga::test
