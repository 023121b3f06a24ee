# Turns the driver file into a C++ source that carries its bytes:
#   cmake -DINPUT=svga1024.drv -DOUTPUT=driver_image.cpp -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "the driver file '${INPUT}' is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Written by web/embed.cmake from the driver file; do not edit.
#include \"driver_image.h\"

namespace svga::web {
namespace {
constexpr uint8_t kImage[] = {
  ${bytes}
};
}  // namespace

std::span<const uint8_t> DriverImage() { return kImage; }

}  // namespace svga::web
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
