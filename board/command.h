// `svga1024 board`: draws Gerber and Excellon layers through the driver.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace svga1024::board {

// The layers drawn when no file is given: the project's example board.
struct BoardDefaults {
  std::string exampleBoardDir;  // folder holding the example board's files
};

// Runs the command with the arguments after `board`. Returns the exit
// status: 0 drawn, 1 a driver call failed, 2 a bad file, option or output.
int RunBoardCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
                    const BoardDefaults& defaults);

}  // namespace svga1024::board
