// Reads every Gerber and Excellon layer of tracespace's fixtures (installed
// by ./setup --peers) and checks that each reads without an error, and that
// a file's role found from its name agrees with the fixtures' table of
// CAD programs' file names. Exit 0 all read, 1 some failed, 77 no fixtures.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/reader.h"
#include "board/role.h"
#include "board/tools/peers_dir.h"

namespace fs = std::filesystem;
using namespace svga1024::board;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsLayerFile(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext != ".svg" && ext != ".json" && ext != ".md" && ext != ".js" && path.filename() != "LICENSE";
}

// The "name", "side" and "type" strings of each file entry in the table.
struct NameEntry {
  std::string name, side, type;
};

std::string Field(const std::string& text, size_t at, size_t end, const std::string& key) {
  const std::string k = "\"" + key + "\"";
  size_t p = text.find(k, at);
  if (p == std::string::npos || p > end) return {};
  p = text.find('"', text.find(':', p + k.size()) + 1);
  const size_t q = text.find('"', p + 1);
  if (p == std::string::npos || q == std::string::npos || q > end) return {};
  return text.substr(p + 1, q - p - 1);
}

std::vector<NameEntry> ReadNameTable(const fs::path& path) {
  const std::string text = Slurp(path);
  std::vector<NameEntry> entries;
  for (size_t at = text.find("{\"name\""); at != std::string::npos; at = text.find("{\"name\"", at + 1)) {
    const size_t end = text.find('}', at);
    entries.push_back({Field(text, at, end, "name"), Field(text, at, end, "side"), Field(text, at, end, "type")});
  }
  return entries;
}

// Whether our role agrees with the table's type and side.
bool Agrees(const LayerRole& r, const NameEntry& e) {
  auto side = [&] {
    if (e.side == "top") return r.side == Side::Top;
    if (e.side == "bottom") return r.side == Side::Bottom;
    if (e.side == "inner") return r.side == Side::Inner;
    return true;
  };
  if (e.type == "copper") return r.role == Role::Copper && side();
  if (e.type == "soldermask") return r.role == Role::SolderMask && side();
  if (e.type == "silkscreen") return r.role == Role::Legend && side();
  if (e.type == "solderpaste") return r.role == Role::Paste && side();
  if (e.type == "drill") return r.role == Role::Drill || r.role == Role::PlatedDrill || r.role == Role::NonPlatedDrill;
  if (e.type == "outline") return r.role == Role::Profile;
  return true;  // drawings and the like: any role
}

}  // namespace

int main() {
  const fs::path root = svga1024::board::tools::TracespaceFixturesDir();
  if (!fs::is_directory(root / "gerbers") || !fs::is_directory(root / "boards")) {
    std::printf("skipped: tracespace's fixtures are not in %s; run ./setup --peers\n", root.c_str());
    return 77;
  }
  std::vector<fs::path> files;
  for (const char* sub : {"gerbers", "boards"})
    for (const auto& entry : fs::recursive_directory_iterator(root / sub))
      if (entry.is_regular_file() && IsLayerFile(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int failed = 0;
  for (const fs::path& file : files) {
    const std::string bytes = Slurp(file);
    const ReadResult r = ReadLayer(bytes, file.string());
    const std::string shown = fs::relative(file, root).string();
    if (!r.ok) {
      ++failed;
      std::printf("FAIL %s\n", FormatError(shown, r.error).c_str());
      continue;
    }
    std::printf("ok   %s: %llu objects, %d warnings, role %s\n", shown.c_str(),
                static_cast<unsigned long long>(r.layer.ObjectCount()), r.layer.warnings,
                kRoleNames[static_cast<size_t>(r.layer.role.role)]);
  }
  int roleMisses = 0;
  const std::vector<NameEntry> names = ReadNameTable(root / "gerber-filenames.json");
  for (const NameEntry& e : names) {
    const FileKind kind = e.type == "drill" ? FileKind::Excellon : FileKind::Gerber;
    const LayerRole r = RoleFromName(e.name, kind);
    if (!Agrees(r, e)) {
      ++roleMisses;
      std::printf("ROLE %s: table says %s %s, the name gives %s (%s)\n", e.name.c_str(), e.side.c_str(), e.type.c_str(),
                  kRoleNames[static_cast<size_t>(r.role)], r.reason.c_str());
    }
  }
  std::printf("%zu layers, %d failed to read; %zu file names, %d roles disagree\n", files.size(), failed, names.size(),
              roleMisses);
  return failed == 0 && roleMisses == 0 ? 0 : 1;
}
