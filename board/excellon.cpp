// Excellon drill files: a header (M48 ... % or M95) of units, number format
// and tool sizes, then a body of tool changes, holes, slots and routed
// paths, one command a line.
//
// A number with a decimal point means what it says. One without takes its
// meaning from the number format: the header states the units and which
// zeros the numbers keep (INCH,LZ: leading zeros kept, trailing ones
// dropped, so the digits align left against the integer part), the CAD
// program's comments usually state the digits (;FILE_FORMAT=2:4), and where
// nothing states them the format is the one that puts the holes on the
// board's other layers. A first pass over the file (the survey) gathers what
// the file states and a sample of its hole positions; the second reads it.
#include "board/excellon.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/decimal.h"
#include "board/geometry.h"
#include "board/role.h"

namespace svga1024::board {

namespace {

constexpr double kMilsPerInch = 1000;
constexpr double kMilsPerMm = 1000 / 25.4;
// A tool the file uses without a size (its tool table kept in another file,
// as some older CAD programs write them) drills holes this wide.
constexpr double kUnsizedToolMils = 24;
constexpr const char* kUnsizedKind = "holes of tools without a size, drawn 24 mil across";
// Repeats up to this many holes are added one by one; longer ones are one
// placement of a one-hole block (which costs the model about as much as
// this many holes).
constexpr uint64_t kDirectRepeats = 8;
// Hole positions the format guess weighs.
constexpr size_t kMaxSamples = 1024;
// Digits a number may have at most (a uint64_t holds 19).
constexpr int kMaxNumberDigits = 18;
// Digits of a tool number (T0101: tool 1 with its compensation index 1).
constexpr int kMaxToolDigits = 6;
constexpr uint32_t kToolNumbers = 1'000'000;

enum class Units : uint8_t { Unknown, Inch, Metric };

// The zeros that numbers without a decimal point keep. Keeping leading
// zeros (LZ) drops trailing ones, so the digits align left against the
// integer part; keeping trailing zeros (TZ) drops leading ones, so they
// align right against the last decimal. Both: every digit written.
enum class Zeros : uint8_t { Unknown, Leading, Trailing, Both };

struct Digits {
  int integer = 0;
  int decimals = 0;
  bool Known() const { return integer + decimals > 0; }
};

double UnitMils(Units u) { return u == Units::Metric ? kMilsPerMm : kMilsPerInch; }
const char* UnitName(Units u) { return u == Units::Metric ? "mm" : "inch"; }
Digits DefaultDigits(Units u) { return u == Units::Metric ? Digits{3, 3} : Digits{2, 4}; }

const char* ZerosName(Zeros z) {
  switch (z) {
    case Zeros::Leading:
      return "leading zeros kept (LZ)";
    case Zeros::Trailing:
      return "trailing zeros kept (TZ)";
    case Zeros::Both:
      return "all zeros kept";
    case Zeros::Unknown:
      break;
  }
  return "leading zeros dropped";
}

double Pow10(int e) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                       1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
  constexpr int kTop = static_cast<int>(std::size(kPowers)) - 1;
  if (e >= 0) return kPowers[e > kTop ? kTop : e];
  return 1 / kPowers[-e > kTop ? kTop : -e];
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Case-insensitive prefix and search, for comments and keywords.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(s[i]) != Upper(prefix[i])) return false;
  return true;
}
size_t FindNoCase(std::string_view s, std::string_view what) {
  if (what.size() > s.size()) return std::string_view::npos;
  for (size_t i = 0; i + what.size() <= s.size(); ++i)
    if (StartsWithNoCase(s.substr(i), what)) return i;
  return std::string_view::npos;
}

// The next line of the buffer from `pos`, without its end; pos moves past
// it. Lines end at `end` (LF, or CR in files that have no LF), and a CR
// before an LF belongs to the end.
std::string_view NextLine(std::string_view bytes, size_t& pos, char end) {
  const char* start = bytes.data() + pos;
  const size_t left = bytes.size() - pos;
  const void* found = std::memchr(start, end, left);
  size_t len = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - start) : left;
  pos += found != nullptr ? len + 1 : len;
  if (len > 0 && start[len - 1] == '\r') --len;
  return {start, len};
}

// The character that ends the lines: LF, or CR in a file written with CR
// alone.
char LineEnd(std::string_view bytes) {
  return bytes.find('\n') == std::string_view::npos && bytes.find('\r') != std::string_view::npos ? '\r' : '\n';
}

// ---------------------------------------------------------------------------
// Numbers

// Reads the digits at p into value (which wraps past 19 digits: callers
// refuse more than kMaxNumberDigits) and returns how many. A byte below '0'
// wraps above 9, so a digit costs one compare.
inline int ReadDigits(const char*& p, const char* end, uint64_t& value) {
  const char* const start = p;
  for (unsigned d; p != end && (d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - 0x30u) <= 9; ++p)
    value = value * 10 + d;
  return static_cast<int>(p - start);
}

