#pragma once
// The benchmark programs' main: the Qt application object the measured code needs, then the benchmarks.
// Widgets draw off-screen unless a platform is asked for.

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

template <class TApp>
int RunBenchmarks(int argc, char** argv, bool offscreen = false) {
    if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
