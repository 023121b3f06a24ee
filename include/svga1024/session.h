// svga1024: the 1024 x 768 16-colour display driver on an emulated PC, as a
// library.
//
// A Session is one emulated PC with the driver file loaded into DOS memory
// and the load handshake made. Every entry of the driver's entry table is a
// typed member function named after the entry; the arguments are pushed as
// 16-bit words, and strings, point lists and bitmaps are copied into host
// memory (outside the DOS arena) and passed by far pointer, as a DOS host
// passes them. The screen, the palette and the DOS and BIOS state can be read
// at any time, also after a call that faulted.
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

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace svga1024 {

// The library's version, as "MAJOR.MINOR.PATCH".
std::string_view Version();

// ---------------------------------------------------------------------------
// Results

// The error half of a failed Status or Result.
struct Error {
  std::string message;
};

// The outcome of a call that gives no value.
class Status {
 public:
  Status() = default;
  Status(Error e) : error_(std::move(e.message)), ok_(false) {}  // NOLINT: implicit on purpose

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

// A value, or an error text. value() on a failed Result prints the error to
// standard error and aborts, as a broken contract would; check ok() first.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error e) : state_(std::in_place_index<1>, std::move(e.message)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Empty when ok().
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : *std::get_if<1>(&state_);
  }

  T& value() & { return Checked(); }
  const T& value() const& { return const_cast<Result*>(this)->Checked(); }
  T&& value() && { return std::move(Checked()); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->Checked(); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->Checked(); }
  // The value, or `fallback` when the Result failed.
  T value_or(T fallback) const& { return ok() ? *std::get_if<0>(&state_) : std::move(fallback); }

  // The outcome without the value.
  Status status() const { return ok() ? Status() : Status(Error{error()}); }

 private:
  T& Checked();
  std::variant<T, std::string> state_;
};

[[noreturn]] void AbortOnFailedValue(const std::string& error);

template <typename T>
T& Result<T>::Checked() {
  if (!ok()) AbortOnFailedValue(error());
  return *std::get_if<0>(&state_);
}

// ---------------------------------------------------------------------------
// Small value types

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A real-mode far pointer of the emulated PC.
struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

