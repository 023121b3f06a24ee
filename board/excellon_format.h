// The Excellon reader's vocabulary: units, zeros and digit counts, the
// numbers of a drill file as written, what its header and comments state,
// the survey of its holes, and the number format its body is read in (from
// what the file states, or guessed from where its holes land). Private to
// the reader: excellon_format.cpp reads the statements and guesses the
// format; excellon.cpp and excellon_drill.cpp read the body.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/decimal.h"
#include "board/model.h"

namespace svga1024::board::excellon {

constexpr double kMilsPerInch = 1000;
constexpr double kMilsPerMm = 1000 / 25.4;
// Hole positions the format guess weighs.
constexpr size_t kMaxSamples = 1024;
// Digits a number may have at most (a uint64_t holds 19).
constexpr int kMaxNumberDigits = 18;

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

inline double UnitMils(Units u) { return u == Units::Metric ? kMilsPerMm : kMilsPerInch; }
inline const char* UnitName(Units u) { return u == Units::Metric ? "mm" : "inch"; }
inline Digits DefaultDigits(Units u) { return u == Units::Metric ? Digits{3, 3} : Digits{2, 4}; }

inline const char* ZerosName(Zeros z) {
  switch (z) {
    case Zeros::Leading: return "leading zeros kept (LZ)";
    case Zeros::Trailing: return "trailing zeros kept (TZ)";
    case Zeros::Both: return "all zeros kept";
    case Zeros::Unknown: break;
  }
  return "leading zeros dropped";
}

inline double Pow10(int e) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                       1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
  constexpr int kTop = static_cast<int>(std::size(kPowers)) - 1;
  if (e >= 0) return kPowers[e > kTop ? kTop : e];
  return 1 / kPowers[-e > kTop ? kTop : -e];
}

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Case-insensitive prefix and search, for comments and keywords.
inline bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(s[i]) != Upper(prefix[i])) return false;
  return true;
}
inline size_t FindNoCase(std::string_view s, std::string_view what) {
  if (what.size() > s.size()) return std::string_view::npos;
  for (size_t i = 0; i + what.size() <= s.size(); ++i)
    if (StartsWithNoCase(s.substr(i), what)) return i;
  return std::string_view::npos;
}

// The next line of the buffer from `pos`, without its end; pos moves past
// it. Lines end at `end` (LF, or CR in files that have no LF), and a CR
// before an LF belongs to the end.
inline std::string_view NextLine(std::string_view bytes, size_t& pos, char end) {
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
inline char LineEnd(std::string_view bytes) {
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
  v = v * 10 + (v >> 8);                                         // pairs, in the low byte of each 16 bits
  v = ((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +  // fours and the eight
       ((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >>
      32;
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
  int digits = 0;      // digits written
  int fraction = 0;    // of them after the point
  uint64_t value = 0;  // the digits as an integer, the point left out
};

// The number at line[i]; i moves past what it takes. False when there is
// no number there or it is malformed (no digit, a second point, too many
// digits).
inline bool ScanNumber(std::string_view line, size_t& i, NumberText& out) {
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
inline double PointValue(const NumberText& n) {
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
inline double PlainValue(const NumberText& n, Zeros zeros, Digits d) {
  double v = static_cast<double>(n.value);
  if (zeros == Zeros::Leading) v *= Pow10(d.integer - n.digits);
  else v /= Pow10(d.decimals);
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
void ReadUnitsLine(std::string_view line, Stated& s, bool first);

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

Survey SurveyFile(std::string_view bytes, char lineEnd);

// Which kind of line this is, told from its first characters.
enum class LineKind : uint8_t { Empty, Comment, Keyword, Words, Percent };

inline LineKind KindOf(std::string_view line) {
  if (line.empty()) return LineKind::Empty;
  const char c = line[0];
  if (c == ';' || c == '(') return LineKind::Comment;
  if (c == '%') return LineKind::Percent;
  // A keyword is a word of letters (INCH, METRIC, FMAT, ICI, VER) or a
  // letter and a comma (R,H); a command is a letter and a number.
  if (IsLetter(c) && line.size() > 1 && (IsLetter(line[1]) || line[1] == ',')) return LineKind::Keyword;
  return LineKind::Words;
}

inline bool IsUnitsKeyword(std::string_view line) {
  return StartsWithNoCase(line, "INCH") || StartsWithNoCase(line, "METRIC");
}

// The code of a word such as M71 at line[i] (i at the letter).
inline bool CodeAt(std::string_view line, size_t i, char letter, int code) {
  if (i >= line.size() || Upper(line[i]) != letter) return false;
  int v = 0, n = 0;
  for (++i; i < line.size() && IsDigit(line[i]) && n < 4; ++i, ++n) v = v * 10 + (line[i] - '0');
  return n > 0 && v == code && (i >= line.size() || !IsDigit(line[i]));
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

// The format for numbers without a point: as stated where the file states
// it, otherwise the candidate that puts the sampled holes on the board.
// Says how it was found in `note`.
NumberFormat ResolveFormat(const Survey& s, const Extent& board, std::string& note);

}  // namespace svga1024::board::excellon
