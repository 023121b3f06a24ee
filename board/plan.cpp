#include "board/plan.h"

#include <string>

namespace svga1024::board {

namespace {

// A string token: printable ASCII as it is, the rest as escapes.
void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  out += '"';
}

}  // namespace

std::string PlanToScript(const Plan& plan) {
  std::string out;
  out.reserve(plan.size() * 32);
  for (const Call& c : plan) {
    const OpInfo& info = InfoOf(c.op);
    out += info.name;
    if (c.op == Op::OpenDisplay) {
      out += " out " + std::to_string(static_cast<uint16_t>(c.w[0])) + " out\n";
      continue;
    }
    if (c.op == Op::DrawStrokeText) {
      out += ' ';
      AppendQuoted(out, c.text);
    }
    if (c.op == Op::DrawPointList) {
      out += ' ' + std::to_string(c.points.size()) + " words:";
      for (size_t i = 0; i < c.points.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(c.points[i].first) + ',' + std::to_string(c.points[i].second);
      }
      out += '\n';
      continue;
    }
    for (int i = 0; i < info.words; ++i) {
      out += ' ';
      out += std::to_string(c.w[static_cast<size_t>(i)]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace svga1024::board
