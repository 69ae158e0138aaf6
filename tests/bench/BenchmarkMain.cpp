// The main() of the benchmarks without windows: off the machine's network before any runs.
#include <benchmark/benchmark.h>

#include "support/NetLab.h"

int main(int argc, char** argv) {
    orvanel::test::EnterEmptyNamespace();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
