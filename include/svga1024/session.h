// svga1024: the 1024 x 768 16-colour display driver on an emulated PC, as a
// library.
//
// A Session is one emulated PC with the driver file loaded into DOS memory
// and the load handshake made. Every entry of the driver's entry table is a
// typed member function named after the entry; the arguments are pushed as
// 16-bit words, and strings, point lists and bitmaps are copied into host
// memory (outside the DOS arena) and passed by far pointer, as a DOS host
// passes them (entries.inc lists the entries with their arguments). The
// screen, the palette and the DOS and BIOS state can be read at any time,
// also after a call that faulted. Whole call scripts are played on a session
// by the player (player.h).
//
//     #include <svga1024/session.h>
//
//     auto opened = svga1024::Session::Open();
//     if (!opened.ok()) { std::fprintf(stderr, "%s\n", opened.error().c_str()); return 2; }
//     svga1024::Session s = std::move(opened).value();
//     s.OpenDisplay(1);
//     s.SetClipWindow(0, 0, 1023, 767);
//     s.SetColor(14);
//     s.DrawTrace(100, 100, 900, 600, 25, 1);
//     s.WritePng("out.png");
//
// Failures come back as values (Status, Result<T>); nothing here throws or
// exits. Sessions are independent objects: several may live, and run in
// different threads, at the same time; one session is used by one thread at
// a time.
#pragma once

#include <svga1024/entries.h>
#include <svga1024/registers.h>
#include <svga1024/result.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svga1024 {

// The library's version, as "MAJOR.MINOR.PATCH".
std::string_view Version();

// ---------------------------------------------------------------------------
// Small value types

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A real-mode far pointer of the emulated PC, segment:offset. It is made by
// At(segment, offset), in the order seg:off is written, and cannot be
// brace-built, so that the two words are never swapped by accident.
struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;

  constexpr FarPointer() = default;
  static constexpr FarPointer At(uint16_t segment, uint16_t offset) { return FarPointer(segment, offset); }
  friend bool operator==(const FarPointer&, const FarPointer&) = default;

 private:
  constexpr FarPointer(uint16_t s, uint16_t o) : segment(s), offset(o) {}
};

// What OpenDisplay and AllocateTables write through their two pointers.
struct TablesStatus {
  uint16_t result = 0;  // the entry's own result, always 0
  // 0 success; 8 no room for the ScaleTable; otherwise the DOS error code of
  // the refused ScratchBuffer request.
  uint8_t status = 0;
  // The ScratchBuffer's segment; empty when the driver did not write it (the
  // ScratchBuffer could not be placed).
  std::optional<uint16_t> scratchSegment;
  bool ok() const { return status == 0; }
};

// What GetScreenSize writes: the largest device column and row.
struct ScreenSize {
  int16_t maxX = 0;
  int16_t maxY = 0;
};

// The record CaptureMonochrome writes: where the one-bit image lies (in the
// ScratchBuffer) and its bytes per row.
struct CaptureInfo {
  FarPointer bits;
  uint16_t bytesPerRow = 0;
};

// The handshake's result and the 10 bytes of its record after the call (the
// record prefilled with EEh apart from the magic).
struct HandshakeInfo {
  uint16_t magic = 0;
  uint16_t result = 0;               // the driver's size in paragraphs
  std::array<uint8_t, 10> record{};  // version, entry table offset and segment, magic, colours
  FarPointer entryTable;
};

struct BiosState {
  uint8_t mode = 0;
  uint8_t page = 0;
  uint8_t cursorRow = 0;
  uint8_t cursorColumn = 0;
};

// ---------------------------------------------------------------------------
// The entry table

enum class ResultKind : uint8_t { kNone, kWord, kByte, kFarPtr };
// How a string given for a pointer argument is placed in host memory.
enum class StringForm : uint8_t { kBytes, kCounted, kZeroTerminated };

