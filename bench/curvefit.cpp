// The curve fit of a sensor calibration: an order-5 polynomial through 1000 points.
#include "data/Sensor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// 1000 points with v from 0 to 2.4975 follow a degree-5 polynomial plus a 0.01 sine ripple; they
// are added once, so each iteration fits the same points again.
static void BM_FitOrder5Of1000Points(benchmark::State& state) {
    auto sensor = std::make_unique<tarvik::data::TQKSensor>();
    for (int i = 0; i < 1000; ++i) {
        const double v = i * 0.0025;
        sensor->AddPoint(i, v, 3 + 40 * v - 2 * v * v + 0.5 * std::pow(v, 5) + std::sin(i) * 0.01);
    }
    sensor->order = 5;
    sensor->CurveFitIterations = 300;
    for (auto _ : state) {
        bool ok = sensor->FitCurve();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sensor->coef.data());
    }
}
BENCHMARK(BM_FitOrder5Of1000Points);

BENCHMARK_MAIN();
