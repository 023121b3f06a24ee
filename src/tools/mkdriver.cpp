// Writes the driver file: the MZ executable whose load image the host loads.
#include <cstdio>
#include <fstream>

#include "driver/image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdriver FILE\n");
    return 2;
  }
  const std::vector<uint8_t> file = svga::BuildDriverFile();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();  // a write that fails only as the file is closed counts too
  if (!out) {
    std::fprintf(stderr, "mkdriver: cannot write '%s'\n", argv[1]);
    return 2;
  }
  return 0;
}
