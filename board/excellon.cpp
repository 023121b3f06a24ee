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

#include <algorithm>
#include <cstdio>

#include "board/excellon_reader.h"

namespace svga1024::board {

namespace excellon {

namespace {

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

}  // namespace

void ExcellonReader::Read() {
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

bool ExcellonReader::Line(std::string_view line) {
  if (!line.empty() && (line[0] == 'X' || line[0] == 'Y') && PlainHole(line)) return true;
  if (builder_.failed()) return false;
  // A leading '/' marks a block the operator may skip: it is read.
  if (!line.empty() && line[0] == '/') line = Trim(line.substr(1));
  switch (KindOf(line)) {
    case LineKind::Empty: return true;
    case LineKind::Comment: Comment(line.substr(1)); return true;
    case LineKind::Percent:
      // Ends the header; in the body a rewind stop, which draws nothing.
      inHeader_ = false;
      return true;
    case LineKind::Keyword: Keyword(line); return true;
    case LineKind::Words: break;
  }
  Command c;
  if (!Parse(line, c)) return false;
  return Execute(c);
}

void ExcellonReader::Comment(std::string_view text) {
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

void ExcellonReader::Keyword(std::string_view line) {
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

void ExcellonReader::SetUnits(Units u) {
  if (u == Units::Unknown || u == format_.units) return;
  NumberFormat f = format_;
  f.units = u;
  // Digits the file states stay; default ones follow the units.
  if (!f.stated) f.digits = DefaultDigits(u);
  SetFormat(f);
}

bool ExcellonReader::BadNumber(char letter, std::string_view line, size_t at) {
  std::string shown(line.substr(at, 24));
  return builder_.Fail(ReadErrorKind::Syntax, std::string("bad number after ") + letter + " in \"" + shown + "\"");
}

bool ExcellonReader::Number(std::string_view line, size_t& i, char letter, std::optional<NumberText>& out) {
  NumberText n;
  const size_t at = i - 1;
  if (!ScanNumber(line, i, n)) return BadNumber(letter, line, at);
  n.letter = letter;
  out = n;
  return true;
}

// The code of a G or M word.
bool ExcellonReader::Code(std::string_view line, size_t& i, char letter, int& code) {
  NumberText n;
  const size_t at = i - 1;
  if (!ScanNumber(line, i, n) || n.point || n.negative || n.digits > 4) return BadNumber(letter, line, at);
  code = static_cast<int>(n.value);
  return true;
}

bool ExcellonReader::Parse(std::string_view line, Command& c) {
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
bool ExcellonReader::ParseTool(std::string_view line, size_t& i, Command& c) {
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
bool ExcellonReader::GCode(int code, Command& c, bool& farEnd) {
  switch (code) {
    case 0: c.motion = Motion::Move; return true;
    case 1: c.motion = Motion::Line; return true;
    case 2: c.motion = Motion::Clockwise; return true;
    case 3: c.motion = Motion::CounterClockwise; return true;
    case 5:
    case 81: c.motion = Motion::Drill; return true;
    case 85:
      c.slot = true;
      farEnd = true;
      return true;
    case 90: c.incremental = false; return true;
    case 91: c.incremental = true; return true;
    case 40:
    case 41:
    case 42: return true;  // cutter compensation: the path is drawn as programmed
    case 4: return false;  // dwell
    case 93: c.zeroSet = true; return true;
    default:
      builder_.Warn("unsupported code G" + std::to_string(code) + "; the line is ignored");
      builder_.Skip("lines with unsupported G codes");
      c = {};
      return false;
  }
}

bool ExcellonReader::MCodeWord(int code, Command& c) {
  switch (ActionOf(code)) {
    case MAction::End: c.end = true; return true;
    case MAction::Header: c.header = true; return true;
    case MAction::HeaderEnd: c.headerEnd = true; return true;
    case MAction::Metric: c.units = Units::Metric; return true;
    case MAction::Inch: c.units = Units::Inch; return true;
    case MAction::ToolDown: c.toolDown = true; return true;
    case MAction::ToolUp: c.toolDown = false; return true;
    case MAction::Message: return false;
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
    case MAction::None: return true;
  }
  return true;
}

// One coordinate of a line of a hole, in mils, as Mils reads it; false
// for anything unusual, which the general reader then reads (and
// reports).
bool ExcellonReader::PlainCoordinate(const char*& p, const char* end, double& mils) const {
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
bool ExcellonReader::PlainHole(std::string_view line) {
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

}  // namespace excellon

// ---------------------------------------------------------------------------
// Sniffing: Excellon files have no fixed start, so the first lines are
// weighed. Signs of Excellon: M48, INCH or METRIC, tool sizes (T01C0.8),
// the drill comments (;FILE_FORMAT=, ;TYPE=, ;FORMAT=), and lines of bare
// coordinates. Signs of something else: Gerber's '*' terminators, control
// bytes, lines of prose.
bool LooksLikeExcellon(std::string_view bytes) {
  using namespace excellon;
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
      case LineKind::Percent: continue;
      case LineKind::Comment:
        if (StartsWithNoCase(line.substr(1), "FILE_FORMAT") || StartsWithNoCase(line.substr(1), "TYPE=") ||
            StartsWithNoCase(Trim(line.substr(1)), "FORMAT={") || StartsWithNoCase(Trim(line.substr(1)), "DRILL"))
          ++strong;
        continue;
      case LineKind::Keyword:
        if (IsUnitsKeyword(line) || StartsWithNoCase(line, "FMAT") || StartsWithNoCase(line, "ICI,") ||
            StartsWithNoCase(line, "VER,"))
          ++strong;
        else ++other;
        continue;
      case LineKind::Words: break;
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
  excellon::ExcellonReader(bytes, builder, layer, options).Read();
}

}  // namespace svga1024::board