// The registers an entry returns its result in: a 16-bit result in ax, an
// 8-bit one in the low byte of ax, a far pointer in dx:ax.
struct Registers {
  uint16_t ax = 0;
  uint16_t dx = 0;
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
  uint16_t result = 0;                // the driver's size in paragraphs
  std::array<uint8_t, 10> record{};   // version, entry table offset and segment, magic, colours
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

// The 52 entries in index order. The library checks this copy against the
// driver's own table; the typed calls below are checked against it when the
// library is compiled.
inline constexpr size_t kEntryCount = 52;
inline constexpr std::array<EntryRow, kEntryCount> kEntries = {{
    {0, "OpenDisplay", "pwp", ResultKind::kWord, StringForm::kBytes},
    {1, "CloseDisplay", "", ResultKind::kNone, StringForm::kBytes},
    {2, "AllocateTables", "pwp", ResultKind::kWord, StringForm::kBytes},
    {3, "FreeTables", "", ResultKind::kNone, StringForm::kBytes},
    {4, "GetScratchBuffer", "", ResultKind::kFarPtr, StringForm::kBytes},
    {5, "ShowIdentification", "", ResultKind::kNone, StringForm::kBytes},
    {6, "GetScreenSize", "pp", ResultKind::kNone, StringForm::kBytes},
    {7, "GetColor", "", ResultKind::kByte, StringForm::kBytes},
    {8, "SetColor", "w", ResultKind::kNone, StringForm::kBytes},
    {9, "GetScale", "", ResultKind::kWord, StringForm::kBytes},
    {10, "SetScale", "w", ResultKind::kNone, StringForm::kBytes},
    {11, "SetClipWindow", "wwww", ResultKind::kNone, StringForm::kBytes},
    {12, "SetOrigin", "ww", ResultKind::kNone, StringForm::kBytes},
    {13, "SetCursor", "www", ResultKind::kNone, StringForm::kBytes},
    {14, "SetCursorStyle", "ww", ResultKind::kNone, StringForm::kBytes},
    {15, "SaveState", "", ResultKind::kNone, StringForm::kBytes},
    {16, "RestoreState", "", ResultKind::kNone, StringForm::kBytes},
    {17, "DrawThickArc", "wwwwwwww", ResultKind::kNone, StringForm::kBytes},
    {18, "IgnoredCall", "www", ResultKind::kNone, StringForm::kBytes},
    {19, "DrawBoldLine", "wwww", ResultKind::kNone, StringForm::kBytes},
    {20, "DrawBoldLineRel", "ww", ResultKind::kNone, StringForm::kBytes},
    {21, "DrawOval", "wwwww", ResultKind::kNone, StringForm::kBytes},
    {22, "DrawOvalRel", "wwwww", ResultKind::kNone, StringForm::kBytes},
    {23, "DrawLineAlt", "wwww", ResultKind::kNone, StringForm::kBytes},
    {24, "DrawLineAltRel", "ww", ResultKind::kNone, StringForm::kBytes},
    {25, "DrawGrid", "w", ResultKind::kNone, StringForm::kBytes},
    {26, "DrawGridOffset", "www", ResultKind::kNone, StringForm::kBytes},
    {27, "DrawPointList", "wp", ResultKind::kNone, StringForm::kBytes},
    {28, "DrawLine", "wwww", ResultKind::kNone, StringForm::kBytes},
    {29, "DrawLineRel", "ww", ResultKind::kNone, StringForm::kBytes},
    {30, "MoveTo", "ww", ResultKind::kNone, StringForm::kBytes},
    {31, "MoveRel", "ww", ResultKind::kNone, StringForm::kBytes},
    {32, "DrawBitmap", "pwwwwwww", ResultKind::kNone, StringForm::kBytes},
    {33, "DrawTextZ", "wpww", ResultKind::kNone, StringForm::kZeroTerminated},
    {34, "DrawTextZRel", "wpww", ResultKind::kNone, StringForm::kZeroTerminated},
    {35, "DrawTextDirZ", "wpwww", ResultKind::kNone, StringForm::kZeroTerminated},
    {36, "DrawTextDirZRel", "wpwww", ResultKind::kNone, StringForm::kZeroTerminated},
    {37, "DrawText", "pww", ResultKind::kNone, StringForm::kCounted},
    {38, "DrawTextRel", "pww", ResultKind::kNone, StringForm::kCounted},
    {39, "DrawTextDir", "pwww", ResultKind::kNone, StringForm::kCounted},
    {40, "DrawStrokeText", "pwww", ResultKind::kNone, StringForm::kCounted},
    {41, "DrawTrace", "wwwwww", ResultKind::kNone, StringForm::kBytes},
    {42, "DrawTraceRel", "wwww", ResultKind::kNone, StringForm::kBytes},
    {43, "ClearRect", "wwww", ResultKind::kNone, StringForm::kBytes},
    {44, "FillRect", "wwww", ResultKind::kNone, StringForm::kBytes},
    {45, "InvertRect", "wwww", ResultKind::kNone, StringForm::kBytes},
    {46, "SetHighlightMode", "", ResultKind::kNone, StringForm::kBytes},
    {47, "SetNormalMode", "", ResultKind::kNone, StringForm::kBytes},
    {48, "SetXorMode", "", ResultKind::kNone, StringForm::kBytes},
    {49, "SaveRect", "wwww", ResultKind::kNone, StringForm::kBytes},
    {50, "RestoreRect", "", ResultKind::kNone, StringForm::kBytes},
    {51, "CaptureMonochrome", "wwp", ResultKind::kNone, StringForm::kBytes},
}};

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

// A whole call script played as `svga1024 run` plays it.
struct RunOutput {
  std::string out;      // what `run` writes to standard output
  std::string err;      // what it writes to standard error
  int exitStatus = 0;   // 0 done, 1 a call failed, 2 an error before any call or in an output file
};

// Files RunScript writes after the last line, as `run --dump` and `--png`
// do ("-": into RunOutput::out).
struct RunFiles {
  std::string dumpFile;
  std::string pngFile;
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

  // Movable, not copyable; a moved-from session may only be assigned to or
  // destroyed.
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
  // Strings given as std::string_view are placed as a call script places a
  // string token: with a count byte for the counted-string entries, with a
  // NUL for the Z entries. Bytes are placed as they are. Each pointer
  // argument gets fresh host memory, its unused bytes zero. An error comes
  // back when the call faults (the screen stays as it stood) or when an
  // argument cannot be placed (a counted string over 255 bytes, a buffer
  // larger than host memory).

