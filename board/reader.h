// Reads one Gerber (RS-274X, with X2 and X3 attributes) or Excellon drill
// file, held in memory, into a board layer. No I/O: the caller hands the
// bytes, so the same reader runs in the command line and in the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/model.h"

namespace svga1024::board {

// What kind of file the bytes hold, told from their content alone.
enum class FileKind : uint8_t { Unknown, Gerber, Excellon };
FileKind SniffKind(std::string_view bytes);

enum class ReadErrorKind : uint8_t {
  NotBoard,   // neither Gerber nor Excellon
  Syntax,     // a bad number, word or command; an undefined aperture or macro
  Range,      // an object outside the driver's world
  Limit,      // a limit on the work was reached (its option is named)
  Truncated,  // the file ends without its end code, with strict reading
  Empty,      // nothing to draw
};

// Why a file gave no layer: "FILE:LINE: message" once the caller adds the
// file's name (line 0: the file as a whole).
struct ReadError {
  ReadErrorKind kind = ReadErrorKind::Syntax;
  uint32_t line = 0;
  std::string message;
};

struct ReadOptions {
  // Objects after step and repeat and macro expansion, counted before
  // anything is expanded.
  uint64_t maxObjects = 20'000'000;
  // Drop and count objects outside the driver's world instead of refusing
  // the file.
  bool crop = false;
  // A file that ends without its end code is an error instead of a layer
  // marked as possibly cut short.
  bool strict = false;
  // A file with nothing to draw is read as an empty layer that says so in
  // a warning, instead of as an error: one of several layers, such as a
  // drill file with no holes of its kind or a paste layer with no pads.
  bool emptyIsLayer = false;
  // The extent of the board's other layers (mils), when known: a drill file
  // whose number format nothing states is read in the format that puts its
  // holes on that board.
  Extent board;
};

struct ReadResult {
  bool ok = false;
  Layer layer;
  ReadError error;  // when !ok
};

// Reads the bytes of the file at `path` (used for the layer's name, for its
// role when the file has no file function, and nothing else).
ReadResult ReadLayer(std::string_view bytes, const std::string& path, const ReadOptions& options = {});

// The error as the command line prints it: "FILE:LINE: message".
std::string FormatError(const std::string& path, const ReadError& error);

}  // namespace svga1024::board
