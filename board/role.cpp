// A layer's role from its file function attribute or, failing that, from
// the names the CAD programs give their files. Names are matched in three
// steps, most specific first: KiCad's layer names at the end of the file
// name (board-F_Cu.gbr), the extensions of Altium/Protel, Eagle and OrCAD
// (.GTL, .cmp, .SMT), and the words of the other programs' names (gEDA's
// board.topmask.gbr, Eagle's copper_top.gbr, DipTrace's TopSilk.gbr).
#include "board/role.h"

#include <optional>
#include <string>
#include <vector>

namespace svga1024::board {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The number a word ends with after `prefix` ("g12" after "g": 12); -1
// when the rest is not a number of one to three digits.
int NumberAfter(std::string_view word, std::string_view prefix) {
  if (word.size() <= prefix.size() || word.size() > prefix.size() + 3 || word.substr(0, prefix.size()) != prefix)
    return -1;
  int n = 0;
  for (char c : word.substr(prefix.size())) {
    if (!IsDigit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

LayerRole Make(Role role, Side side, int copperLayer, std::string reason) {
  LayerRole r;
  r.role = role;
  r.side = side;
  r.copperLayer = copperLayer;
  r.reason = std::move(reason);
  return r;
}

// The copper layer's number for a side: the top is layer 1.
int CopperNumber(Role role, Side side) { return role == Role::Copper && side == Side::Top ? 1 : 0; }

// ---------------------------------------------------------------------------
// File functions (%TF.FileFunction and its drill-file comment form)

struct FunctionRow {
  std::string_view name;
  Role role;
};

constexpr FunctionRow kFunctions[] = {
    {"Copper", Role::Copper},
    {"Soldermask", Role::SolderMask},
    {"Paste", Role::Paste},
    {"Legend", Role::Legend},
    {"Profile", Role::Profile},
    {"Plated", Role::PlatedDrill},
    {"NonPlated", Role::NonPlatedDrill},
    {"MixedPlating", Role::Drill},
};

Side SideOf(std::string_view field) {
  if (EqualNoCase(field, "Top")) return Side::Top;
  if (EqualNoCase(field, "Bot")) return Side::Bottom;
  if (EqualNoCase(field, "Inr")) return Side::Inner;
  return Side::None;
}

// ---------------------------------------------------------------------------
// KiCad: "<board>-<layer>.<ext>", the layer's dot written as a dot or an
// underscore. Its numbered inner layers (In1_Cu) are matched apart.

struct KicadRow {
  std::string_view layer;  // lower case, with '_' for the dot
  Role role;
  Side side;
};

constexpr KicadRow kKicadLayers[] = {
    {"f_cu", Role::Copper, Side::Top},         {"b_cu", Role::Copper, Side::Bottom},
    {"f_mask", Role::SolderMask, Side::Top},   {"b_mask", Role::SolderMask, Side::Bottom},
    {"f_paste", Role::Paste, Side::Top},       {"b_paste", Role::Paste, Side::Bottom},
    {"f_silks", Role::Legend, Side::Top},      {"b_silks", Role::Legend, Side::Bottom},
    {"f_silkscreen", Role::Legend, Side::Top}, {"b_silkscreen", Role::Legend, Side::Bottom},
    {"edge_cuts", Role::Profile, Side::None},  {"npth", Role::NonPlatedDrill, Side::None},
    {"pth", Role::PlatedDrill, Side::None},    {"drl_map", Role::Other, Side::None},
    {"f_fab", Role::Other, Side::Top},         {"b_fab", Role::Other, Side::Bottom},
    {"f_courtyard", Role::Other, Side::Top},   {"b_courtyard", Role::Other, Side::Bottom},
    {"f_crtyd", Role::Other, Side::Top},       {"b_crtyd", Role::Other, Side::Bottom},
    {"f_adhes", Role::Other, Side::Top},       {"b_adhes", Role::Other, Side::Bottom},
    {"f_adhesive", Role::Other, Side::Top},    {"b_adhesive", Role::Other, Side::Bottom},
    {"dwgs_user", Role::Other, Side::None},    {"cmts_user", Role::Other, Side::None},
    {"eco1_user", Role::Other, Side::None},    {"eco2_user", Role::Other, Side::None},
    {"margin", Role::Other, Side::None},       {"user_drawings", Role::Other, Side::None},
};

// The stem with KiCad's dots as underscores, so that F.Cu and F_Cu match
// one row.
std::string KicadForm(std::string_view stem) {
  std::string s(stem);
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

// `stem` is in lower case; `shown` is the same as written.
std::optional<LayerRole> FromKicad(std::string_view stem, std::string_view shown) {
  const std::string s = KicadForm(stem);
  for (const KicadRow& row : kKicadLayers) {
    if (!EndsWith(s, row.layer) || s.size() == row.layer.size()) continue;
    const char before = s[s.size() - row.layer.size() - 1];
    if (before != '-' && before != '_') continue;
    return Make(row.role, row.side, CopperNumber(row.role, row.side),
                "file name: KiCad layer " + std::string(shown.substr(shown.size() - row.layer.size())));
  }
  // In<n>_Cu and Inner<n>_Cu: inner copper n, the board's copper layer n + 1.
  if (EndsWith(s, "_cu")) {
    const size_t dash = s.find_last_of('-', s.size() - 3);
    if (dash != std::string::npos) {
      const std::string_view word = std::string_view(s).substr(dash + 1, s.size() - 3 - dash - 1);
      int n = NumberAfter(word, "in");
      if (n < 0) n = NumberAfter(word, "inner");
      if (n > 0)
        return Make(Role::Copper, Side::Inner, n + 1, "file name: KiCad layer " + std::string(shown.substr(dash + 1)));
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Extensions: Altium/Protel, Eagle and OrCAD name their layers by extension.

enum class ExtKind : uint8_t { Any, GerberOnly, ExcellonOnly };

struct ExtRow {
  std::string_view ext;  // lower case
  Role role;
  Side side;
  const char* program;
  ExtKind kind = ExtKind::Any;
};

constexpr ExtRow kExtensions[] = {
    // Altium and Protel.
    {"gtl", Role::Copper, Side::Top, "Altium/Protel"},
    {"gbl", Role::Copper, Side::Bottom, "Altium/Protel"},
    {"gts", Role::SolderMask, Side::Top, "Altium/Protel"},
    {"gbs", Role::SolderMask, Side::Bottom, "Altium/Protel"},
    {"gtp", Role::Paste, Side::Top, "Altium/Protel"},
    {"gbp", Role::Paste, Side::Bottom, "Altium/Protel"},
    {"gto", Role::Legend, Side::Top, "Altium/Protel"},
    {"gbo", Role::Legend, Side::Bottom, "Altium/Protel"},
    {"gko", Role::Profile, Side::None, "Altium/Protel (keep-out, the board's outline)"},
    {"gpt", Role::Other, Side::Top, "Altium/Protel (pad master)"},
    {"gpb", Role::Other, Side::Bottom, "Altium/Protel (pad master)"},
    {"drr", Role::Other, Side::None, "Altium/Protel (drill report)"},
    {"drl", Role::Drill, Side::None, "Altium/Protel and KiCad"},
    {"txt", Role::Drill, Side::None, "Altium/Protel and Eagle", ExtKind::ExcellonOnly},
    // Eagle.
    {"cmp", Role::Copper, Side::Top, "Eagle"},
    {"sol", Role::Copper, Side::Bottom, "Eagle"},
    {"stc", Role::SolderMask, Side::Top, "Eagle"},
    {"sts", Role::SolderMask, Side::Bottom, "Eagle"},
    {"crc", Role::Paste, Side::Top, "Eagle"},
    {"crs", Role::Paste, Side::Bottom, "Eagle"},
    {"plc", Role::Legend, Side::Top, "Eagle"},
    {"pls", Role::Legend, Side::Bottom, "Eagle"},
    {"tsm", Role::SolderMask, Side::Top, "Eagle"},
    {"bsm", Role::SolderMask, Side::Bottom, "Eagle"},
    {"tsp", Role::Paste, Side::Top, "Eagle"},
    {"bsp", Role::Paste, Side::Bottom, "Eagle"},
    {"tsk", Role::Legend, Side::Top, "Eagle"},
    {"bsk", Role::Legend, Side::Bottom, "Eagle"},
    {"dim", Role::Profile, Side::None, "Eagle (dimension)"},
    {"mil", Role::Profile, Side::None, "Eagle (milling)"},
    {"gml", Role::Profile, Side::None, "Eagle (milling)"},
    {"xln", Role::Drill, Side::None, "Eagle"},
    {"exc", Role::Drill, Side::None, "Eagle"},
    {"drd", Role::Drill, Side::None, "Eagle", ExtKind::ExcellonOnly},
    // OrCAD.
    {"top", Role::Copper, Side::Top, "OrCAD"},
    {"bot", Role::Copper, Side::Bottom, "OrCAD"},
    {"smt", Role::SolderMask, Side::Top, "OrCAD"},
    {"smb", Role::SolderMask, Side::Bottom, "OrCAD"},
    {"spt", Role::Paste, Side::Top, "OrCAD"},
    {"spb", Role::Paste, Side::Bottom, "OrCAD"},
    {"sst", Role::Legend, Side::Top, "OrCAD"},
    {"ssb", Role::Legend, Side::Bottom, "OrCAD"},
    {"fab", Role::Profile, Side::None, "OrCAD (fabrication drawing, with the board's outline)"},
    {"drd", Role::Profile, Side::None, "OrCAD (drill drawing, with the board's outline)", ExtKind::GerberOnly},
    {"tap", Role::Drill, Side::None, "OrCAD"},
    {"npt", Role::NonPlatedDrill, Side::None, "OrCAD"},
    // Drill files of many programs.
    {"cnc", Role::Drill, Side::None, "drill"},
    {"ncd", Role::Drill, Side::None, "drill"},
    {"nc", Role::Drill, Side::None, "drill"},
    {"drill", Role::Drill, Side::None, "drill"},
};

// Extensions with a layer number: .G1 (Altium inner layer 1), .GP1 (its
// plane 1), .GM1 (mechanical 1), .LY2 (Eagle layer 2), .IN1 (OrCAD inner 1).
struct NumberedExtRow {
  std::string_view prefix;
  Role role;
  int copperOffset;  // added to the number for the copper layer's number
  const char* what;
};

constexpr NumberedExtRow kNumberedExtensions[] = {
    {"gp", Role::Copper, 1, "Altium/Protel internal plane"},
    {"gm", Role::Profile, 0, "Altium/Protel mechanical layer (taken as the board's outline)"},
    {"gd", Role::Other, 0, "Altium/Protel drill drawing"},
    {"gg", Role::Other, 0, "Altium/Protel drill guide"},
    {"g", Role::Copper, 1, "Altium/Protel inner layer"},
    {"ly", Role::Copper, 0, "Eagle layer"},
    {"in", Role::Copper, 1, "OrCAD inner layer"},
};

bool KindFits(ExtKind k, FileKind kind) {
  if (k == ExtKind::GerberOnly) return kind != FileKind::Excellon;
  if (k == ExtKind::ExcellonOnly) return kind == FileKind::Excellon;
  return true;
}

std::optional<LayerRole> FromExtension(std::string_view ext, std::string_view shown, FileKind kind) {
  for (const ExtRow& row : kExtensions)
    if (ext == row.ext && KindFits(row.kind, kind))
      return Make(row.role, row.side, CopperNumber(row.role, row.side),
                  "file name: " + std::string(row.program) + " extension ." + std::string(shown));
  for (const NumberedExtRow& row : kNumberedExtensions) {
    const int n = NumberAfter(ext, row.prefix);
    if (n <= 0) continue;
    const bool copper = row.role == Role::Copper;
    return Make(row.role, copper ? Side::Inner : Side::None, copper ? n + row.copperOffset : 0,
                "file name: " + std::string(row.what) + " " + std::to_string(n) + " (." + std::string(shown) + ")");
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Words: gEDA (board.topmask.gbr, board.plated-drill.cnc), Eagle's CAM jobs
// (copper_top.gbr, name.topsoldermask.ger, name.tcream.ger), DipTrace
// (TopSilk.gbr), and the like. A word is a side, a function, or a side run
// into a function (bottomsilk).

struct SideWord {
  std::string_view word;
  Side side;
};

constexpr SideWord kSideWords[] = {
    {"component", Side::Top}, {"bottom", Side::Bottom}, {"front", Side::Top},
    {"back", Side::Bottom},   {"top", Side::Top},       {"bot", Side::Bottom},
};

struct FunctionWord {
  std::string_view word;
  Role role;
};

constexpr FunctionWord kFunctionWords[] = {
    {"copper", Role::Copper},
    {"layer", Role::Copper},
    {"signal", Role::Copper},
    {"cu", Role::Copper},
    {"soldermask", Role::SolderMask},
    {"stopmask", Role::SolderMask},
    {"mask", Role::SolderMask},
    {"silkscreen", Role::Legend},
    {"silks", Role::Legend},
    {"silk", Role::Legend},
    {"legend", Role::Legend},
    {"overlay", Role::Legend},
    {"solderpaste", Role::Paste},
    {"paste", Role::Paste},
    {"cream", Role::Paste},
    {"boardoutline", Role::Profile},
    {"outline", Role::Profile},
    {"profile", Role::Profile},
    {"dimension", Role::Profile},
    {"contour", Role::Profile},
    {"milling", Role::Profile},
    {"edge", Role::Profile},
    {"drills", Role::Drill},
    {"drill", Role::Drill},
    {"holes", Role::Drill},
    // gEDA's fab layer is its drill drawing.
    {"fab", Role::Drill},
    {"assembly", Role::Other},
    {"assy", Role::Other},
};

struct Reading {
  Role role = Role::Unknown;
  Side side = Side::None;
  Side impliedSide = Side::None;  // from gEDA's "solder" side words
  int copperLayer = 0;
  bool plated = false, nonPlated = false;
};

std::optional<Role> FunctionOf(std::string_view w) {
  for (const FunctionWord& f : kFunctionWords)
    if (w == f.word) return f.role;
  return std::nullopt;
}

// Reads one lower-case word into r; false when it means nothing.
bool ReadWord(std::string_view w, Reading& r) {
  if (w.empty()) return false;
  if (w == "plated" || w == "pth") return r.plated = true;
  if (w == "unplated" || w == "nonplated" || w == "npth" || w == "non") return r.nonPlated = true;
  // gEDA's old names: the solder side is the bottom.
  if (w == "solder") {
    r.role = r.role == Role::Unknown ? Role::Copper : r.role;
    r.impliedSide = Side::Bottom;
    return true;
  }
  if (w == "soldermask" || w == "soldersilk") {
    r.role = w == "soldermask" ? Role::SolderMask : Role::Legend;
    r.impliedSide = Side::Bottom;
    return true;
  }
  // Inner layers with their number.
  for (std::string_view p : {"internalplane", "internal", "inner", "group", "in", "l"}) {
    const int n = NumberAfter(w, p);
    if (n > 0) {
      r.role = Role::Copper;
      r.side = p == "l" ? r.side : Side::Inner;
      r.copperLayer = p == "l" || p == "group" ? n : n + 1;
      return true;
    }
  }
  if (const auto f = FunctionOf(w)) {
    r.role = *f;
    return true;
  }
  for (const SideWord& s : kSideWords) {
    if (w.substr(0, s.word.size()) != s.word) continue;
    const std::string_view rest = w.substr(s.word.size());
    if (rest.empty()) {
      r.side = s.side;
      if (r.role == Role::Unknown) r.role = Role::Copper;
      return true;
    }
    if (const auto f = FunctionOf(rest)) {
      r.side = s.side;
      r.role = *f;
      return true;
    }
  }
  // Eagle's tcream and bcream.
  if (w == "tcream" || w == "bcream") {
    r.role = Role::Paste;
    r.side = w[0] == 't' ? Side::Top : Side::Bottom;
    return true;
  }
  return false;
}

std::optional<LayerRole> FromWords(std::string_view stem) {
  Reading r;
  std::string said;
  size_t start = 0;
  for (size_t i = 0; i <= stem.size(); ++i) {
    const bool end = i == stem.size() || stem[i] == '.' || stem[i] == '-' || stem[i] == '_' || stem[i] == ' ';
    if (!end) continue;
    const std::string_view word = stem.substr(start, i - start);
    if (ReadWord(word, r)) {
      if (!said.empty()) said += ", ";
      said += word;
    }
    start = i + 1;
  }
  if (r.plated || r.nonPlated) {
    if (r.role == Role::Unknown || r.role == Role::Drill)
      r.role = r.plated && !r.nonPlated   ? Role::PlatedDrill
               : r.nonPlated && !r.plated ? Role::NonPlatedDrill
                                          : Role::Drill;
  }
  if (r.role == Role::Unknown) return std::nullopt;
  const Side side = r.side != Side::None ? r.side : r.impliedSide;
  const int copper = r.copperLayer > 0 ? r.copperLayer : CopperNumber(r.role, side);
  return Make(r.role, side, copper, "file name: the words " + said);
}

}  // namespace

LayerRole RoleFromFileFunction(std::string_view value) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    fields.push_back(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (value.empty()) return {};
  const std::string reason = "file function " + std::string(value.substr(0, 80));
  for (const FunctionRow& row : kFunctions) {
    if (!EqualNoCase(fields[0], row.name)) continue;
    LayerRole r = Make(row.role, Side::None, 0, reason);
    if (row.role == Role::Copper) {
      // Copper,L<n>,Top|Inr|Bot
      if (fields.size() > 1 && fields[1].size() > 1 && Lower(fields[1][0]) == 'l') {
        int n = 0;
        bool digits = true;
        for (char c : fields[1].substr(1)) {
          if (!IsDigit(c) || n > 9999) digits = false;
          else n = n * 10 + (c - '0');
        }
        if (digits) r.copperLayer = n;
      }
      if (fields.size() > 2) r.side = SideOf(fields[2]);
    } else if (fields.size() > 1) {
      r.side = SideOf(fields[1]);
    }
    return r;
  }
  // Any other function (assembly and fabrication drawings, other masks,
  // V-cuts, ...): a layer, but none of the roles above.
  return Make(Role::Other, Side::None, 0, reason);
}

LayerRole RoleFromName(const std::string& path, FileKind kind) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  const std::string_view shownExt = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  const std::string lower = LowerCase(name);
  const std::string_view stem = std::string_view(lower).substr(0, dot == std::string_view::npos ? lower.size() : dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{}
                                                             : std::string_view(lower).substr(dot + 1);
  std::optional<LayerRole> role = FromKicad(stem, name.substr(0, stem.size()));
  if (!role) role = FromExtension(ext, shownExt, kind);
  if (!role || role->role == Role::Drill) {
    // Words may say more than the extension: board.plated-drill.cnc.
    if (auto words = FromWords(stem);
        words && (!role || words->role == Role::PlatedDrill || words->role == Role::NonPlatedDrill))
      role = words;
  }
  if (kind == FileKind::Excellon) {
    // Whatever the name, an Excellon file holds holes.
    if (!role) return Make(Role::Drill, Side::None, 0, "an Excellon file (its name says nothing more)");
    if (role->role != Role::PlatedDrill && role->role != Role::NonPlatedDrill && role->role != Role::Drill)
      return Make(Role::Drill, Side::None, 0, "an Excellon file, though its " + role->reason + " names another layer");
  }
  return role.value_or(LayerRole{});
}

}  // namespace svga1024::board
