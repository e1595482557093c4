#pragma once

// The goals of a benchmark program's cases, printed after its figures: each case's figure (the median of
// its repetitions, or its one run), its goal beside it, and a plain verdict; the last line says whether
// the program met all of them. A case without a goal of its own is printed as a reference.
//
//   TGoalReporter reporter;
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   const bool met = PrintGoals(reporter, "bench_x", {{"BM_A", "", 20, "ms", "a redraw"}});

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct TBenchGoal
{
    std::string Case;    // the case's name as the figures show it, e.g. "BM_DrawTransferSeries/log:1"
    std::string Counter; // a counter of the case; empty: its real time in the case's unit
    double Limit = 0;    // the figure must stay under this; 0: a reference without a goal
    std::string Unit;    // how the figure reads, e.g. "ms"
    std::string Text;    // what the figure is
    double Scale = 1;    // figure = value * Scale (a counter in seconds shown in µs: 1e6)
};

// Prints the figures as usual and keeps each case's figure and counters.
class TGoalReporter : public benchmark::ConsoleReporter
{
public:
    struct TFigure
    {
        double RealTime = 0;
        std::map<std::string, double> Counters;
    };
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (!median && !single)
                continue;
            TFigure f;
            f.RealTime = r.GetAdjustedRealTime();
            for (const auto &[name, counter] : r.counters)
                f.Counters[name] = counter.value;
            Figures[r.run_name.str()] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, TFigure> Figures;
};

// One line per goal; true when every goal with a limit was met by a case that ran.
inline bool PrintGoals(const TGoalReporter &reporter, const char *program,
                       const std::vector<TBenchGoal> &goals)
{
    bool met = true;
    int checked = 0;
    std::printf("\n%s goals:\n", program);
    for (const TBenchGoal &g : goals) {
        const auto it = reporter.Figures.find(g.Case);
        if (it == reporter.Figures.end()) {
            std::printf("  %s (%s): not run\n", g.Text.c_str(), g.Case.c_str());
            continue;
        }
        double value = it->second.RealTime;
        if (!g.Counter.empty()) {
            const auto c = it->second.Counters.find(g.Counter);
            if (c == it->second.Counters.end()) {
                std::printf("  %s (%s): no figure %s\n", g.Text.c_str(), g.Case.c_str(), g.Counter.c_str());
                met = false;
                continue;
            }
            value = c->second;
        }
        value *= g.Scale;
        if (g.Limit <= 0) {
            std::printf("  %s: %.4g %s (a reference, no goal of its own)\n", g.Text.c_str(), value,
                        g.Unit.c_str());
            continue;
        }
        ++checked;
        const bool ok = value < g.Limit;
        std::printf("  %s: %.4g %s, goal under %.5g %s%s\n", g.Text.c_str(), value, g.Unit.c_str(), g.Limit,
                    g.Unit.c_str(), ok ? "" : "  GOAL MISSED");
        met = met && ok;
    }
    if (checked == 0)
        std::printf("%s: no goal checked\n", program);
    else if (met)
        std::printf("%s: goal met\n", program);
    else
        std::printf("%s: GOAL MISSED\n", program);
    return met;
}
