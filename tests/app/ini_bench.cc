// Loading ini files of growing size: the time per key must stay flat (a
// lookup must not scan the table). Files of N keys in sections of 50, in
// the writer's own layout, under a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/ini.h"
#include "platform/platform.h"

namespace {

std::map<int, std::string> g_files;  // keys -> file

// The file of s32Keys keys, written once per size.
const char* FileOf(int s32Keys) {
    auto it = g_files.find(s32Keys);
    if (it != g_files.end()) return it->second.c_str();
    unsetenv("RX_ROOT");
    PLAT_ReloadRoot();
    char azPath[] = "/tmp/rx_ini_bench_XXXXXX";
    int fd = mkstemp(azPath);
    if (fd < 0) abort();
    FILE* f = fdopen(fd, "w");
    for (int i = 0; i < s32Keys; ++i) {
        if (i % 50 == 0) fprintf(f, "[section%d]\n", i / 50);
        fprintf(f, "key%-26d = \"value%-10d\"\n", i, i);
    }
    fclose(f);
    return g_files.emplace(s32Keys, azPath).first->second.c_str();
}

void BM_IniLoad(benchmark::State& state) {
    const int s32Keys = (int)state.range(0);
    const char* pszPath = FileOf(s32Keys);
    for (auto _ : state) {
        INI_DICT_S* d = Ini_Load(pszPath);
        if (d == nullptr || d->s32Count != s32Keys + s32Keys / 50) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(d);
        Ini_FreeDict(d);
    }
    state.counters["keys"] = s32Keys;
}

BENCHMARK(BM_IniLoad)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& f : g_files) unlink(f.second.c_str());
    return 0;
}
