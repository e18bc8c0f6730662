#pragma once

#include "PluginProcessor.h"

#include <memory>
#include <vector>

/**
    Astrel instances playing real audio, as the tracks of a busy mix: each one plays mid and side
    noise at a level and width of its own, from near mono to wide and decorrelated, so levels,
    side signal and chaos spread over their range. Their timers are stopped: whoever runs them
    ticks them. The audio of one 16 ms frame is rendered at a time, on the calling thread.
*/
class PlayingTracks
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;
    static constexpr int blocksPerFrame = 3; // 768 samples, 16 ms at 48 kHz

    PlayingTracks (int count, int seed)
    {
        juce::Random random (seed);

        for (int i = 0; i < count; ++i)
        {
            auto processor = std::make_unique<AstrelAudioProcessor>();
            processor->stopTimer();
            processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
            processor->setParameterPlainValue ("pan", random.nextFloat() * 2.0f - 1.0f);
            processor->setParameterPlainValue ("ratio", random.nextFloat());
            processor->setParameterPlainValue ("sideLowCutHz", i % 3 == 0 ? 120.0f : 0.0f);
            processor->setParameterPlainValue ("spotlight", i % 4 == 0 ? 40.0f : 0.0f);

            juce::AudioBuffer<float> source (2, blockSize * blocksPerFrame);
            const auto level = 0.02f + 0.5f * random.nextFloat();
            const auto width = random.nextFloat();

            for (int s = 0; s < source.getNumSamples(); ++s)
            {
                const auto mid = random.nextFloat() * 2.0f - 1.0f;
                const auto side = (random.nextFloat() * 2.0f - 1.0f) * width;
                source.setSample (0, s, level * (mid + side));
                source.setSample (1, s, level * (mid - side));
            }

            sources.push_back (std::move (source));
            processors.push_back (std::move (processor));
        }
    }

    /** One frame's audio through every instance. */
    void renderFrame()
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);

        for (size_t i = 0; i < processors.size(); ++i)
        {
            for (int b = 0; b < blocksPerFrame; ++b)
            {
                for (int channel = 0; channel < 2; ++channel)
                    block.copyFrom (channel, 0, sources[i], channel, b * blockSize, blockSize);

                processors[i]->processBlock (block, midi);
            }
        }
    }

    void tick (double nowMs)
    {
        for (auto& processor : processors)
            processor->runTick (nowMs);
    }

    std::vector<std::unique_ptr<AstrelAudioProcessor>> processors;

private:
    std::vector<juce::AudioBuffer<float>> sources;
};
