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

// The routine of a row, as the function the row's parameters name: a word
// argument its own type, every pointer argument a FarPtr. The cast picks the
// entry form of an overloaded routine.
#define SVGA_ROUTINE_Word(type, name) , type
#define SVGA_ROUTINE_Out(name) , FarPtr
#define SVGA_ROUTINE_Text(name) , FarPtr
#define SVGA_ROUTINE_Raw(name) , FarPtr
#define SVGA_ROUTINE_PointList(name) , FarPtr
#define SVGA_ENTRY(index, name, result, strings, typed, ...)                                                      \
  Entry<static_cast<binding::ResultType<result> (*)(Driver & SVGA_ENTRY_MAP(SVGA_ROUTINE, __VA_ARGS__))>(&name)>( \
      index, #name, SVGA_ENTRY_LETTERS(__VA_ARGS__), strings),

extern constexpr std::array<EntryInfo, kEntryCount> kEntryTable = {{
#include <svga1024/entries.inc>
}};

#undef SVGA_ENTRY
#undef SVGA_ROUTINE_Word
#undef SVGA_ROUTINE_Out
#undef SVGA_ROUTINE_Text
#undef SVGA_ROUTINE_Raw
#undef SVGA_ROUTINE_PointList

static_assert(
    [] {
      for (size_t i = 0; i < kEntryTable.size(); ++i)
        if (kEntryTable[i].index != i) return false;
      return true;
    }(),
    "entry rows must be in index order");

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
