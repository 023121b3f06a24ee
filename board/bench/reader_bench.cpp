// Reading alone: the bytes of a layer, held in memory, to the board model,
// in MB/s; beside it, where libgerbv is installed (./setup --peers), the
// time libgerbv takes to parse the same file, in the same run. The files
// are gerbv's example layers.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/reader.h"

#ifdef SVGA_BENCH_GERBV
#include <gerbv.h>
#endif

namespace {

using namespace svga1024::board;

const std::string kExamples = "/usr/share/doc/gerbv/examples/";
const std::vector<std::string> kLayers = {"hellboard/hellboard.front.gbr", "hellboard/hellboard.back.gbr",
                                          "ekf2/l0.grb"};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_Read(benchmark::State& state, const std::string& name) {
  const std::string path = kExamples + name;
  const std::string bytes = Slurp(path);
  if (bytes.empty()) {
    state.SkipWithError((path + " is missing (run ./setup --peers)").c_str());
    return;
  }
  for (auto _ : state) {
    ReadResult r = ReadLayer(bytes, path);
    if (!r.ok) {
      state.SkipWithError(FormatError(path, r.error).c_str());
      return;
    }
    benchmark::DoNotOptimize(r.layer.blocks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

#ifdef SVGA_BENCH_GERBV
// libgerbv reads from the file (in the page cache after the first round).
void BM_Gerbv(benchmark::State& state, const std::string& name) {
  const std::string path = kExamples + name;
  const size_t size = Slurp(path).size();
  if (size == 0) {
    state.SkipWithError((path + " is missing (run ./setup --peers)").c_str());
    return;
  }
  for (auto _ : state) {
    gerbv_project_t* project = gerbv_create_project();
    gerbv_open_layer_from_filename(project, path.c_str());
    benchmark::DoNotOptimize(project->file);
    gerbv_destroy_project(project);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
#endif

const bool kRegistered = [] {
  for (const std::string& name : kLayers) {
    benchmark::RegisterBenchmark(("Read/" + name).c_str(), BM_Read, name)->Unit(benchmark::kMillisecond);
#ifdef SVGA_BENCH_GERBV
    benchmark::RegisterBenchmark(("Gerbv/" + name).c_str(), BM_Gerbv, name)->Unit(benchmark::kMillisecond);
#endif
  }
  return true;
}();

}  // namespace
