#include "driver/entry_table.h"

#include "areas/oval.h"
#include "areas/thick_arc.h"
#include "areas/trace.h"
#include "bitmaps/bitmap.h"
#include "core/color.h"
#include "core/draw_state.h"
#include "core/driver.h"
#include "cursor/cursor.h"
#include "cursor/save_area.h"
#include "driver/display.h"
#include "driver/ignored_call.h"
#include "lines/bold_line.h"
#include "lines/line.h"
#include "lines/points.h"
#include "lines/rect.h"
#include "text/stroke_text.h"
#include "text/text_dir.h"
#include "text/text_draw.h"

namespace svga {

using enum ResultKind;
using enum StringForm;

// One row per entry, in index order. Arguments in host order: w word,
// p far pointer.
extern constexpr std::array<EntryInfo, kEntryCount> kEntryTable = {{
    Entry<&OpenDisplay>(0, "OpenDisplay", "pwp"),
    Entry<&CloseDisplay>(1, "CloseDisplay", ""),
    Entry<&AllocateTables>(2, "AllocateTables", "pwp"),
    Entry<&FreeTables>(3, "FreeTables", ""),
    Entry<&GetScratchBuffer>(4, "GetScratchBuffer", ""),
    Entry<&ShowIdentification>(5, "ShowIdentification", ""),
    Entry<&GetScreenSize>(6, "GetScreenSize", "pp"),
    Entry<&GetColor>(7, "GetColor", ""),
    Entry<&SetColor>(8, "SetColor", "w"),
    Entry<&GetScale>(9, "GetScale", ""),
    Entry<&SetScale>(10, "SetScale", "w"),
    Entry<&SetClipWindow>(11, "SetClipWindow", "wwww"),
    Entry<&SetOrigin>(12, "SetOrigin", "ww"),
    Entry<&SetCursor>(13, "SetCursor", "www"),
    Entry<&SetCursorStyle>(14, "SetCursorStyle", "ww"),
    Entry<&SaveState>(15, "SaveState", ""),
    Entry<&RestoreState>(16, "RestoreState", ""),
    Entry<&DrawThickArc>(17, "DrawThickArc", "wwwwwwww"),
    Entry<&IgnoredCall>(18, "IgnoredCall", "www"),
    Entry<&DrawBoldLine>(19, "DrawBoldLine", "wwww"),
    Entry<&DrawBoldLineRel>(20, "DrawBoldLineRel", "ww"),
    Entry<&DrawOval>(21, "DrawOval", "wwwww"),
    Entry<&DrawOvalRel>(22, "DrawOvalRel", "wwwww"),
    Entry<&DrawLineAlt>(23, "DrawLineAlt", "wwww"),
    Entry<&DrawLineAltRel>(24, "DrawLineAltRel", "ww"),
    Entry<&DrawGrid>(25, "DrawGrid", "w"),
    Entry<&DrawGridOffset>(26, "DrawGridOffset", "www"),
    Entry<&DrawPointList>(27, "DrawPointList", "wp"),
    Entry<&DrawLine>(28, "DrawLine", "wwww"),
    Entry<&DrawLineRel>(29, "DrawLineRel", "ww"),
    Entry<&MoveTo>(30, "MoveTo", "ww"),
    Entry<&MoveRel>(31, "MoveRel", "ww"),
    Entry<&DrawBitmap>(32, "DrawBitmap", "pwwwwwww"),
    Entry<&DrawTextZ>(33, "DrawTextZ", "wpww", kZeroTerminated),
    Entry<&DrawTextZRel>(34, "DrawTextZRel", "wpww", kZeroTerminated),
    Entry<&DrawTextDirZ>(35, "DrawTextDirZ", "wpwww", kZeroTerminated),
    Entry<&DrawTextDirZRel>(36, "DrawTextDirZRel", "wpwww", kZeroTerminated),
    Entry<HostTextAtEntry{&DrawText}>(37, "DrawText", "pww", kCounted),
    Entry<HostTextAtEntry{&DrawTextRel}>(38, "DrawTextRel", "pww", kCounted),
    Entry<HostTextSizedEntry{&DrawTextDir}>(39, "DrawTextDir", "pwww", kCounted),
    Entry<&DrawStrokeText>(40, "DrawStrokeText", "pwww", kCounted),
    Entry<&DrawTrace>(41, "DrawTrace", "wwwwww"),
    Entry<&DrawTraceRel>(42, "DrawTraceRel", "wwww"),
    Entry<&ClearRect>(43, "ClearRect", "wwww"),
    Entry<&FillRect>(44, "FillRect", "wwww"),
    Entry<&InvertRect>(45, "InvertRect", "wwww"),
    Entry<&SetHighlightMode>(46, "SetHighlightMode", ""),
    Entry<&SetNormalMode>(47, "SetNormalMode", ""),
    Entry<&SetXorMode>(48, "SetXorMode", ""),
    Entry<&SaveRect>(49, "SaveRect", "wwww"),
    Entry<&RestoreRect>(50, "RestoreRect", ""),
    Entry<&CaptureMonochrome>(51, "CaptureMonochrome", "wwp"),
}};

static_assert([] {
  for (size_t i = 0; i < kEntryTable.size(); ++i)
    if (kEntryTable[i].index != i) return false;
  return true;
}(), "entry rows must be in index order");

const EntryInfo* FindEntry(std::string_view name) {
  for (const EntryInfo& e : kEntryTable)
    if (e.name == name) return &e;
  return nullptr;
}

std::string_view ResultKindName(ResultKind kind) {
  switch (kind) {
    case kNone: return "none";
    case kWord: return "16-bit";
    case kByte: return "8-bit";
    case kFarPtr: return "far pointer";
  }
  return "none";
}

}  // namespace svga
