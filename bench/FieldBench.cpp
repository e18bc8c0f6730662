// A field of N instances over P processes: this one and P - 1 AstrelFieldProcessHost
// processes, N / P instances each, all in this program's field. The peers run on their own
// message loops, with silent instances; here the instances play audio, as in
// mixProcessorTicks, and are ticked 16 ms apart, as their timers would be. Four processes is a
// host with a few plug-in processes; 256 processes of one instance each is a host that runs
// every plug-in in a process of its own.
//
// fieldProcessorTicks reports what this process's ticks cost per instance of its own, publishing
// them and taking in the other processes' instances, beside mixProcessorTicks' figure for one
// process holding all N. It then has three peers move one of their instances each, as their
// editors would, and reports how long the three moves take to reach this process's registry,
// from the moment the peers are told (their loops wake every 5 ms): an editor here draws them
// on its next refresh after that.

#include "AstrelUndoController.h"
#include "PipedProcess.h"
#include "PlayingTracks.h"
#include "ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace
{
    constexpr double frameMs = 16.0;
    constexpr int numMovers = 3;

    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** Moves a process off the core this one is pinned to, where the machine has others, as a
        host's other processes would run: what is measured is then this process's own work,
        not its turns with theirs on one core and the caches they leave it. */
    void moveToOtherCores (pid_t pid)
    {
        cpu_set_t mine;
        CPU_ZERO (&mine);

        if (sched_getaffinity (0, sizeof (mine), &mine) != 0)
            return;

        cpu_set_t others;
        CPU_ZERO (&others);
        const auto cores = static_cast<int> (std::min<long> (sysconf (_SC_NPROCESSORS_ONLN), CPU_SETSIZE));

        for (size_t core = 0; core < static_cast<size_t> (cores); ++core)
            if (! CPU_ISSET (core, &mine))
                CPU_SET (core, &others);

        if (CPU_COUNT (&others) > 0)
            sched_setaffinity (pid, sizeof (others), &others);
    }

    void measureProcessorTicks (benchmark::State& state, bool editorOpen)
    {
        const auto total = static_cast<int> (state.range (0));
        const auto processes = static_cast<int> (state.range (1));
        const auto perProcess = total / processes;
        const auto numPeers = processes - 1;

        PlayingTracks here (perProcess, total);
        auto& registry = here.processors.front()->getSharedStatusManager();

        // As an editor here would mark it while it is open (its drawing is not counted): every
        // registry then publishes its instances' metering on every exchange.
        if (editorOpen)
            registry.editorOpened();
        std::vector<std::unique_ptr<PipedProcess>> peers;

        for (int i = 0; i < numPeers; ++i)
        {
            peers.push_back (std::make_unique<PipedProcess> (ASTREL_FIELD_PROCESS_HOST,
                                                             std::vector { std::to_string (perProcess) }));
            moveToOtherCores (peers.back()->pid);
        }

        // The audio of each frame is rendered after its tick, and not counted.
        const auto tick = [&here] {
            const auto start = threadCpuNowMs();
            here.tick (now());
            const auto cpu = threadCpuNowMs() - start;
            here.renderFrame();
            return cpu;
        };

        const auto waitForFrame = [] (double frameStart) {
            if (const auto wait = frameStart + frameMs - now(); wait > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int> (wait * 1000.0)));
        };

        // Until every instance of the field is here.
        for (const auto deadline = now() + 120000.0; registry.getStatuses().size() < static_cast<size_t> (total);)
        {
            if (now() > deadline)
            {
                state.SkipWithError ("the peers' instances did not arrive");
                return;
            }

            const auto start = now();
            tick();
            waitForFrame (start);
        }

        std::vector<double> cpu;

        for (auto _ : state)
        {
            for (int frame = 0; frame < 240; ++frame)
            {
                const auto start = now();
                cpu.push_back (tick());
                waitForFrame (start);
            }
        }

        // Three peers move their first instances, as their editors would. An editor here takes in the
        // field on every refresh, so the move is drawn on the first refresh after it reached
        // the field: polled here every millisecond, with the instances ticking as before.
        std::vector<double> delays;

        for (int move = 0; move < 40; ++move)
        {
            const auto pan = move % 2 == 0 ? 0.5f : -0.5f;
            const auto sent = now();
            auto nextTick = sent;

            for (int mover = 0; mover < numMovers; ++mover)
                peers[static_cast<size_t> (mover)]->writeLine ("move 0 " + std::to_string (pan));

            for (;;)
            {
                if (now() >= nextTick)
                {
                    tick();
                    nextTick += frameMs;
                }

                registry.refreshFromField (now());
                const auto statuses = registry.getStatuses();
                const auto seen = std::count_if (statuses.begin(), statuses.end(), [&] (const auto& entry) {
                    return registry.isRemoteInstance (entry.first) && std::abs (entry.second.pan - pan) < 1.0e-4f;
                });

                if (seen >= numMovers || now() - sent > 2000.0)
                    break;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            delays.push_back (now() - sent);
        }

        const auto mean = std::accumulate (cpu.begin(), cpu.end(), 0.0) / static_cast<double> (cpu.size());
        std::sort (cpu.begin(), cpu.end());
        state.counters["cpu_mean_ms"] = mean;
        state.counters["cpu_p99_ms"] = cpu[static_cast<size_t> (0.99 * static_cast<double> (cpu.size()))];
        state.counters["per_instance_us"] = 1000.0 * mean / perProcess;
        state.counters["per_instance_median_us"] = 1000.0 * cpu[cpu.size() / 2] / perProcess;
        state.counters["instances_here"] = perProcess;
        state.counters["move_in_field_mean_ms"] =
            std::accumulate (delays.begin(), delays.end(), 0.0) / static_cast<double> (delays.size());
        state.counters["move_in_field_worst_ms"] = *std::max_element (delays.begin(), delays.end());

        if (editorOpen)
            registry.editorClosed();
    }

    void fieldProcessorTicks (benchmark::State& state)
    {
        measureProcessorTicks (state, false);
    }

    void fieldProcessorTicksWhileAnEditorIsOpen (benchmark::State& state)
    {
        measureProcessorTicks (state, true);
    }
} // namespace

BENCHMARK (fieldProcessorTicks)
    ->ArgNames ({ "instances", "processes" })
    ->Args ({ 64, 4 })
    ->Args ({ 256, 4 })
    ->Args ({ 256, 256 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK (fieldProcessorTicksWhileAnEditorIsOpen)
    ->ArgNames ({ "instances", "processes" })
    ->Args ({ 256, 4 })
    ->Args ({ 256, 256 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