// Reads up to eight digits at p at once, when eight bytes are there to load
// (`limit`, the end of the buffer: the line's end is a byte that is no
// digit): the bytes less '0' are digits where they stay below 10, and the
// first byte that is none ends the run. The run is shifted to the top of the
// word, so that the bytes below it read as leading zeros, and combined in
// three multiplications, pairs of digits, then fours, then the eight.
// Returns the digits read (0 to 8, 8 meaning there may be more), or -1 when
// the bytes cannot be loaded.
inline int ReadEightDigits(const char* p, const char* limit, uint64_t& value) {
  if (limit - p < 8) return -1;
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native != std::endian::little) return -1;
  const uint64_t digits = word - 0x3030303030303030u;
  // High bit of each byte that is not a digit: below '0' (wrapped) or above '9'.
  const uint64_t other = (digits | (digits + 0x7676767676767676u)) & 0x8080808080808080u;
  const int n = other == 0 ? 8 : std::countr_zero(other) / 8;
  if (n == 0) {
    value = 0;
    return 0;
  }
  uint64_t v = digits << (8 * (8 - n));
  v = v * 10 + (v >> 8);                                           // pairs, in the low byte of each 16 bits
  v = ((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +    // fours and the eight
       ((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >> 32;
  value = v;
  return n;
}

// Numbers with a point and at most this many digits are exact in a double
// as an integer, so dividing by the power of ten rounds as a decimal
// conversion does.
constexpr int kExactDigits = 15;

// A number as written: an optional sign, digits, at most one point.
struct NumberText {
  char letter = 0;        // the word's letter, for messages
  std::string_view text;  // as written, sign included
  bool point = false;
  bool negative = false;
  int digits = 0;         // digits written
  int fraction = 0;       // of them after the point
  uint64_t value = 0;     // the digits as an integer, the point left out
};

// The number at line[i]; i moves past what it takes. False when there is
// no number there or it is malformed (no digit, a second point, too many
// digits).
bool ScanNumber(std::string_view line, size_t& i, NumberText& out) {
  const char* p = line.data() + i;
  const char* const end = line.data() + line.size();
  const char* const start = p;
  out = {};
  if (p != end && (*p == '+' || *p == '-')) out.negative = *p++ == '-';
  out.digits = ReadDigits(p, end, out.value);
  if (p != end && *p == '.') {
    out.point = true;
    ++p;
    out.fraction = ReadDigits(p, end, out.value);
    out.digits += out.fraction;
  }
  const bool secondPoint = p != end && *p == '.';
  while (p != end && (IsDigit(*p) || *p == '.')) ++p;  // the rest of a malformed number
  i = static_cast<size_t>(p - line.data());
  out.text = {start, static_cast<size_t>(p - start)};
  return out.digits > 0 && out.digits <= kMaxNumberDigits && !secondPoint;
}

// A decimal number with its point, as written.
double PointValue(const NumberText& n) {
  if (n.digits <= kExactDigits) {
    const double v = static_cast<double>(n.value) / Pow10(n.fraction);
    return n.negative ? -v : v;
  }
  std::string_view t = n.text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  DecimalFromChars(t.data(), t.data() + t.size(), v);
  return v;
}

// A number without a point under a format (in file units).
double PlainValue(const NumberText& n, Zeros zeros, Digits d) {
  double v = static_cast<double>(n.value);
  if (zeros == Zeros::Leading)
    v *= Pow10(d.integer - n.digits);
  else
    v /= Pow10(d.decimals);
  return n.negative ? -v : v;
}

// ---------------------------------------------------------------------------
// What the file states about its numbers

struct Stated {
  Units units = Units::Unknown;
  Zeros zeros = Zeros::Unknown;
  Digits digits;
  bool decimal = false;  // a comment says numbers are written with points
  std::string from;      // the statements, for the note
  void Add(std::string_view what) {
    if (from.find(what) != std::string::npos) return;
    if (!from.empty()) from += ", ";
    from += what;
  }
};

// INCH or METRIC with its fields: LZ or TZ, and a digit picture such as
// 000.000 (digits before and after the point).
void ReadUnitsLine(std::string_view line, Stated& s, bool first) {
  const bool metric = StartsWithNoCase(line, "METRIC");
  const Units units = metric ? Units::Metric : Units::Inch;
  if (first && s.units != Units::Unknown && s.units != units) return;
  s.units = units;
  size_t i = line.find(',');
  while (i != std::string_view::npos) {
    const size_t next = line.find(',', i + 1);
    const std::string_view field = Trim(line.substr(i + 1, next == std::string_view::npos ? next : next - i - 1));
    if (StartsWithNoCase(field, "LZ")) s.zeros = Zeros::Leading;
    if (StartsWithNoCase(field, "TZ")) s.zeros = Zeros::Trailing;
    if (!field.empty() && (field[0] == '0' || field[0] == '.')) {
      Digits d;
      bool afterPoint = false, picture = true;
      for (char c : field) {
        if (c == '0') (afterPoint ? d.decimals : d.integer)++;
        else if (c == '.' && !afterPoint) afterPoint = true;
        else picture = false;
      }
      if (picture && d.Known() && !s.digits.Known()) s.digits = d;
    }
    i = next;
  }
  s.Add(Trim(line));
}

// Reads "i:d" or "i.d" (digits before and after the point) at text[0].
bool ReadDigitPair(std::string_view text, Digits& d) {
  if (text.size() < 3 || !IsDigit(text[0]) || (text[1] != ':' && text[1] != '.') || !IsDigit(text[2])) return false;
  if (text.size() > 3 && IsDigit(text[3])) return false;
  d = {text[0] - '0', text[2] - '0'};
  return d.Known();
}

// The comments CAD programs write about the format:
//   ;FILE_FORMAT=2:4                                  (Altium, EasyEDA, Eagle)
//   ;FORMAT={3:3/ absolute / metric / suppress trailing zeros}   (KiCad)
//   ;FORMAT={-:-/ absolute / inch / decimal}                     (KiCad)
//   ; Format  : 3.3 / Absolute / MM / Leading                    (Mentor)
void ReadFormatComment(std::string_view text, Stated& s) {
  text = Trim(text);
  if (StartsWithNoCase(text, "FILE_FORMAT=")) {
    Digits d;
    if (ReadDigitPair(Trim(text.substr(12)), d) && !s.digits.Known()) {
      s.digits = d;
      s.Add(text);
    }
    return;
  }
  if (StartsWithNoCase(text, "FORMAT={")) {
    std::string_view body = text.substr(8);
    body = body.substr(0, body.find('}'));
    Digits d;
    if (ReadDigitPair(Trim(body), d) && !s.digits.Known()) s.digits = d;
    if (FindNoCase(body, "decimal") != std::string_view::npos) s.decimal = true;
    if (s.units == Units::Unknown) {
      if (FindNoCase(body, "metric") != std::string_view::npos) s.units = Units::Metric;
      else if (FindNoCase(body, "inch") != std::string_view::npos) s.units = Units::Inch;
    }
    if (s.zeros == Zeros::Unknown) {
      // "suppress leading zeros" keeps the trailing ones, and the reverse.
      if (FindNoCase(body, "suppress leading") != std::string_view::npos) s.zeros = Zeros::Trailing;
      else if (FindNoCase(body, "suppress trailing") != std::string_view::npos) s.zeros = Zeros::Leading;
      else if (FindNoCase(body, "keep zeros") != std::string_view::npos) s.zeros = Zeros::Both;
    }
    s.Add(text.substr(0, text.find('}') == std::string_view::npos ? text.size() : text.find('}') + 1));
    return;
  }
  if (StartsWithNoCase(text, "FORMAT")) {
    std::string_view rest = Trim(text.substr(6));
    if (rest.empty() || rest[0] != ':') return;
    rest = Trim(rest.substr(1));
    Digits d;
    if (!ReadDigitPair(rest, d)) return;
    if (!s.digits.Known()) s.digits = d;
    if (s.units == Units::Unknown) {
      if (FindNoCase(rest, "/ MM") != std::string_view::npos || FindNoCase(rest, "METRIC") != std::string_view::npos)
        s.units = Units::Metric;
      else if (FindNoCase(rest, "INCH") != std::string_view::npos)
        s.units = Units::Inch;
    }
    s.Add(text);
  }
}

// ---------------------------------------------------------------------------
// The survey: a quick first pass for what the file states and where its
// holes lie, before any number is converted.

struct SamplePoint {
  NumberText x, y;
};

struct Survey {
  Stated stated;
  // Of the first coordinates (2 x kMaxSamples): those written with a
  // decimal point, and those without.
  uint64_t pointed = 0;
  uint64_t plain = 0;
  std::vector<SamplePoint> samples;  // absolute positions without points
};

// Which kind of line this is, told from its first characters.
enum class LineKind : uint8_t { Empty, Comment, Keyword, Words, Percent };

LineKind KindOf(std::string_view line) {
  if (line.empty()) return LineKind::Empty;
  const char c = line[0];
  if (c == ';' || c == '(') return LineKind::Comment;
  if (c == '%') return LineKind::Percent;
  // A keyword is a word of letters (INCH, METRIC, FMAT, ICI, VER) or a
  // letter and a comma (R,H); a command is a letter and a number.
  if (IsLetter(c) && line.size() > 1 && (IsLetter(line[1]) || line[1] == ',')) return LineKind::Keyword;
  return LineKind::Words;
}

bool IsUnitsKeyword(std::string_view line) {
  return StartsWithNoCase(line, "INCH") || StartsWithNoCase(line, "METRIC");
}

// The code of a word such as M71 at line[i] (i at the letter).
bool CodeAt(std::string_view line, size_t i, char letter, int code) {
  if (i >= line.size() || Upper(line[i]) != letter) return false;
  int v = 0, n = 0;
  for (++i; i < line.size() && IsDigit(line[i]) && n < 4; ++i, ++n) v = v * 10 + (line[i] - '0');
  return n > 0 && v == code && (i >= line.size() || !IsDigit(line[i]));
}

// A command line without its leading block-delete mark (/) and block
// number (N12).
std::string_view WithoutBlockNumber(std::string_view line) {
  if (!line.empty() && line[0] == '/') line = Trim(line.substr(1));
  if (!line.empty() && Upper(line[0]) == 'N') {
    size_t i = 1;
    while (i < line.size() && IsDigit(line[i])) ++i;
    line = Trim(line.substr(i));
  }
  return line;
}

Survey SurveyFile(std::string_view bytes, char lineEnd) {
  Survey s;
  Stated& st = s.stated;
  std::optional<NumberText> lastX, lastY;
  bool incremental = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    std::string_view line = Trim(NextLine(bytes, pos, lineEnd));
    switch (KindOf(line)) {
      case LineKind::Comment:
        ReadFormatComment(line.substr(1), st);
        continue;
      case LineKind::Keyword:
        if (IsUnitsKeyword(line)) ReadUnitsLine(line, st, true);
        if (StartsWithNoCase(line, "ICI")) incremental = FindNoCase(line, "OFF") == std::string_view::npos;
        continue;
      case LineKind::Words:
        break;
      default:
        continue;
    }
    line = WithoutBlockNumber(line);
    if (line.empty()) continue;
    const char c0 = Upper(line[0]);
    if (c0 == 'M') {
      // What follows the end of the program is not read.
      if (CodeAt(line, 0, 'M', 30) || CodeAt(line, 0, 'M', 0)) break;
      if (st.units == Units::Unknown && CodeAt(line, 0, 'M', 71)) st.units = Units::Metric, st.Add("M71");
      if (st.units == Units::Unknown && CodeAt(line, 0, 'M', 72)) st.units = Units::Inch, st.Add("M72");
      continue;
    }
    if (c0 == 'G') {
      if (CodeAt(line, 0, 'G', 90)) incremental = false;
      if (CodeAt(line, 0, 'G', 91)) incremental = true;
      // The arguments of G04 and G93 are no positions.
      if (CodeAt(line, 0, 'G', 4) || CodeAt(line, 0, 'G', 93)) continue;
    } else if (c0 != 'X' && c0 != 'Y') {
      continue;  // tool lines (T01C0.8) and the like
    }
    // The coordinates of a line of holes or moves. Once the sample is
    // taken, only a statement of the units is looked for.
    if (s.pointed + s.plain >= 2 * kMaxSamples) {
      if (st.units != Units::Unknown) break;
      continue;
    }
    bool any = false;
    for (size_t i = 0; i < line.size();) {
      const char c = Upper(line[i]);
      if (c == 'G' && CodeAt(line, i, 'G', 85)) break;  // the slot's far end is not sampled
      if (c != 'X' && c != 'Y') {
        ++i;
        continue;
      }
      ++i;
      NumberText n;
      if (!ScanNumber(line, i, n)) continue;
      (n.point ? s.pointed : s.plain)++;
      if (n.point) continue;
      (c == 'X' ? lastX : lastY) = n;
      any = true;
    }
    if (any && !incremental && s.samples.size() < kMaxSamples && lastX && lastY)
      s.samples.push_back({*lastX, *lastY});
    // Once the file states all of its format, the holes tell nothing more.
    if (st.units != Units::Unknown && (st.decimal || (st.digits.Known() && st.zeros != Zeros::Unknown))) break;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The format the body is read in

struct NumberFormat {
  Units units = Units::Inch;
  Zeros zeros = Zeros::Trailing;
  Digits digits = DefaultDigits(Units::Inch);
  bool stated = false;   // the digits are the file's: a number with more is an error
  bool decimal = false;  // numbers without a point are whole units
};

std::string FormatText(const NumberFormat& f) {
  char text[128];
  if (f.decimal)
    std::snprintf(text, sizeof text, "%s, decimal", UnitName(f.units));
  else
    std::snprintf(text, sizeof text, "%s, %d:%d, %s", UnitName(f.units), f.digits.integer, f.digits.decimals,
                  ZerosName(f.zeros));
  return text;
}

// The formats a file whose digits nothing states may be in, most likely
// first, within what it does state.
std::vector<NumberFormat> Candidates(const Stated& st) {
  struct Row {
    Units units;
    Zeros zeros;
    Digits digits;
  };
  // Leading zeros kept: only the integer digits matter. Trailing zeros
  // kept: only the decimals.
  static constexpr Row kRows[] = {
      {Units::Inch, Zeros::Trailing, {2, 4}},   {Units::Inch, Zeros::Trailing, {2, 3}},
      {Units::Inch, Zeros::Trailing, {2, 5}},   {Units::Inch, Zeros::Leading, {2, 4}},
      {Units::Inch, Zeros::Leading, {3, 3}},    {Units::Metric, Zeros::Trailing, {3, 3}},
      {Units::Metric, Zeros::Trailing, {3, 2}}, {Units::Metric, Zeros::Trailing, {3, 4}},
      {Units::Metric, Zeros::Leading, {3, 3}},  {Units::Metric, Zeros::Leading, {4, 2}},
      {Units::Metric, Zeros::Leading, {2, 4}},
  };
  const Zeros zeros = st.zeros == Zeros::Both ? Zeros::Trailing : st.zeros;
  std::vector<NumberFormat> out;
  for (const Row& r : kRows) {
    if (st.units != Units::Unknown && r.units != st.units) continue;
    if (zeros != Zeros::Unknown && r.zeros != zeros) continue;
    NumberFormat f;
    f.units = r.units;
    f.zeros = r.zeros;
    f.digits = r.digits;
    out.push_back(f);
  }
  return out;
}

Point SampleMils(const SamplePoint& p, const NumberFormat& f) {
  const double k = UnitMils(f.units);
  return {PlainValue(p.x, f.zeros, f.digits) * k, PlainValue(p.y, f.zeros, f.digits) * k};
}

// How many samples lie on the board (with a margin for holes at its edge),
// and how many in the driver's world.
struct Fit {
  size_t onBoard = 0;
  size_t inWorld = 0;
};

Fit FitOf(const std::vector<SamplePoint>& samples, const NumberFormat& f, const Extent& board) {
  Fit fit;
  const double margin = board.Empty() ? 0 : 50 + 0.05 * std::max(board.xMax - board.xMin, board.yMax - board.yMin);
  for (const SamplePoint& s : samples) {
    const Point p = SampleMils(s, f);
    if (std::fabs(p.x) <= kWorldLimitMils && std::fabs(p.y) <= kWorldLimitMils) ++fit.inWorld;
    if (!board.Empty() && p.x >= board.xMin - margin && p.x <= board.xMax + margin && p.y >= board.yMin - margin &&
        p.y <= board.yMax + margin)
      ++fit.onBoard;
  }
  return fit;
}

// The format for numbers without a point: as stated where the file states
// it, otherwise the candidate that puts the sampled holes on the board.
// Says how it was found in `note`.
NumberFormat ResolveFormat(const Survey& s, const Extent& board, std::string& note) {
  const Stated& st = s.stated;
  NumberFormat f;
  f.units = st.units != Units::Unknown ? st.units : Units::Inch;
  f.zeros = st.zeros == Zeros::Leading ? Zeros::Leading : Zeros::Trailing;
  const std::string from = st.from.empty() ? std::string("nothing in the file") : "the file's " + st.from;
  if (st.decimal || (s.pointed > 0 && s.pointed >= s.plain && !st.digits.Known())) {
    // Coordinates written with points; any without one are whole units.
    f.decimal = true;
    f.stated = true;
    note = "numbers: " + FormatText(f) + " (from " + (st.decimal ? from : std::string("the decimal points")) + ")";
    return f;
  }
  if (st.digits.Known()) {
    f.digits = st.digits;
    f.stated = true;
    note = "numbers: " + FormatText(f) + " (from " + from + ")";
    return f;
  }
  f.digits = DefaultDigits(f.units);
  if (s.plain == 0) {
    note = "numbers: " + FormatText(f) + " (from " + from + "; no coordinates without a decimal point)";
    return f;
  }
  const std::vector<NumberFormat> candidates = Candidates(st);
  if (candidates.empty() || s.samples.empty()) {
    note = "numbers: " + FormatText(f) + " (from " + from + " and the default digits)";
    return f;
  }
  const NumberFormat& first = candidates.front();
  const Fit firstFit = FitOf(s.samples, first, board);
  const size_t n = s.samples.size();
  char count[96];
  if (!board.Empty()) {
    // The likeliest format unless another puts clearly more holes on the
    // board's other layers.
    size_t best = 0;
    Fit bestFit = firstFit;
    if (firstFit.onBoard * 10 < n * 9)
      for (size_t i = 1; i < candidates.size(); ++i) {
        const Fit fit = FitOf(s.samples, candidates[i], board);
        if (fit.onBoard > bestFit.onBoard) best = i, bestFit = fit;
      }
    std::snprintf(count, sizeof count, "%zu of %zu sampled holes on the other layers", bestFit.onBoard, n);
    note = "numbers: " + FormatText(candidates[best]) + " (guessed from " + from + " and the board: " + count + ")";
    return candidates[best];
  }
  // Without other layers, only a format that puts most holes outside the
  // world is given up (one stray hole is the file's fault, and refused).
  if (firstFit.inWorld * 2 < n) {
    size_t best = 0, most = firstFit.inWorld;
    for (size_t i = 1; i < candidates.size(); ++i)
      if (const size_t in = FitOf(s.samples, candidates[i], board).inWorld; in > most) best = i, most = in;
    if (best > 0) {
      note = "numbers: " + FormatText(candidates[best]) + " (guessed from " + from +
             ": the likelier formats put most holes outside +-32.767 in)";
      return candidates[best];
    }
  }
  note = "numbers: " + FormatText(first) + " (from " + from + " and the default digits; no other layer to check them)";
  return first;
}

// ---------------------------------------------------------------------------
// The reader

// The M codes: what each does to the reading. Codes not listed are machine
// settings that leave the drawing as it is.
enum class MAction : uint8_t {
  None,
  End,          // M30, M00: end of program
  Header,       // M48: the header starts
  HeaderEnd,    // M95
  Metric,       // M71
  Inch,         // M72
  ToolDown,     // M15: the router plunges
  ToolUp,       // M16, M17: and retracts
  Message,      // M45, M47: operator message, the rest of the line is text
  CannedText,   // M97, M98: text drilled as holes, not drawn
  Pattern,      // M25, M01, M02, M08, M31: pattern repeats, not drawn
};

struct MCode {
  int code;
  MAction action;
};

constexpr MCode kMCodes[] = {
    {0, MAction::End},       {30, MAction::End},       {48, MAction::Header},     {95, MAction::HeaderEnd},
    {71, MAction::Metric},   {72, MAction::Inch},      {15, MAction::ToolDown},   {16, MAction::ToolUp},
    {17, MAction::ToolUp},   {45, MAction::Message},   {47, MAction::Message},    {97, MAction::CannedText},
    {98, MAction::CannedText}, {25, MAction::Pattern}, {1, MAction::Pattern},     {2, MAction::Pattern},
    {8, MAction::Pattern},   {31, MAction::Pattern},
};

MAction ActionOf(int code) {
  for (const MCode& m : kMCodes)
    if (m.code == code) return m.action;
  return MAction::None;
}

// Header keywords that set nothing the drawing needs.
constexpr std::string_view kQuietKeywords[] = {
    "AFS", "ATC", "BLKD", "CCW", "CP", "DETECT", "DN", "DTMDIST", "EXDA", "FMAT", "FSB", "HBCK", "HPCK", "NCSL",
    "OM48", "OSTOP", "OTCLMP", "PCKPARAM", "PF", "PPR", "PVS", "R,", "SBK", "SG", "TCST", "UP", "VER",
};

enum class Motion : uint8_t { Drill, Move, Line, Clockwise, CounterClockwise };

struct Tool {
  double diameterMils = 0;
};

// The words of one command line.
struct Command {
  std::optional<NumberText> x, y;    // the position
  std::optional<NumberText> x2, y2;  // the far end of a G85 slot
  std::optional<NumberText> i, j, a;
  std::optional<NumberText> tool;
  std::optional<NumberText> toolSize;
  std::optional<NumberText> repeats;
  std::optional<Motion> motion;
  std::optional<bool> incremental;
  bool slot = false;
  bool zeroSet = false;  // G93: X and Y are the zero's position
  bool end = false;
  bool header = false, headerEnd = false;
  std::optional<Units> units;
  std::optional<bool> toolDown;
};

// The lines that start with X or Y: about the holes a file holds.
size_t CountHoleLines(std::string_view bytes) {
  size_t n = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    const char c = bytes[pos];
    if (c == 'X' || c == 'Y') ++n;
    const void* lf = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    if (lf == nullptr) break;
    pos = static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
  }
  return n;
}

class ExcellonReader {
 public:
  ExcellonReader(std::string_view bytes, LayerBuilder& builder, Layer& layer, const ReadOptions& options)
      : bytes_(bytes), bufferEnd_(bytes.data() + bytes.size()), builder_(builder), layer_(layer), options_(options) {}

  void Read() {
    layer_.complete = false;
    const char lineEnd = LineEnd(bytes_);
    const Survey survey = SurveyFile(bytes_, lineEnd);
    std::string note;
    SetFormat(ResolveFormat(survey, options_.board, note));
    builder_.Note(note);
    builder_.Reserve(CountHoleLines(bytes_));
    size_t pos = 0;
    uint32_t lineNo = 0;
    while (pos < bytes_.size() && !done_) {
      const std::string_view line = NextLine(bytes_, pos, lineEnd);
      builder_.SetLine(++lineNo);
      if (!Line(Trim(line))) return;
    }
    Finish();
  }

 private:
  bool Line(std::string_view line) {
    if (!line.empty() && (line[0] == 'X' || line[0] == 'Y') && PlainHole(line)) return true;
    if (builder_.failed()) return false;
    // A leading '/' marks a block the operator may skip: it is read.
    if (!line.empty() && line[0] == '/') line = Trim(line.substr(1));
    switch (KindOf(line)) {
      case LineKind::Empty:
        return true;
      case LineKind::Comment:
        Comment(line.substr(1));
        return true;
      case LineKind::Percent:
        // Ends the header; in the body a rewind stop, which draws nothing.
        inHeader_ = false;
        return true;
      case LineKind::Keyword:
        Keyword(line);
        return true;
      case LineKind::Words:
        break;
    }
    Command c;
    if (!Parse(line, c)) return false;
    return Execute(c);
  }

  void Comment(std::string_view text) {
    text = Trim(text);
    // Attributes in comments, as in X2 Gerber: "#@! TF.FileFunction,Plated,1,2,PTH".
    if (StartsWithNoCase(text, "#@!")) {
      std::string_view attr = Trim(text.substr(3));
      if (StartsWithNoCase(attr, "TF.")) {
        attr.remove_prefix(2);
        const size_t comma = attr.find(',');
        const std::string name(attr.substr(0, comma));
        const std::string value(comma == std::string_view::npos ? std::string_view{} : attr.substr(comma + 1));
        if (layer_.attributes.size() < kMaxKeptMessages) layer_.attributes.emplace_back(name, value);
        if (StartsWithNoCase(name, ".FileFunction")) fileFunction_ = RoleFromFileFunction(value);
      }
      return;
    }
    // Altium and EasyEDA mark the tools after it plated or not.
    if (StartsWithNoCase(text, "TYPE=")) {
      const std::string_view type = Trim(text.substr(5));
      if (StartsWithNoCase(type, "NON_PLATED") || StartsWithNoCase(type, "NONPLATED")) nonPlated_ = true;
      else if (StartsWithNoCase(type, "PLATED")) plated_ = true;
    }
  }

  void Keyword(std::string_view line) {
    if (IsUnitsKeyword(line)) {
      Stated st;
      ReadUnitsLine(line, st, false);
      SetUnits(st.units);
      return;
    }
    if (StartsWithNoCase(line, "ICI")) {
      incremental_ = FindNoCase(line, "OFF") == std::string_view::npos;
      return;
    }
    for (std::string_view k : kQuietKeywords)
      if (StartsWithNoCase(line, k)) return;
    builder_.Warn("unknown header line \"" + std::string(line.substr(0, 40)) + "\" ignored");
  }

  void SetUnits(Units u) {
    if (u == Units::Unknown || u == format_.units) return;
    NumberFormat f = format_;
    f.units = u;
    // Digits the file states stay; default ones follow the units.
    if (!f.stated) f.digits = DefaultDigits(u);
    SetFormat(f);
  }

  bool BadNumber(char letter, std::string_view line, size_t at) {
    std::string shown(line.substr(at, 24));
    return builder_.Fail(ReadErrorKind::Syntax, std::string("bad number after ") + letter + " in \"" + shown + "\"");
  }

  bool Number(std::string_view line, size_t& i, char letter, std::optional<NumberText>& out) {
    NumberText n;
    const size_t at = i - 1;
    if (!ScanNumber(line, i, n)) return BadNumber(letter, line, at);
    n.letter = letter;
    out = n;
    return true;
  }

  // The code of a G or M word.
  bool Code(std::string_view line, size_t& i, char letter, int& code) {
    NumberText n;
    const size_t at = i - 1;
    if (!ScanNumber(line, i, n) || n.point || n.negative || n.digits > 4) return BadNumber(letter, line, at);
    code = static_cast<int>(n.value);
    return true;
  }

  bool Parse(std::string_view line, Command& c) {
    bool farEnd = false;  // after G85, the slot's far end
    for (size_t i = 0; i < line.size();) {
      const char letter = Upper(line[i]);
      if (IsSpace(letter) || letter == ',') {
        ++i;
        continue;
      }
      if (letter == ';' || letter == '(') return true;  // a comment to the end of the line
      ++i;
      int code = 0;
      switch (letter) {
        case 'X':
          if (!Number(line, i, letter, farEnd ? c.x2 : c.x)) return false;
          break;
        case 'Y':
          if (!Number(line, i, letter, farEnd ? c.y2 : c.y)) return false;
          break;
        case 'I':
          if (!Number(line, i, letter, c.i)) return false;
          break;
        case 'J':
          if (!Number(line, i, letter, c.j)) return false;
          break;
        case 'A':
          if (!Number(line, i, letter, c.a)) return false;
          break;
        case 'R':
          if (!Number(line, i, letter, c.repeats)) return false;
          break;
        case 'T':
          if (!ParseTool(line, i, c)) return false;
          break;
        case 'F':
        case 'S':
        case 'N':
        case 'B':
        case 'H':
        case 'Z': {
          // Feed, speed, block number and the like: not drawn.
          std::optional<NumberText> ignored;
          if (!Number(line, i, letter, ignored)) return false;
          break;
        }
        case 'G':
          if (!Code(line, i, letter, code)) return false;
          if (!GCode(code, c, farEnd)) return true;  // the rest of the line is its argument
          break;
        case 'M':
          if (!Code(line, i, letter, code)) return false;
          if (!MCodeWord(code, c)) return true;
          break;
        default:
          builder_.Warn(std::string("unknown word ") + letter + " in \"" + std::string(line.substr(0, 40)) +
                        "\"; the rest of the line is ignored");
          return true;
      }
    }
    return true;
  }

  // T: a tool change, and in the header or a tool table a size (C) with
  // feeds and speeds (F, S, B, H, Z) that draw nothing.
  bool ParseTool(std::string_view line, size_t& i, Command& c) {
    const size_t at = i - 1;
    if (!Number(line, i, 'T', c.tool)) return false;
    if (c.tool->point || c.tool->negative || c.tool->digits > kMaxToolDigits) return BadNumber('T', line, at);
    while (i < line.size()) {
      const char p = Upper(line[i]);
      if (p != 'C' && p != 'F' && p != 'S' && p != 'B' && p != 'H' && p != 'Z') break;
      ++i;
      std::optional<NumberText> n;
      if (!Number(line, i, p, n)) return false;
      if (p == 'C') c.toolSize = n;
    }
    return true;
  }

  // Applies a G code to the command; false when the rest of the line is
  // the code's argument (not a position).
  bool GCode(int code, Command& c, bool& farEnd) {
    switch (code) {
      case 0:
        c.motion = Motion::Move;
        return true;
      case 1:
        c.motion = Motion::Line;
        return true;
      case 2:
        c.motion = Motion::Clockwise;
        return true;
      case 3:
        c.motion = Motion::CounterClockwise;
        return true;
      case 5:
      case 81:
        c.motion = Motion::Drill;
        return true;
      case 85:
        c.slot = true;
        farEnd = true;
        return true;
      case 90:
        c.incremental = false;
        return true;
      case 91:
        c.incremental = true;
        return true;
      case 40:
      case 41:
      case 42:
        return true;  // cutter compensation: the path is drawn as programmed
      case 4:
        return false;  // dwell
      case 93:
        c.zeroSet = true;
        return true;
      default:
        builder_.Warn("unsupported code G" + std::to_string(code) + "; the line is ignored");
        builder_.Skip("lines with unsupported G codes");
        c = {};
        return false;
    }
  }

  bool MCodeWord(int code, Command& c) {
    switch (ActionOf(code)) {
      case MAction::End:
        c.end = true;
        return true;
      case MAction::Header:
        c.header = true;
        return true;
      case MAction::HeaderEnd:
        c.headerEnd = true;
        return true;
      case MAction::Metric:
        c.units = Units::Metric;
        return true;
      case MAction::Inch:
        c.units = Units::Inch;
        return true;
      case MAction::ToolDown:
        c.toolDown = true;
        return true;
      case MAction::ToolUp:
        c.toolDown = false;
        return true;
      case MAction::Message:
        return false;
      case MAction::CannedText:
        builder_.Skip("lines of canned text (M97, M98), not drawn");
        c = {};
        return false;
      case MAction::Pattern:
        if (!patternWarned_) {
          patternWarned_ = true;
          builder_.Warn("pattern codes (M25, M01, M02, M08) are not repeated");
        }
        builder_.Skip("pattern codes (M25, M01, M02, M08), not repeated");
        c = {};
        return false;
      case MAction::None:
        return true;
    }
    return true;
  }

  // ---- execution

  // The scale of the digits of numbers without a point, for each count of
  // digits, under the format; set whenever the format changes.
  void SetFormat(const NumberFormat& f) {
    format_ = f;
    unitMils_ = UnitMils(f.units);
    allowedDigits_ = f.stated && !f.decimal ? f.digits.integer + f.digits.decimals : kMaxNumberDigits;
    for (int n = 0; n <= kMaxNumberDigits; ++n)
      plainScale_[n] = f.decimal                   ? unitMils_
                       : f.zeros == Zeros::Leading ? unitMils_ * Pow10(f.digits.integer - n)
                                                   : unitMils_ / Pow10(f.digits.decimals);
  }

  double Mils(const NumberText& n, bool& ok) {
    ok = true;
    if (n.point) return PointValue(n) * unitMils_;
    if (n.digits > allowedDigits_) {
      char text[160];
      std::snprintf(text, sizeof text, "%c%.*s has %d digits; the %d:%d format allows %d", n.letter,
                    static_cast<int>(n.text.size()), n.text.data(), n.digits, format_.digits.integer,
                    format_.digits.decimals, allowedDigits_);
      ok = builder_.Fail(ReadErrorKind::Syntax, text);
      return 0;
    }
    const double v = static_cast<double>(n.value) * plainScale_[n.digits];
    return n.negative ? -v : v;
  }

  // The position a command names: absolute, or moved from `from`.
  bool Position(const NumberText* x, const NumberText* y, Point from, Point& out) {
    bool ok = true;
    out = from;
    if (x) {
      const double v = Mils(*x, ok);
      if (!ok) return false;
      out.x = incremental_ ? from.x + v : v;
    }
    if (y) {
      const double v = Mils(*y, ok);
      if (!ok) return false;
      out.y = incremental_ ? from.y + v : v;
    }
    return true;
  }

  // One coordinate of a line of a hole, in mils, as Mils reads it; false
  // for anything unusual, which the general reader then reads (and
  // reports).
  bool PlainCoordinate(const char*& p, const char* end, double& mils) const {
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t value = 0;
    int digits = ReadEightDigits(p, bufferEnd_, value);
    if (digits >= 0 && digits < 8) {
      p += digits;
    } else {
      // Near the buffer's end, or more than eight digits: one at a time.
      value = 0;
      digits = ReadDigits(p, end, value);
    }
    double v = 0;
    if (p != end && *p == '.') {
      ++p;
      const int fraction = ReadDigits(p, end, value);
      digits += fraction;
      if (digits == 0 || digits > kExactDigits) return false;
      v = static_cast<double>(value) / Pow10(fraction) * unitMils_;
    } else {
      if (digits == 0 || digits > allowedDigits_) return false;
      v = static_cast<double>(value) * plainScale_[digits];
    }
    mils = negative ? -v : v;
    return true;
  }

  // The line of most of a drill file, X and Y of a hole and nothing else,
  // read without the general command; false when the line is another.
  bool PlainHole(std::string_view line) {
    if (motion_ != Motion::Drill) return false;
    const char* p = line.data();
    const char* const end = p + line.size();
    Point at = pos_;
    double v = 0;
    bool any = false;
    if (p != end && *p == 'X') {
      if (!PlainCoordinate(++p, end, v)) return false;
      at.x = incremental_ ? pos_.x + v : v;
      any = true;
    }
    if (p != end && *p == 'Y') {
      if (!PlainCoordinate(++p, end, v)) return false;
      at.y = incremental_ ? pos_.y + v : v;
      any = true;
    }
    if (p != end || !any) return false;
    inHeader_ = false;
    return Hole(at);
  }

  static const NumberText* Ptr(const std::optional<NumberText>& n) { return n ? &*n : nullptr; }

  bool Execute(const Command& c) {
    if (c.header) inHeader_ = true;
    if (c.headerEnd) inHeader_ = false;
    if (c.units) SetUnits(*c.units);
    if (c.incremental) incremental_ = *c.incremental;
    if (c.toolDown) toolDown_ = *c.toolDown;
    if (c.tool && !ChangeTool(c)) return false;
    if (c.motion) motion_ = *c.motion;
    if (c.zeroSet) {
      ZeroSet(c);
    } else if (c.repeats) {
      // R: the X and Y are the step between the repeated holes.
      if (!Repeat(c)) return false;
    } else if (c.x || c.y || (c.slot && (c.x2 || c.y2)) || ((c.i || c.j) && Arcs())) {
      // A slot or an arc may start, and an arc end, where the last command
      // left the tool. Positions end the header of a file that has no end
      // mark.
      inHeader_ = false;
      Point p;
      if (!Position(Ptr(c.x), Ptr(c.y), pos_, p)) return false;
      if (c.slot) {
        if (!Slot(c, p)) return false;
      } else if (motion_ == Motion::Drill) {
        if (!Hole(p)) return false;
      } else if (!Route(c, p)) {
        return false;
      }
    }
    if (c.end) {
      layer_.complete = true;
      done_ = true;
    }
    return !builder_.failed();
  }

  bool Arcs() const { return motion_ == Motion::Clockwise || motion_ == Motion::CounterClockwise; }

  // G93 sets the machine's zero. CAD programs write it as G93X0Y0; another
  // zero is not applied, since the board's other layers know nothing of it.
  void ZeroSet(const Command& c) {
    const bool zero = (!c.x || c.x->value == 0) && (!c.y || c.y->value == 0);
    if (!zero && !zeroWarned_) {
      zeroWarned_ = true;
      builder_.Warn("zero set (G93) to a position other than 0,0 ignored; positions are read as written");
    }
  }

  bool ChangeTool(const Command& c) {
    const auto number = static_cast<uint32_t>(c.tool->value);
    if (c.toolSize) {
      const NumberText& s = *c.toolSize;
      // Sizes are written with a point; one without is whole units.
      const double size = (s.point ? PointValue(s) : static_cast<double>(s.value)) * unitMils_;
      tools_[number] = Tool{size};
      // A size in the header defines the tool; in the body (a tool table
      // there, or a file without a header) it also loads it.
      if (inHeader_) return true;
    }
    auto it = tools_.find(number);
    // T0101: tool 01 with its compensation index 01.
    if (it == tools_.end() && c.tool->digits == 4) it = tools_.find(number / 100);
    if (it != tools_.end()) {
      toolMils_ = it->second.diameterMils;
      toolSized_ = toolLoaded_ = true;
      return true;
    }
    toolSized_ = false;
    // T0 unloads the tool, unless the file gave tool 0 a size.
    toolLoaded_ = number != 0;
    if (toolLoaded_) {
      if (warnedTools_.empty()) warnedTools_.resize(kToolNumbers);
      if (number < kToolNumbers && !warnedTools_[number]) {
        warnedTools_[number] = true;
        builder_.Warn("tool T" + std::to_string(number) + " is used but never given a size; its holes are drawn " +
                      std::to_string(static_cast<int>(kUnsizedToolMils)) + " mil across");
      }
    }
    return true;
  }

  // The width the current tool cuts. Holes with no sized tool are drawn at
  // a usual drill size and counted.
  double ToolWidth(uint64_t holes = 1) {
    if (toolSized_) return toolMils_;
    unsized_ += holes;
    if (!toolLoaded_ && !noToolWarned_) {
      noToolWarned_ = true;
      builder_.Warn("holes drilled with no tool loaded are drawn " +
                    std::to_string(static_cast<int>(kUnsizedToolMils)) + " mil across");
    }
    return kUnsizedToolMils;
  }

  bool Hole(Point p) {
    pos_ = p;
    return builder_.Add(Disc{p, ToolWidth()}, Source::Drill, false);
  }

  // R: the last hole drilled again `repeats` times, each moved by the
  // command's X and Y.
  bool Repeat(const Command& c) {
    const NumberText& r = *c.repeats;
    if (r.point || r.negative) return builder_.Fail(ReadErrorKind::Syntax, "bad repeat count R" + std::string(r.text));
    bool ok = true;
    Point step{0, 0};
    if (c.x) step.x = Mils(*c.x, ok);
    if (ok && c.y) step.y = Mils(*c.y, ok);
    if (!ok) return false;
    const uint64_t n = r.value;
    if (n == 0) return true;
    if (n > options_.maxObjects || n > UINT32_MAX)
      return builder_.Fail(ReadErrorKind::Limit, "a repeat of " + std::to_string(n) + " holes; more than " +
                                                     std::to_string(options_.maxObjects) +
                                                     " objects after step and repeat and macros (--max-objects)");
    const double width = ToolWidth(n);
    const Point start = pos_;
    if (n <= kDirectRepeats) {
      for (uint64_t k = 1; k <= n; ++k) {
        const double f = static_cast<double>(k);
        if (!builder_.Add(Disc{{start.x + f * step.x, start.y + f * step.y}, width}, Source::Drill, false))
          return false;
      }
    } else {
      builder_.OpenBlock();
      builder_.Add(Disc{{start.x + step.x, start.y + step.y}, width}, Source::Drill, false);
      Placement placement;
      placement.block = builder_.CloseBlock();
      placement.nx = static_cast<uint32_t>(n);
      placement.stepX = step;
      if (!builder_.Place(placement)) return false;
    }
    const double f = static_cast<double>(n);
    pos_ = {start.x + f * step.x, start.y + f * step.y};
    return !builder_.failed();
  }

  // G85: a slot from the position to the far end, as wide as the tool.
  bool Slot(const Command& c, Point start) {
    Point end;
    if (!Position(Ptr(c.x2), Ptr(c.y2), start, end)) return false;
    pos_ = end;
    return builder_.Add(RoundTrace{start, end, ToolWidth()}, Source::Drill, false);
  }

  // A move of the router: G00 travels, G01 cuts a straight slot, G02 and
  // G03 an arc (clockwise, counter-clockwise) about I,J from the start or of
  // radius A; cutting only while the tool is down.
  bool Route(const Command& c, Point end) {
    const Point start = pos_;
    pos_ = end;
    if (motion_ == Motion::Move || !toolDown_) return true;
    if (motion_ == Motion::Line) return builder_.Add(RoundTrace{start, end, ToolWidth()}, Source::Drill, false);
    const bool ccw = motion_ == Motion::CounterClockwise;
    Point centre;
    if (c.i || c.j) {
      bool ok = true;
      centre = start;
      if (c.i) centre.x += Mils(*c.i, ok);
      if (ok && c.j) centre.y += Mils(*c.j, ok);
      if (!ok) return false;
    } else if (c.a) {
      bool ok = true;
      const double r = std::fabs(Mils(*c.a, ok));
      if (!ok) return false;
      if (!ArcCentre(start, end, r, ccw, centre)) {
        builder_.Skip("routed arcs with a radius shorter than half their chord");
        return true;
      }
    } else {
      builder_.Warn("arc without a centre (I, J) or radius (A); drawn straight");
      builder_.Approximate("routed arcs without a centre or radius, drawn straight");
      return builder_.Add(RoundTrace{start, end, ToolWidth()}, Source::Drill, false);
    }
    return builder_.Add(ArcShape(start, end, centre, ccw), Source::Drill, false);
  }

  // The centre of the shorter arc of radius r from a to b in the given
  // turn: left of the chord for a counter-clockwise arc.
  static bool ArcCentre(Point a, Point b, double r, bool ccw, Point& centre) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double chord = std::hypot(dx, dy);
    if (chord == 0 || r * 2 < chord * (1 - 1e-9)) return false;
    const double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
    const double side = ccw ? 1 : -1;
    centre = {(a.x + b.x) / 2 - side * h * dy / chord, (a.y + b.y) / 2 + side * h * dx / chord};
    return true;
  }

  Arc ArcShape(Point start, Point end, Point centre, bool ccw) {
    constexpr double kDeg = 180 / kPi;
    const double a0 = std::atan2(start.y - centre.y, start.x - centre.x) * kDeg;
    const double a1 = std::atan2(end.y - centre.y, end.x - centre.x) * kDeg;
    double sweep = ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-9) sweep += 360;  // the same point: a full circle
    while (sweep > 360) sweep -= 360;
    return Arc{centre, std::hypot(start.x - centre.x, start.y - centre.y), a0, ccw ? sweep : -sweep, ToolWidth()};
  }

  void Finish() {
    if (unsized_ > 0) builder_.Approximate(kUnsizedKind, static_cast<int>(std::min<uint64_t>(unsized_, INT32_MAX)));
    SetRole();
  }

  // The role the file's own words give: its file function attribute, or
  // the plating its tools are marked with.
  void SetRole() {
    if (fileFunction_.role != Role::Unknown) {
      layer_.role = fileFunction_;
      return;
    }
    if (plated_ || nonPlated_) {
      LayerRole r;
      r.role = plated_ && nonPlated_ ? Role::Drill : plated_ ? Role::PlatedDrill : Role::NonPlatedDrill;
      r.reason = plated_ && nonPlated_ ? "comments ;TYPE=PLATED and ;TYPE=NON_PLATED (mixed plating)"
                 : plated_             ? "comment ;TYPE=PLATED"
                                       : "comment ;TYPE=NON_PLATED";
      layer_.role = r;
    }
  }

  std::string_view bytes_;
  const char* bufferEnd_;
  LayerBuilder& builder_;
  Layer& layer_;
  const ReadOptions& options_;

  NumberFormat format_;
  double unitMils_ = kMilsPerInch;
  int allowedDigits_ = kMaxNumberDigits;
  double plainScale_[kMaxNumberDigits + 1] = {};
  bool inHeader_ = false;
  bool incremental_ = false;
  bool done_ = false;
  Motion motion_ = Motion::Drill;
  // Routing cuts from the start, so that files that rout without M15 draw
  // their paths; M16 or M17 lifts the tool until the next M15.
  bool toolDown_ = true;
  Point pos_{0, 0};

  std::unordered_map<uint32_t, Tool> tools_;
  double toolMils_ = 0;
  bool toolSized_ = false;
  bool toolLoaded_ = false;
  uint64_t unsized_ = 0;  // holes drawn at the usual size
  std::vector<bool> warnedTools_;
  bool noToolWarned_ = false;

  bool zeroWarned_ = false;
  bool patternWarned_ = false;
  bool plated_ = false, nonPlated_ = false;
  LayerRole fileFunction_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Sniffing: Excellon files have no fixed start, so the first lines are
// weighed. Signs of Excellon: M48, INCH or METRIC, tool sizes (T01C0.8),
// the drill comments (;FILE_FORMAT=, ;TYPE=, ;FORMAT=), and lines of bare
// coordinates. Signs of something else: Gerber's '*' terminators, control
// bytes, lines of prose.
bool LooksLikeExcellon(std::string_view bytes) {
  constexpr size_t kLook = 4096;
  constexpr int kLines = 100;
  const std::string_view head = bytes.substr(0, std::min(bytes.size(), kLook));
  int strong = 0, coordinates = 0, tools = 0, other = 0, stars = 0;
  const char lineEnd = LineEnd(head);
  size_t pos = 0;
  for (int n = 0; n < kLines && pos < head.size(); ++n) {
    const std::string_view line = Trim(NextLine(head, pos, lineEnd));
    for (char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if (u == 0 || (u < 32 && !IsSpace(c))) return false;  // binary
    }
    const LineKind kind = KindOf(line);
    if (kind != LineKind::Comment && line.find('*') != std::string_view::npos) ++stars;
    switch (kind) {
      case LineKind::Empty:
      case LineKind::Percent:
        continue;
      case LineKind::Comment:
        if (StartsWithNoCase(line.substr(1), "FILE_FORMAT") || StartsWithNoCase(line.substr(1), "TYPE=") ||
            StartsWithNoCase(Trim(line.substr(1)), "FORMAT={") || StartsWithNoCase(Trim(line.substr(1)), "DRILL"))
          ++strong;
        continue;
      case LineKind::Keyword:
        if (IsUnitsKeyword(line) || StartsWithNoCase(line, "FMAT") || StartsWithNoCase(line, "ICI,") ||
            StartsWithNoCase(line, "VER,"))
          ++strong;
        else
          ++other;
        continue;
      case LineKind::Words:
        break;
    }
    if (CodeAt(line, 0, 'M', 48)) {
      ++strong;
      continue;
    }
    // A command line holds only words of a letter and a number.
    bool words = true, tool = false, position = false;
    for (size_t i = 0; i < line.size() && words;) {
      const char c = Upper(line[i]);
      if (c == ',' || IsSpace(c)) {
        ++i;
        continue;
      }
      if (!IsLetter(c)) {
        words = false;
        break;
      }
      ++i;
      NumberText num;
      if (!ScanNumber(line, i, num)) words = false;
      if (c == 'T') tool = true;
      if (c == 'X' || c == 'Y') position = true;
      if (c == 'D') words = false;  // Gerber's D codes
    }
    if (!words) {
      ++other;
      continue;
    }
    if (tool) ++tools;
    if (position) ++coordinates;
    if (tool && FindNoCase(line, "C") != std::string_view::npos) ++strong;
  }
  if (stars > 0 && stars * 2 >= coordinates + strong) return false;
  if (strong > 0) return strong + coordinates + tools > other;
  return coordinates >= 2 && tools >= 1 && coordinates + tools > other;
}

void ReadExcellon(std::string_view bytes, LayerBuilder& builder, Layer& layer, const ReadOptions& options) {
  ExcellonReader(bytes, builder, layer, options).Read();
}

}  // namespace svga1024::board
