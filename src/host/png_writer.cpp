#include "host/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <ostream>
#include <vector>

namespace svga::png {

namespace {

struct Sink {
  std::ostream* out;
  std::string message;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!*sink->out) png_error(png, "the output stream failed");
}

void Flush(png_structp png) { static_cast<Sink*>(png_get_io_ptr(png))->out->flush(); }

// libpng reports errors by jumping back to WriteIndexedPng's setjmp.
void OnError(png_structp png, png_const_charp message) {
  static_cast<Sink*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

svga1024::Status WriteIndexedPng(int width, int height, std::span<const uint8_t> pixels,
                                 const std::array<std::array<uint8_t, 3>, 16>& palette, std::ostream& out) {
  if (width <= 0 || height <= 0 || width % 2 != 0 || pixels.size() != size_t(width) * size_t(height))
    return svga1024::Error{"the pixels do not make a " + std::to_string(width) + " x " + std::to_string(height) +
                           " picture"};
  Sink sink{&out, {}};
  // Everything with a destructor is made before setjmp, so that a jump back
  // skips none.
  std::vector<png_byte> row(size_t(width) / 2);
  std::vector<png_color> colors(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) colors[i] = {palette[i][0], palette[i][1], palette[i][2]};

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  if (!png) return svga1024::Error{"cannot start the PNG writer"};
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return svga1024::Error{sink.message.empty() ? "cannot write the PNG" : sink.message};
  }
  png_set_write_fn(png, &sink, WriteBytes, Flush);
  // Deflate level 5 with the default strategy and no row filter: measured
  // on the example screens and boards, the files are at most 1.13 times
  // what level 6 gives (most within 1.1) in about 0.6 of its time; the
  // faster levels, run-length matching and the row filters all give files
  // over 1.2 times as large on some of them.
  png_set_compression_level(png, 5);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = pixels.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width / 2; ++x)
      row[size_t(x)] = static_cast<png_byte>(((p[2 * x] & 15) << 4) | (p[2 * x + 1] & 15));
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return {};
}

}  // namespace svga::png