// One row of the driver's entry table.
struct EntryRow {
  uint8_t index;
  std::string_view name;
  // One letter per argument in push order: 'w' a 16-bit word, 'p' a far
  // pointer (two words, segment pushed first).
  std::string_view args;
  ResultKind result;
  StringForm strings;
};

// The entries in index order, expanded from the one list (entries.inc).
#define SVGA_ENTRY(index, name, result, strings, typed, ...) \
  {index, #name, SVGA_ENTRY_LETTERS(__VA_ARGS__), ResultKind::result, StringForm::strings},
inline constexpr auto kEntries = std::to_array<EntryRow>({
#include <svga1024/entries.inc>
});
#undef SVGA_ENTRY
inline constexpr size_t kEntryCount = kEntries.size();

// The row named `name`, or null.
const EntryRow* FindEntryRow(std::string_view name);

// ---------------------------------------------------------------------------
// The session

struct SessionOptions {
  // The handshake's magic: A55Ah (colour count, no resize, no banner), A55Bh
  // (colour count, resize and banner) or any other word (resize and banner).
  uint16_t magic = 0xA55A;
  // The driver file to load; empty: the driver image built into the library.
  std::string driverPath;
  // When set, filler blocks are allocated after the handshake until the
  // largest free DOS block is exactly this many paragraphs (to play
  // allocation failures).
  std::optional<uint16_t> freeParagraphs;
};

// A call made by name, as a call-script line makes it.
struct CallOutput {
  // The line `svga1024 run` prints for the call, without the newline:
  // "NAME -> RESULT [HH ...] ...", or empty for a call that prints nothing.
  std::string text;
  Registers registers;
  // The first 8 bytes of each `out` buffer after the call, in argument order.
  std::vector<std::array<uint8_t, 8>> outs;
};

// Points of a point list: (x, y) pairs, each two 16-bit words in host memory.
using Points = std::span<const std::pair<int16_t, int16_t>>;
// Raw bytes placed in host memory as they are (a bitmap, or a string in its
// final form, such as the counted-string escape 00h FFh).
using Bytes = std::span<const uint8_t>;

class Session {
 public:
  // Makes the PC, loads the driver and makes the handshake with
  // options.magic, then leaves the free memory asked for. Errors: the driver
  // file cannot be read or is not a loadable driver, DOS has no room for it,
  // the handshake faults, the free-paragraph setting cannot be met.
  static Result<Session> Open(const SessionOptions& options = {});

  // Movable, not copyable. A moved-from session draws nothing: its calls
  // fail with "the session was moved from", and its views (the screen,
  // the options, the DOS and BIOS state) are empty.
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  const SessionOptions& Options() const;
  // Where the driver was loaded, and its DOS block's size in paragraphs.
  uint16_t LoadSegment() const;
  uint16_t BlockParagraphs() const;
  // The opening handshake, or the last one made with Handshake().
  const HandshakeInfo& LastHandshake() const;
  // The offset in the driver's code segment that the entry table gives for
  // entry `index` (0 for an index outside the table).
  uint16_t EntryOffset(unsigned index) const;

  // Calls the handshake again with `magic` (the `!handshake` command).
  Result<HandshakeInfo> Handshake(uint16_t magic);

  // --- Typed calls, one per entry, in table order. -----------------------
  // Each is expanded from the entry's row in entries.inc: the row names its
  // arguments and what the call returns. Strings given as std::string_view
  // are placed as a call script places a string token: with a count byte
  // for the counted-string entries, with a NUL for the Z entries; the text
  // entries also take their string as Bytes, placed as they are. Each
  // pointer argument gets fresh host memory, its unused bytes zero; an
  // `out` buffer is not an argument, its contents come back in the result.
  // An error comes back when the call faults (the screen stays as it
  // stood) or when an argument cannot be placed (a counted string over 255
  // bytes, a buffer larger than host memory).
#define SVGA_ENTRY(index, name, result, strings, typed, ...) typed name(SVGA_ENTRY_PARAMS(__VA_ARGS__));
#include <svga1024/entries.inc>
#undef SVGA_ENTRY
#define SVGA_ENTRY(index, name, result, strings, typed, ...) \
  SVGA_ENTRY_IF_TEXT_##strings(typed name(SVGA_ENTRY_BYTES_PARAMS(__VA_ARGS__));)
#include <svga1024/entries.inc>
#undef SVGA_ENTRY
  // DrawPointList with count = points.size().
  Status DrawPointList(Points points);

  // --- Calls by name. -----------------------------------------------------
  // `tokens` are the argument tokens of a call-script line as written
  // (`12`, `0x1F`, `"text"` with its quotes and escapes, `bytes:00,FF`,
  // `words:1,2`, `out`). Errors: the messages `svga1024 run` gives for a bad
  // line, or "NAME failed: WHY" when the call faults.
  Result<CallOutput> Call(std::string_view name, std::span<const std::string_view> tokens);
  // One call line of a call script; the output is what `svga1024 run`
  // prints for it. A blank or comment line gives an empty output. Runner
  // commands (`!bios` and the others) are played by PlayLine (player.h).
  Result<CallOutput> CallLine(std::string_view line);
  // An entry with raw argument words, in push order (a far pointer is its
  // segment word, then its offset word). Nothing is placed in host memory; a
  // pointer passed this way cannot be recorded (see Recording).
  Result<Registers> CallWords(unsigned index, std::span<const uint16_t> words);

  // --- The screen. --------------------------------------------------------
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;
  // The pixel value 0-15 at device column x, row y; 0 outside the screen.
  uint8_t PixelAt(int x, int y) const;
  // kHeight x kWidth pixel values, row 0 first.
  std::vector<uint8_t> Screen() const;
  // The colour the mode's standard palette shows for each pixel value.
  static std::array<Rgb, 16> Palette();
  // The screen as a 1024 x 768 indexed PNG (an error in a build without
  // libpng), and as the dump of `svga1024 run --dump`: 768 lines of 1024
  // lowercase hex digits. A file is written whole or not at all: to a
  // temporary file beside it, renamed over it once complete; "-" is
  // standard output.
  Status WritePng(const std::string& path) const;
  Status WritePng(std::ostream& out) const;
  Status WriteDump(const std::string& path) const;
  std::string DumpText() const;

  // --- DOS, BIOS and memory views (those of the runner's commands). ------
  BiosState Bios() const;
  // The largest free DOS block, in paragraphs.
  uint16_t LargestFree() const;
  // What the driver printed through DOS so far.
  const std::string& Console() const;
  // `count` bytes of the ScratchBuffer from `offset` (wrapping in its
  // segment); empty when there is no ScratchBuffer.
  std::optional<std::vector<uint8_t>> ScratchBytes(uint16_t offset, uint16_t count);
  // `count` bytes of emulated memory from seg:off, with real-mode
  // addressing (wrapping at 1 MiB; 0 outside conventional memory). An error
  // for more than the 1 MiB the PC addresses, before anything is allocated.
  Result<std::vector<uint8_t>> ReadMemory(FarPointer at, size_t count) const;

  // --- The recorder. ------------------------------------------------------
  // From now on every call made through this session (typed, by name, or a
  // `!handshake`) is kept as a call-script line; an earlier recording is
  // dropped. Start it right after Open for a script that replays from a
  // fresh PC to the same screen.
  void StartRecording();
  void StopRecording();
  bool IsRecording() const;
  // The recorded calls as a call script, with a leading comment giving the
  // `svga1024 run` command line (magic, free paragraphs, driver file) that
  // replays it from a file named `scriptName`. Fails with a message when a
  // recorded call cannot be written in the script format (a raw pointer
  // from CallWords, say).
  Result<std::string> Recording(std::string_view scriptName = "SCRIPT") const;

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend struct SessionAccess;
};

}  // namespace svga1024
