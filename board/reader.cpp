#include "board/reader.h"

#include "board/builder.h"
#include "board/excellon.h"
#include "board/gerber.h"
#include "board/role.h"

namespace svga1024::board {

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileKind SniffKind(std::string_view bytes) {
  if (LooksLikeGerber(bytes)) return FileKind::Gerber;
  if (LooksLikeExcellon(bytes)) return FileKind::Excellon;
  return FileKind::Unknown;
}

ReadResult ReadLayer(std::string_view bytes, const std::string& path, const ReadOptions& options) {
  ReadResult result;
  Layer& layer = result.layer;
  layer.path = path;
  layer.name = BaseName(path);
  LayerBuilder builder(layer, options);
  builder.SetMemoryLimit(MemoryBudget(bytes.size()));
  const FileKind kind = SniffKind(bytes);
  switch (kind) {
    case FileKind::Gerber: ReadGerber(bytes, builder, layer); break;
    case FileKind::Excellon: ReadExcellon(bytes, builder, layer, options); break;
    case FileKind::Unknown: builder.Fail(ReadErrorKind::NotBoard, "not a Gerber or Excellon file"); break;
  }
  if (!builder.failed() && !layer.complete && options.strict)
    builder.Fail(ReadErrorKind::Truncated, "the file ends without its end code (--strict)");
  if (!builder.failed()) builder.Finish();
  if (builder.failed()) {
    result.error = builder.error();
    return result;
  }
  if (layer.role.role == Role::Unknown) layer.role = RoleFromName(layer.name, kind);
  result.ok = true;
  return result;
}

std::string FormatError(const std::string& path, const ReadError& error) {
  if (error.line == 0) return path + ": " + error.message;
  return path + ":" + std::to_string(error.line) + ": " + error.message;
}

}  // namespace svga1024::board
