// The Gerber (RS-274X) reader: one pass over the bytes. A statement is a
// word statement up to its '*' (coordinates and codes) or a parameter block
// between two '%' (one or more statements ending in '*'); each is read at
// the line where it starts, and every object goes through the builder,
// which holds the limits.
//
// Positions are kept in inches as the file's numbers give them (a
// coordinate divided by its format's scale, and by 25.4 in millimetres)
// and turn into mils as each object is made, so that the shapes land on
// the same numbers as the peer's.
#include "board/gerber.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/gerber_reader.h"
#include "board/role.h"

namespace svga1024::board {

namespace gerber {

namespace {

// The text without the line breaks a writer may have put inside a statement.
std::string WithoutBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

void GerberReader::Unknown(std::string what) {
  ++unknown_;
  b_.Warn(std::move(what));
}
// ---------------------------------------------------------------------------
// Statements

void GerberReader::Run() {
  layer_.complete = false;
  UpdateImageMap();
  UpdateApertureMap();
  const size_t n = s_.size();
  while (pos_ < n && !ended_ && !b_.failed()) {
    const char c = s_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
    } else if (c == '\r') {
      if (pos_ + 1 >= n || s_[pos_ + 1] != '\n') ++line_;
      ++pos_;
    } else if (c == ' ' || c == '\t' || c == '*' || c == '\0') {
      ++pos_;
    } else if (c == '%') {
      ParameterBlock();
    } else {
      WordStatement();
    }
  }
  if (b_.failed()) return;
  if (ended_) {
    // Anything but blanks after the end code is left unread.
    for (size_t i = pos_; i < n; ++i)
      if (!IsSpace(s_[i]) && s_[i] != '\0') {
        b_.Warn("statements after M02 are not read");
        break;
      }
  }
  EndOfFile();
  if (b_.failed()) return;
  layer_.complete = ended_ || lastWasStop_;
  if (unknown_ >= kNotGerberMinimum && unknown_ * 2 > statements_) {
    b_.SetLine(0);
    b_.Fail(ReadErrorKind::NotBoard, "not a Gerber file: " + std::to_string(unknown_) + " of " +
                                         std::to_string(statements_) + " statements are not Gerber");
    return;
  }
  char note[200];
  std::snprintf(note, sizeof note, "Gerber: %s%s, format %d.%d x %d.%d, %s zeros omitted, %s coordinates%s",
                metric_ ? "millimetres" : "inches", unitsGiven_ ? "" : " (no %MO: assumed)", format_.integer[0],
                format_.decimal[0], format_.integer[1], format_.decimal[1],
                format_.omitTrailing ? "trailing" : "leading", format_.incremental ? "incremental" : "absolute",
                format_.given ? "" : " (no %FS: assumed)");
  b_.Note(note);
  if (justified_) b_.Approximate(kImageJustifyKind);
}

void GerberReader::WordStatement() {
  const size_t start = pos_;
  b_.SetLine(line_);
  ++statements_;
  size_t i = start;
  const bool read = Words(i);
  if (b_.failed()) return;
  if (read) {
    pos_ = i < s_.size() && s_[i] == '*' ? i + 1 : i;
    return;
  }
  // What is left of it (after a word not read): up to its '*', or to a '%'
  // when the '*' was forgotten.
  const size_t n = s_.size();
  while (i < n && s_[i] != '*' && s_[i] != '%') {
    if (s_[i] == '\n' || (s_[i] == '\r' && (i + 1 >= n || s_[i + 1] != '\n'))) ++line_;
    if (++i - start > kMaxWordStatement) {
      b_.Fail(ReadErrorKind::Limit,
              "a statement longer than " + std::to_string(kMaxWordStatement) + " characters (its '*' is missing?)");
      return;
    }
  }
  pos_ = i < n && s_[i] == '*' ? i + 1 : i;
}

void GerberReader::ParameterBlock() {
  const uint32_t line = line_;
  const size_t start = pos_ + 1;
  const size_t limit = std::min(s_.size(), start + kMaxParameterBlock + 1);
  const void* pct = std::memchr(s_.data() + start, '%', limit - start);
  const size_t end = pct ? static_cast<size_t>(static_cast<const char*>(pct) - s_.data()) : limit;
  if (end - start > kMaxParameterBlock) {
    b_.SetLine(line);
    b_.Fail(ReadErrorKind::Limit, "a parameter block longer than " + std::to_string(kMaxParameterBlock) +
                                      " characters (its '%' is missing?)");
    return;
  }
  const std::string_view content = s_.substr(start, end - start);
  pos_ = end < s_.size() ? end + 1 : end;
  if (end >= s_.size()) {
    b_.SetLine(line);
    b_.Warn("a parameter block without its closing '%'");
  }
  // An aperture macro is one statement whose body holds the primitives;
  // anything else is a list of statements, each ending in '*'.
  size_t i = 0;
  uint32_t at = line;
  while (i < content.size() && IsSpace(content[i])) ++i;
  at += CountLines(content.substr(0, i));
  if (content.compare(i, 2, "AM") == 0) {
    ++statements_;
    b_.SetLine(at);
    DefineMacro(content.substr(i), at);
  } else {
    while (i < content.size() && !b_.failed()) {
      size_t star = content.find('*', i);
      if (star == std::string_view::npos) star = content.size();
      const std::string_view raw = content.substr(i, star - i);
      size_t lead = 0;
      while (lead < raw.size() && IsSpace(raw[lead])) ++lead;
      const uint32_t stLine = at + CountLines(raw.substr(0, lead));
      if (lead < raw.size()) {
        ++statements_;
        ParameterStatement(raw.substr(lead), stLine);
      }
      at = stLine + CountLines(raw.substr(lead));
      i = star + 1;
    }
  }
  line_ = line + CountLines(content);
}

struct ParameterCommand {
  char code[3];
  bool (GerberReader::*read)(std::string_view);
};

void GerberReader::ParameterStatement(std::string_view st, uint32_t line) {
  b_.SetLine(line);
  lastWasStop_ = false;
  if (st.size() < 2) {
    Unknown("an unknown parameter '" + std::string(st) + "'");
    return;
  }
  // Attributes and names keep their spaces; the rest loses any line breaks.
  const std::string_view code = st.substr(0, 2);
  const std::string_view rest = st.substr(2);
  static constexpr std::array<ParameterCommand, 30> kCommands = {{
      {"FS", &GerberReader::Format},        {"MO", &GerberReader::Units},         {"AD", &GerberReader::DefineAperture},
      {"AB", &GerberReader::ApertureBlock}, {"SR", &GerberReader::StepAndRepeat}, {"LP", &GerberReader::LoadPolarity},
      {"LM", &GerberReader::LoadMirroring}, {"LR", &GerberReader::LoadRotation},  {"LS", &GerberReader::LoadScaling},
      {"TF", &GerberReader::FileAttribute}, {"TA", &GerberReader::Ignored},       {"TO", &GerberReader::Ignored},
      {"TD", &GerberReader::Ignored},       {"IP", &GerberReader::ImagePolarity}, {"IR", &GerberReader::ImageRotation},
      {"MI", &GerberReader::MirrorImage},   {"OF", &GerberReader::Offset},        {"IO", &GerberReader::ImageOffset},
      {"SF", &GerberReader::ScaleFactor},   {"AS", &GerberReader::AxisSelect},    {"RO", &GerberReader::LayerRotation},
      {"IJ", &GerberReader::ImageJustify},  {"KO", &GerberReader::Knockout},      {"IN", &GerberReader::Name},
      {"LN", &GerberReader::Name},          {"PF", &GerberReader::Ignored},       {"IC", &GerberReader::Ignored},
      {"SM", &GerberReader::Ignored},       {"EN", &GerberReader::Ignored},       {"AM", &GerberReader::Ignored},
  }};
  for (const ParameterCommand& c : kCommands)
    if (code == c.code) {
      const bool keepsText = code[0] == 'T' || code == "IN" || code == "LN";
      if (keepsText || rest.find_first_of("\r\n") == std::string_view::npos) {
        (this->*c.read)(keepsText ? rest : Trim(rest));
      } else {
        const std::string clean = WithoutBreaks(rest);
        (this->*c.read)(Trim(clean));
      }
      return;
    }
  Unknown("an unknown parameter %" + std::string(code));
}

// The words of one statement, from i to its '*' (or a '%', or the end):
// codes that set modes act as they come; the coordinates and the operation
// (D01, D02, D03, or the last one again) act at the end. Stops early, at
// the word, on a word it does not read (false); true when the statement
// was read to its end (a comment to the end of its line).
bool GerberReader::Words(size_t& i) {
  const std::string_view st = s_;
  const size_t n = st.size();
  const size_t start = i;
  Point to = current_;
  Point offset{0, 0};
  bool moved = false;
  int op = 0;
  bool stop = false;
  while (i < n) {
    const char c = st[i];
    if (c == '*' || c == '%') break;
    if (i - start > kMaxWordStatement) return false;  // the caller names the limit
    ++i;
    switch (c) {
      case 'X':
      case 'Y':
      case 'I':
      case 'J': {
        double v = 0;
        if (!Coordinate(st, i, c == 'X' || c == 'I' ? 0 : 1, v)) return false;
        if (c == 'X') to.x = format_.incremental ? current_.x + v : v;
        if (c == 'Y') to.y = format_.incremental ? current_.y + v : v;
        if (c == 'I') offset.x = v;
        if (c == 'J') offset.y = v;
        moved = true;
        break;
      }
      case 'G':
      case 'D':
      case 'M': {
        int64_t code = 0;
        int digits = 0;
        while (i < n && IsDigit(st[i])) {
          if (++digits > 10) {
            size_t end = i;
            while (end < n && end - (i - digits + 1) < 12 && IsDigit(st[end])) ++end;
            Fail("the code " + std::string(1, c) + std::string(st.substr(i - digits + 1, end - (i - digits + 1))) +
                 "... is too long");
            return false;
          }
          code = code * 10 + (st[i++] - '0');
        }
        if (digits == 0) {
          Unknown("a '" + std::string(1, c) + "' without its number");
          return false;
        }
        if (c == 'G') {
          if (code == 4) {
            // A comment, to its '*' or the end of its line.
            size_t end = i;
            while (end < n && st[end] != '*' && st[end] != '\n' && st[end] != '\r') ++end;
            Comment(st.substr(i, end - i));
            i = end;
            return true;
          }
          if (!GCode(static_cast<int>(std::min<int64_t>(code, INT32_MAX)))) return false;
        } else if (c == 'D') {
          if (code >= 1 && code <= 3) {
            op = static_cast<int>(code);
          } else if (code >= 10) {
            if (!SelectAperture(code)) return false;
          } else {
            Unknown("an unknown code D" + std::to_string(code));
          }
        } else {
          if (code == 0) stop = true;
          if (!MCode(static_cast<int>(std::min<int64_t>(code, INT32_MAX)))) return false;
        }
        break;
      }
      case 'N':
        // A sequence number: nothing to do.
        while (i < n && IsDigit(st[i])) ++i;
        break;
      case '\n': ++line_; break;
      case '\r':
        if (i >= n || st[i] != '\n') ++line_;
        break;
      case ' ':
      case '\t': break;
      default:
        --i;
        Unknown("an unknown statement '" + std::string(st.substr(i, std::min<size_t>(n - i, 40))) + "'");
        return false;
    }
  }
  lastWasStop_ = stop;
  if (moved || op != 0) Operate(op != 0 ? op : lastOp_, to, offset);
  return true;
}

// G04 comments; the attributes some writers put in them ("G04 #@! TF...")
// count as attributes.
void GerberReader::Comment(std::string_view text) {
  text = Trim(text);
  if (text.size() > 4 && text.substr(0, 4) == "#@! ") {
    const std::string_view attr = Trim(text.substr(4));
    if (attr.size() > 2 && attr[0] == 'T' && attr.substr(0, 2) == "TF") FileAttribute(attr.substr(2));
  }
}
// ---------------------------------------------------------------------------
// Words

bool GerberReader::Coordinate(std::string_view st, size_t& i, int axis, double& inches) {
  const char* const begin = st.data() + i;
  const char* const last = st.data() + st.size();
  const char* p = begin;
  bool negative = false;
  if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const int allowed = format_.integer[axis] + format_.decimal[axis];
  // With leading zeros omitted, extra leading zeros change nothing and are
  // let through; every other digit counts against the format.
  const char* const signEnd = p;
  if (!format_.omitTrailing)
    while (p < last && *p == '0') ++p;
  const char* const first = p;
  const char* const stop = last - p > allowed ? p + allowed : last;
  int64_t v = 0;
  for (unsigned d; p < stop && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) v = v * 10 + d;
  const auto digits = static_cast<int>(p - first);
  i = static_cast<size_t>(p - st.data());
  if ((p < last && (IsDigit(*p) || *p == '.' || *p == ',')) || p == signEnd) [[unlikely]]
    return BadCoordinate(st, static_cast<size_t>(begin - st.data()), axis);
  if (!format_.given && !warnedNoFormat_) [[unlikely]] {
    warnedNoFormat_ = true;
    b_.Warn("coordinates before any %FS: read as 2.4, leading zeros omitted");
  }
  if (format_.omitTrailing) v *= kIntPowersOfTen[static_cast<size_t>(allowed - digits)];
  if (negative) v = -v;
  inches = static_cast<double>(v) / divisor_[axis];
  return true;
}

// Why the coordinate starting at `start` (after its letter) cannot be read.
bool GerberReader::BadCoordinate(std::string_view st, size_t start, int axis) {
  const size_t n = st.size();
  size_t i = start;
  if (i < n && (st[i] == '+' || st[i] == '-')) ++i;
  const size_t digitsStart = i;
  while (i < n && IsDigit(st[i])) ++i;
  const std::string shown(st.substr(start, std::min<size_t>(i - start, 24)));
  const std::string word = std::string(1, st[start - 1]) + shown + (i - start > 24 ? "..." : "");
  if (i == digitsStart) return Fail("the coordinate " + std::string(1, st[start - 1]) + " has no digits");
  if (i < n && (st[i] == '.' || st[i] == ','))
    return Fail("a decimal point in the coordinate " +
                std::string(st.substr(start - 1, std::min<size_t>(i - start + 8, n - start + 1))));
  const int allowed = format_.integer[axis] + format_.decimal[axis];
  return Fail("the coordinate " + word + " has " + std::to_string(i - digitsStart) + " digits; its format " +
              std::to_string(format_.integer[axis]) + "." + std::to_string(format_.decimal[axis]) + " allows " +
              std::to_string(allowed));
}

// The number a coordinate's digits are divided by: its format's scale, in
// millimetres also 25.4 (as the peer divides them).
void GerberReader::UpdateDivisors() {
  for (int axis = 0; axis < 2; ++axis) {
    const double scale = kPowersOfTen[static_cast<size_t>(format_.decimal[axis])];
    divisor_[axis] = metric_ ? scale * kMmPerInch : scale;
  }
}

bool GerberReader::GCode(int code) {
  switch (code) {
    case 0:
    case 1: interpolation_ = Interpolation::Linear; return true;
    case 2: interpolation_ = Interpolation::Clockwise; return true;
    case 3: interpolation_ = Interpolation::CounterClockwise; return true;
    case 10:
    case 11:
    case 12:
      // Linear with a scaled step: long gone; drawn as G01.
      interpolation_ = Interpolation::Linear;
      b_.Warn(std::string("G").append(std::to_string(code)).append(" read as G01"));
      return true;
    case 36: StartRegion(); return true;
    case 37: EndRegion(); return true;
    case 54:
    case 55:
      // Select the aperture that follows; prepare a flash.
      return true;
    case 70:
      metric_ = false;
      unitsGiven_ = true;
      UpdateDivisors();
      return true;
    case 71:
      metric_ = true;
      unitsGiven_ = true;
      UpdateDivisors();
      return true;
    case 74: multiQuadrant_ = false; return true;
    case 75: multiQuadrant_ = true; return true;
    case 90: format_.incremental = false; return true;
    case 91: format_.incremental = true; return true;
    default: Unknown("an unknown code G" + std::to_string(code)); return false;
  }
}

bool GerberReader::MCode(int code) {
  switch (code) {
    case 0:  // program stop: the end of the image, but read on as the peer does
    case 1:  // optional stop
      return true;
    case 2: ended_ = true; return true;
    default: Unknown("an unknown code M" + std::to_string(code)); return false;
  }
}

bool GerberReader::SelectAperture(int64_t number) {
  if (number > kMaxApertureNumber) return Fail("the aperture number D" + std::to_string(number) + " is too large");
  selected_ = number;
  const auto it = apertures_.find(static_cast<int32_t>(number));
  aperture_ = it == apertures_.end() ? nullptr : &it->second;
  return true;
}

void GerberReader::Operate(int op, Point to, Point offset) {
  lastOp_ = op;
  const Point from = current_;
  if (region_.open) {
    if (op == 1) {
      RegionVertex(to, offset);
    } else if (op == 2) {
      CloseContour();
    } else {
      b_.Warn("a flash (D03) inside a region is not drawn");
    }
    current_ = to;
    return;
  }
  current_ = to;
  if (op == 1) {
    if (interpolation_ == Interpolation::Linear) {
      Draw(from, to);
    } else {
      DrawArc(from, to, offset, interpolation_ == Interpolation::CounterClockwise);
    }
  } else if (op == 3) {
    Flash(to);
  }
}

}  // namespace gerber

using gerber::GerberReader;
using gerber::IsSpace;
using gerber::kSniffBytes;

bool LooksLikeGerber(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, std::min(bytes.size(), kSniffBytes));
  // It starts with a statement (after a byte order mark and blanks), not
  // with prose that quotes one.
  size_t first = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (first < head.size() && IsSpace(head[first])) ++first;
  if (first >= head.size() || std::string_view("%*GDMXYNIJ").find(head[first]) == std::string_view::npos) return false;
  // Text, with a statement ended by '*'.
  if (head.find('*') == std::string_view::npos) return false;
  size_t control = 0;
  for (char c : head) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n' && c != '\r' && c != '\t') ++control;
  }
  if (control * 50 > head.size()) return false;
  // One of the statements every Gerber file has at its start.
  static constexpr std::array<std::string_view, 14> kMarks = {"%FS", "%MO", "%AD",  "%AM",  "%TF",  "%IN",  "%LN",
                                                              "%IP", "G04", "G54D", "D01*", "D02*", "D03*", "M02*"};
  for (std::string_view mark : kMarks)
    if (head.find(mark) != std::string_view::npos) return true;
  return false;
}

void ReadGerber(std::string_view bytes, LayerBuilder& builder, Layer& layer) {
  GerberReader reader(bytes, builder, layer);
  reader.Run();
}

}  // namespace svga1024::board
