// processBlock at 48 kHz in 512-sample blocks. "realtime" is seconds of audio processed per
// second of CPU time; "per_sample" is the time for one stereo sample.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Each rig owns one processor, already prepared with its settings, and a one-block stereo
    // source; every measured block starts from that same source.
    struct BenchmarkRig
    {
        explicit BenchmarkRig (std::initializer_list<std::pair<const char*, float>> settings)
        {
            for (const auto& [id, value] : settings)
                processor.setParameterPlainValue (id, value);

            // Settings are applied first, so the processor is prepared with them already in place.
            processor.prepareToPlay (sampleRate, blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                // The phase runs from 0 to just under 1 across a block, so each channel holds
                // whole cycles: 7 on the left (about 656 Hz at 48 kHz) and 11 on the right (about
                // 1031 Hz). Repeating the block therefore joins without a click.
                const auto phase = static_cast<float> (i) / static_cast<float> (blockSize);
                source.setSample (0, i, 0.4f * std::sin (6.2831853f * 7.0f * phase));
                source.setSample (1, i, 0.3f * std::sin (6.2831853f * 11.0f * phase));
            }
        }

        void processOneBlock()
        {
            // processBlock works in place, so without this fresh copy each block would process the
            // previous block's output.
            buffer.makeCopyOf (source, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        AstrelAudioProcessor processor;
        juce::AudioBuffer<float> source { 2, blockSize }, buffer { 2, blockSize };
        juce::MidiBuffer midi;
    };

    void reportRates (benchmark::State& state)
    {
        // Each iteration is one block. For example, 1000 iterations give 512000 samples, which is
        // about 10.7 s of audio. "realtime" divides that by the measured time, and "per_sample"
        // inverts the sample rate.
        const auto samples = static_cast<double> (state.iterations()) * blockSize;
        state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
        state.counters["per_sample"] =
            benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void processBlockDefaults (benchmark::State& state)
    {
        BenchmarkRig rig ({});

        for (auto _ : state)
            rig.processOneBlock();

        reportRates (state);
    }

    void processBlockFullChain (benchmark::State& state)
    {
        BenchmarkRig rig ({ { "sideLowCutHz", 120.0f },
                            { "monoBass", 1.0f },
                            { "spotlight", 50.0f },
                            { "ratio", 0.5f },
                            { "pan", 0.3f },
                            { "gainTrimDb", -3.0f } });

        for (auto _ : state)
            rig.processOneBlock();

        reportRates (state);
    }

    void processBlockDuringBassProtectCrossfade (benchmark::State& state)
    {
        BenchmarkRig rig ({ { "pan", 0.3f }, { "ratio", 0.5f } });
        int block = 0;

        // The 40 ms fade spans almost four blocks; turning Bass Protect on and off every
        // second block keeps the mix between its ends, so both paths run every block.
        for (auto _ : state)
        {
            // The toggle runs on even blocks and alternates. Block 0 turns Bass Protect on (120
            // Hz), block 2 sees block / 2 == 1 and turns it off, and block 4 turns it on again.
            if (block++ % 2 == 0)
                rig.processor.parameterChanged ("sideLowCutHz", (block / 2) % 2 == 0 ? 120.0f : 0.0f);

            rig.processOneBlock();
        }

        reportRates (state);
    }
} // namespace

BENCHMARK (processBlockDefaults);
BENCHMARK (processBlockFullChain);
BENCHMARK (processBlockDuringBassProtectCrossfade);
