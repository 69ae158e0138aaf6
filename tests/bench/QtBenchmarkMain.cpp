// The main() of the benchmarks that drive real windows: off the machine's network, on the
// offscreen platform unless another is asked for, with a Qt application around the runs.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

#include "support/NetLab.h"

int main(int argc, char** argv) {
    orvanel::test::EnterEmptyNamespace();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
