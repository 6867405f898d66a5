// Loading and saving the saved state with a large size cache: 200,000 entries (and as
// many listed projects), the shape of a machine with very many checkouts. Both directions
// must take time linear in the file.
//
//   tidbin-saved-state-bench [--benchmark_* options]

#include "app/store/SavedState.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace tidbin;

namespace {

// `entries` cached sizes; as many listed projects when `withProjects`.
SavedState::Saved makeSaved(int entries, bool withProjects) {
    SavedState::Saved saved;
    saved.folders = {"/home/me/code"};
    saved.projects.reserve(size_t(entries));
    for (int i = 0; i < entries; ++i) {
        const std::string path = "/home/me/code/group" + std::to_string(i % 97) + "/project" +
                                 std::to_string(i) + "/node_modules";
        saved.sizes.store(int64_t(i) * 4096 + 123, path, 1700000000.5 + i, Date{790000000.25});
        if (withProjects)
            saved.projects.push_back(
                Project{path, "project" + std::to_string(i), Date{780000000.0 + i}, int64_t(i)});
    }
    return saved;
}

// The file in a private temporary folder, written once per benchmark.
struct SavedFile {
    std::string folder;
    std::string path;
    explicit SavedFile(const SavedState::Saved& saved) {
        const char* base = std::getenv("TMPDIR");
        folder = std::string(base && *base ? base : "/tmp") + "/tidbin-bench-XXXXXX";
        if (!::mkdtemp(folder.data())) std::abort();
        path = folder + "/projects.json";
        if (!SavedState::write(path, saved)) std::abort();
    }
    ~SavedFile() {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
};

void load(benchmark::State& state) {
    const SavedFile file(makeSaved(int(state.range(0)), state.range(1) != 0));
    for (auto _ : state) {
        std::optional<SavedState::Saved> saved = SavedState::read(file.path);
        if (!saved || saved->sizes.entries.size() != size_t(state.range(0))) std::abort();
        benchmark::DoNotOptimize(saved);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void save(benchmark::State& state) {
    const SavedState::Saved saved = makeSaved(int(state.range(0)), state.range(1) != 0);
    const SavedFile file(saved);
    for (auto _ : state)
        if (!SavedState::write(file.path, saved)) std::abort();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Arguments: cached sizes, and whether as many projects are listed too. 20,000 beside
// 200,000 shows the growth: ten times the entries, about ten times the time.
BENCHMARK(load)
    ->Args({200000, 0})
    ->Args({20000, 1})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(save)
    ->Args({200000, 0})
    ->Args({20000, 1})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