  Result<TablesStatus> OpenDisplay(uint16_t maxScale);
  Status CloseDisplay();
  Result<TablesStatus> AllocateTables(uint16_t maxScale);
  Status FreeTables();
  Result<FarPointer> GetScratchBuffer();
  Status ShowIdentification();
  Result<ScreenSize> GetScreenSize();
  Result<uint8_t> GetColor();
  Status SetColor(uint16_t color);
  Result<uint16_t> GetScale();
  Status SetScale(uint16_t scale);
  Status SetClipWindow(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
  Status SetOrigin(int16_t x, int16_t y);
  Status SetCursor(uint16_t show, int16_t x, int16_t y);
  Status SetCursorStyle(uint16_t kind, int16_t size);
  Status SaveState();
  Status RestoreState();
  Status DrawThickArc(int16_t cx, int16_t cy, int16_t xs, int16_t ys, int16_t xe, int16_t ye, int16_t r, int16_t w);
  Status IgnoredCall(uint16_t a, uint16_t b, uint16_t c);
  Status DrawBoldLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  Status DrawBoldLineRel(int16_t dx, int16_t dy);
  Status DrawOval(int16_t x, int16_t y, uint16_t rx, uint16_t ry, uint16_t fill);
  Status DrawOvalRel(int16_t dx, int16_t dy, uint16_t rx, uint16_t ry, uint16_t fill);
  Status DrawLineAlt(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  Status DrawLineAltRel(int16_t dx, int16_t dy);
  Status DrawGrid(uint16_t spacing);
  Status DrawGridOffset(uint16_t spacing, int16_t offX, int16_t offY);
  // `count` records from `points` (record 0 absolute, then offsets); the
  // second form passes count = points.size().
  Status DrawPointList(int16_t count, Points points);
  Status DrawPointList(Points points);
  Status DrawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  Status DrawLineRel(int16_t dx, int16_t dy);
  Status MoveTo(int16_t x, int16_t y);
  Status MoveRel(int16_t dx, int16_t dy);
  Status DrawBitmap(Bytes bitmap, int16_t height, int16_t widthBytes, int16_t dx, int16_t dy, uint16_t lastColumn,
                    uint16_t lastRow, uint16_t transform);
  Status DrawTextZ(int16_t maxLength, std::string_view text, int16_t x, int16_t y);
  Status DrawTextZ(int16_t maxLength, Bytes text, int16_t x, int16_t y);
  Status DrawTextZRel(int16_t maxLength, std::string_view text, int16_t dx, int16_t dy);
  Status DrawTextZRel(int16_t maxLength, Bytes text, int16_t dx, int16_t dy);
  Status DrawTextDirZ(int16_t maxLength, std::string_view text, int16_t x, int16_t y, int16_t size);
  Status DrawTextDirZ(int16_t maxLength, Bytes text, int16_t x, int16_t y, int16_t size);
  Status DrawTextDirZRel(int16_t maxLength, std::string_view text, int16_t dx, int16_t dy, int16_t size);
  Status DrawTextDirZRel(int16_t maxLength, Bytes text, int16_t dx, int16_t dy, int16_t size);
  Status DrawText(std::string_view text, int16_t x, int16_t y);
  Status DrawText(Bytes text, int16_t x, int16_t y);
  Status DrawTextRel(std::string_view text, int16_t dx, int16_t dy);
  Status DrawTextRel(Bytes text, int16_t dx, int16_t dy);
  Status DrawTextDir(std::string_view text, int16_t x, int16_t y, int16_t size);
  Status DrawTextDir(Bytes text, int16_t x, int16_t y, int16_t size);
  Status DrawStrokeText(std::string_view text, int16_t dx, int16_t dy, int16_t size);
  Status DrawStrokeText(Bytes text, int16_t dx, int16_t dy, int16_t size);
  Status DrawTrace(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width, uint16_t style);
  Status DrawTraceRel(int16_t dx, int16_t dy, uint16_t width, uint16_t style);
  Status ClearRect(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  Status FillRect(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  Status InvertRect(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  Status SetHighlightMode();
  Status SetNormalMode();
  Status SetXorMode();
  Status SaveRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
  Status RestoreRect();
  Result<CaptureInfo> CaptureMonochrome(uint16_t firstRow, uint16_t rowCount);

  // --- Calls by name. -----------------------------------------------------
  // `tokens` are the argument tokens of a call-script line as written
  // (`12`, `0x1F`, `"text"` with its quotes and escapes, `bytes:00,FF`,
  // `words:1,2`, `out`). Errors: the messages `svga1024 run` gives for a bad
  // line, or "NAME failed: WHY" when the call faults.
  Result<CallOutput> Call(std::string_view name, std::span<const std::string_view> tokens);
  // One call-script line (a call or a runner command such as `!bios`); the
  // output is what `svga1024 run` prints for it. A blank or comment line
  // gives an empty output.
  Result<CallOutput> CallLine(std::string_view line);
  // An entry with raw argument words, in push order (a far pointer is its
  // segment word, then its offset word). Nothing is placed in host memory; a
  // pointer passed this way cannot be recorded (see Recording).
  Result<Registers> CallWords(unsigned index, std::span<const uint16_t> words);

  // --- Whole scripts. -----------------------------------------------------
  // Plays a call script exactly as `svga1024 run` does: the script is
  // checked whole, then played on a fresh PC with this session's options
  // (the session starts over; what earlier calls did is gone), then `files`
  // are written. The session's screen and memory afterwards are those of the
  // script's run, also when a call faulted. Fails only when the fresh PC
  // cannot be made.
  Result<RunOutput> RunScript(std::string_view scriptText, std::string_view scriptName, const RunFiles& files = {});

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
  // `count` bytes of emulated memory from seg:off (real-mode addressing).
  std::vector<uint8_t> ReadMemory(FarPointer at, size_t count) const;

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
