// What a drill file states of its format (its units line, its CAD
// program's comments), the survey of its holes, and the number format its
// body is read in.
#include <algorithm>
#include <cstdio>

#include "board/excellon_format.h"

namespace svga1024::board::excellon {

// ---------------------------------------------------------------------------
// What the file states about its numbers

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

namespace {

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
      else if (FindNoCase(rest, "INCH") != std::string_view::npos) s.units = Units::Inch;
    }
    s.Add(text);
  }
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

}  // namespace

// ---------------------------------------------------------------------------
// The survey: a quick first pass for what the file states and where its
// holes lie, before any number is converted.

Survey SurveyFile(std::string_view bytes, char lineEnd) {
  Survey s;
  Stated& st = s.stated;
  std::optional<NumberText> lastX, lastY;
  bool incremental = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    std::string_view line = Trim(NextLine(bytes, pos, lineEnd));
    switch (KindOf(line)) {
      case LineKind::Comment: ReadFormatComment(line.substr(1), st); continue;
      case LineKind::Keyword:
        if (IsUnitsKeyword(line)) ReadUnitsLine(line, st, true);
        if (StartsWithNoCase(line, "ICI")) incremental = FindNoCase(line, "OFF") == std::string_view::npos;
        continue;
      case LineKind::Words: break;
      default: continue;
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
    if (any && !incremental && s.samples.size() < kMaxSamples && lastX && lastY) s.samples.push_back({*lastX, *lastY});
    // Once the file states all of its format, the holes tell nothing more.
    if (st.units != Units::Unknown && (st.decimal || (st.digits.Known() && st.zeros != Zeros::Unknown))) break;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The format the body is read in

namespace {

std::string FormatText(const NumberFormat& f) {
  char text[128];
  if (f.decimal) std::snprintf(text, sizeof text, "%s, decimal", UnitName(f.units));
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

}  // namespace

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

}  // namespace svga1024::board::excellon
