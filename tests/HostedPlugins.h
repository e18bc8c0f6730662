#pragma once

// Loading a built plug-in the way a host does, through JUCE's hosting classes.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <string>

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

//==============================================================================
// What the tests expect of a hosted Astrel, and reading its state chunks.

inline const char* const lv2Uri = "https://orlimund.audio/plugins/astrel";

struct ExpectedHostedParameter
{
    const char* name;
    juce::NormalisableRange<float> range;
    float defaultValue;
    float probeValue;
    const char* probeText;
};

inline const ExpectedHostedParameter expectedParameters[] = {
    { "Pan", { -1.0f, 1.0f, 0.001f }, 0.0f, -0.5f, "L 50%" },
    { "Depth", { 0.0f, 1.0f, 0.001f }, 0.0f, 0.75f, "75%" },
    { "Bass Protect", { 0.0f, 2000.0f, 0.1f, 0.5f }, 0.0f, 120.0f, "120 Hz" },
    { "Mono Bass", { 0.0f, 1.0f, 1.0f }, 0.0f, 1.0f, "On" },
    { "Spotlight", { 0.0f, 100.0f, 0.1f }, 0.0f, 40.0f, "40%" },
    { "Gain Trim", { -12.0f, 12.0f, 0.1f }, 0.0f, -3.5f, "-3.5 dB" },
    { "Bypass", { 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, "Off" },
};

inline juce::File vst3Bundle()
{
    // The binary sits in Astrel.vst3/Contents/<architecture>/.
    return juce::File (ASTREL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** Finds the quoted text that follows a key in a state chunk, looking inside the base64
    blobs that hosting wrappers put the plug-in's own chunk into. */
inline juce::String findValueAfter (const juce::MemoryBlock& block, const std::string& key, int depth = 0)
{
    const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());

    if (const auto position = bytes.find (key); position != std::string::npos)
    {
        const auto start = position + key.size();
        return juce::String (bytes.substr (start, bytes.find ('"', start) - start));
    }

    if (depth >= 3)
        return {};

    // JUCE writes base64 as "<size>.<characters>" with its own alphabet.
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (! isDigit (bytes[i]) || (i > 0 && isDigit (bytes[i - 1])))
            continue;

        auto dot = i;
        while (dot < bytes.size() && isDigit (bytes[dot]))
            ++dot;

        if (dot >= bytes.size() || bytes[dot] != '.')
            continue;

        auto end = dot + 1;
        while (end < bytes.size() && alphabet.find (bytes[end]) != std::string::npos)
            ++end;

        if (end - dot < 16)
            continue;

        juce::MemoryBlock decoded;

        if (decoded.fromBase64Encoding (juce::String (bytes.substr (i, end - i))))
            if (auto value = findValueAfter (decoded, key, depth + 1); value.isNotEmpty())
                return value;

        i = end;
    }

    return {};
}

inline juce::String findAttribute (const juce::MemoryBlock& block, const std::string& name)
{
    return findValueAfter (block, name + "=\"");
}

inline juce::String findSavedPluginID (const juce::MemoryBlock& block)
{
    return findAttribute (block, "savedPluginID");
}

inline juce::String savedPluginID (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return findSavedPluginID (state);
}
