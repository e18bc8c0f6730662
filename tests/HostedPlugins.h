#pragma once

// Loading a built plug-in the way a host does, through JUCE's hosting classes.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

/** Finds the one Astrel plug-in that fileOrIdentifier names and makes an instance of it. */
inline std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormat& format,
                                                                  const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrIdentifier);

    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << fileOrIdentifier << ", found " << types.size();
        return {};
    }

    EXPECT_EQ (types[0]->name, "Astrel");
    EXPECT_FALSE (types[0]->isInstrument);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** Plays a stereo signal through a fresh instance: at its defaults the output is the input. */
inline void expectAudioPasses (juce::AudioPluginInstance& instance)
{
    instance.enableAllBuses();
    instance.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = 0.25f * std::sin (0.05f * static_cast<float> (block * 512 + i));
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, -value);
        }

        instance.processBlock (buffer, midi);
    }

    // At the default position (centre, depth 0, everything off) the output is the input.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto value = 0.25f * std::sin (0.05f * static_cast<float> (7 * 512 + i));
        ASSERT_NEAR (buffer.getSample (0, i), value, 1.0e-5f) << i;
        ASSERT_NEAR (buffer.getSample (1, i), -value, 1.0e-5f) << i;
    }

    instance.releaseResources();
}
