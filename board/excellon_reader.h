// The Excellon reader: the M codes and words of a command line, and the
// reader itself, whose lines and words are read in excellon.cpp and whose
// holes, slots and routed paths are made in excellon_drill.cpp. Private to
// the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/builder.h"
#include "board/excellon_format.h"
#include "board/model.h"
#include "board/reader.h"
#include "board/role.h"

namespace svga1024::board::excellon {

// A tool the file uses without a size (its tool table kept in another file,
// as some older CAD programs write them) drills holes this wide.
constexpr double kUnsizedToolMils = 24;
constexpr const char* kUnsizedKind = "holes of tools without a size, drawn 24 mil across";
// Repeats up to this many holes are added one by one; longer ones are one
// placement of a one-hole block (which costs the model about as much as
// this many holes).
constexpr uint64_t kDirectRepeats = 8;
// Digits of a tool number (T0101: tool 1 with its compensation index 1).
constexpr int kMaxToolDigits = 6;
constexpr uint32_t kToolNumbers = 1'000'000;

// ---------------------------------------------------------------------------
// The reader

// The M codes: what each does to the reading. Codes not listed are machine
// settings that leave the drawing as it is.
enum class MAction : uint8_t {
  None,
  End,         // M30, M00: end of program
  Header,      // M48: the header starts
  HeaderEnd,   // M95
  Metric,      // M71
  Inch,        // M72
  ToolDown,    // M15: the router plunges
  ToolUp,      // M16, M17: and retracts
  Message,     // M45, M47: operator message, the rest of the line is text
  CannedText,  // M97, M98: text drilled as holes, not drawn
  Pattern,     // M25, M01, M02, M08, M31: pattern repeats, not drawn
};

struct MCode {
  int code;
  MAction action;
};

constexpr MCode kMCodes[] = {
    {0, MAction::End},         {30, MAction::End},     {48, MAction::Header},   {95, MAction::HeaderEnd},
    {71, MAction::Metric},     {72, MAction::Inch},    {15, MAction::ToolDown}, {16, MAction::ToolUp},
    {17, MAction::ToolUp},     {45, MAction::Message}, {47, MAction::Message},  {97, MAction::CannedText},
    {98, MAction::CannedText}, {25, MAction::Pattern}, {1, MAction::Pattern},   {2, MAction::Pattern},
    {8, MAction::Pattern},     {31, MAction::Pattern},
};

inline MAction ActionOf(int code) {
  for (const MCode& m : kMCodes)
    if (m.code == code) return m.action;
  return MAction::None;
}

// Header keywords that set nothing the drawing needs.
constexpr std::string_view kQuietKeywords[] = {
    "AFS",  "ATC", "BLKD", "CCW",  "CP",   "DETECT", "DN",    "DTMDIST", "EXDA",
    "FMAT", "FSB", "HBCK", "HPCK", "NCSL", "OM48",   "OSTOP", "OTCLMP",  "PCKPARAM",
    "PF",   "PPR", "PVS",  "R,",   "SBK",  "SG",     "TCST",  "UP",      "VER",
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

// The routines marked inline are defined in the one file that calls them,
// which inlines them into their callers on the per-line path.
class ExcellonReader {
 public:
  ExcellonReader(std::string_view bytes, LayerBuilder& builder, Layer& layer, const ReadOptions& options)
      : bytes_(bytes), bufferEnd_(bytes.data() + bytes.size()), builder_(builder), layer_(layer), options_(options) {}

  inline void Read();

 private:
  // Lines and their words.
  inline bool Line(std::string_view line);
  inline bool PlainHole(std::string_view line);
  inline bool PlainCoordinate(const char*& p, const char* end, double& mils) const;
  void Comment(std::string_view text);
  void Keyword(std::string_view line);
  void SetUnits(Units u);
  bool BadNumber(char letter, std::string_view line, size_t at);
  inline bool Number(std::string_view line, size_t& i, char letter, std::optional<NumberText>& out);
  inline bool Code(std::string_view line, size_t& i, char letter, int& code);
  bool Parse(std::string_view line, Command& c);
  inline bool ParseTool(std::string_view line, size_t& i, Command& c);
  inline bool GCode(int code, Command& c, bool& farEnd);
  inline bool MCodeWord(int code, Command& c);

  // Numbers in the body's format.
  void SetFormat(const NumberFormat& f);
  double Mils(const NumberText& n, bool& ok);
  inline bool Position(const NumberText* x, const NumberText* y, Point from, Point& out);
  static const NumberText* Ptr(const std::optional<NumberText>& n) { return n ? &*n : nullptr; }

  // Commands carried out.
  bool Execute(const Command& c);
  bool Arcs() const { return motion_ == Motion::Clockwise || motion_ == Motion::CounterClockwise; }
  void ZeroSet(const Command& c);
  bool ChangeTool(const Command& c);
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
  bool Repeat(const Command& c);
  inline bool Slot(const Command& c, Point start);
  inline bool Route(const Command& c, Point end);
  static bool ArcCentre(Point a, Point b, double r, bool ccw, Point& centre);
  Arc ArcShape(Point start, Point end, Point centre, bool ccw);
  void Finish();
  void SetRole();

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

}  // namespace svga1024::board::excellon
