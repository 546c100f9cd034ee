// The benchmark table's side of a Google Benchmark program. Run with `--table`, the program runs
// its benchmarks (median of five repetitions unless the command line says otherwise) and prints
// only rows "| what | measured | budget | met |" on standard output, which `./run bench` joins
// into one table; without it the program behaves like any benchmark program.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace corvdesk::bench {

struct Median {
    double cpu_seconds = 0;                  // per iteration
    std::map<std::string, double> counters;  // the benchmark's own counters
};
// By benchmark name as the library shows it ("BM_Name/512").
using Medians = std::map<std::string, Median>;

class MedianCollector : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(single || median)) continue;
            Median& m = medians[run.run_name.str()];
            m.cpu_seconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
        }
    }
    Medians medians;
};

inline std::string yes_no(bool met) {
    return met ? "yes" : "no";
}

// "12.3 ms", "45.6 µs": a time in the unit that reads best.
inline std::string time_text(double seconds) {
    if (seconds >= 1) return fmt::format("{:.2f} s", seconds);
    if (seconds >= 1e-3) return fmt::format("{:.1f} ms", seconds * 1e3);
    return fmt::format("{:.1f} µs", seconds * 1e6);
}

// A whole number with thousands separators: "449,547".
inline std::string grouped(double value) {
    const std::string digits = fmt::format("{:.0f}", value);
    const std::size_t sign = digits.starts_with('-') ? 1 : 0;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The `main` of a benchmark program that can print table rows.
inline int table_main(int argc, char** argv, const std::function<void(const Medians&)>& rows) {
    std::vector<char*> args;
    bool table = false;
    bool repetitions_given = false;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--table") {
            table = true;
            continue;
        }
        if (std::string_view(argv[i]).starts_with("--benchmark_repetitions")) {
            repetitions_given = true;
        }
        args.push_back(argv[i]);
    }
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates_only[] = "--benchmark_report_aggregates_only=true";
    if (table && !repetitions_given) {
        args.push_back(repetitions);
        args.push_back(aggregates_only);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (!table) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        MedianCollector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);
        rows(collector.medians);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace corvdesk::bench
