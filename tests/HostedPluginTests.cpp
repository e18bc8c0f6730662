// Loads the built plug-in binaries the way a host does, through JUCE's hosting classes: their
// parameters, their audio and their saved state.

#include "HostedPlugins.h"
#include "JuceCompat.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    /** What a host is given to load: the bundle, or where JUCE 7's VST3 hosting on Windows
        wants it, the module inside it. */
    juce::String vst3ToLoad()
    {
#if JUCE_WINDOWS
        return ASTREL_VST3_BINARY;
#else
        return vst3Bundle().getFullPathName();
#endif
    }

    /** A VST3 host sees the seven parameters first, in order, with the plug-in's own ranges
        and texts; the wrapper adds its own bypass after them. */
    void expectTheSevenVst3Parameters (juce::AudioPluginInstance& instance)
    {
        const auto& parameters = instance.getParameters();
        ASSERT_GE (parameters.size(), 7);

        for (int i = 0; i < 7; ++i)
        {
            const auto& expected = expectedParameters[i];
            auto* parameter = parameters[i];
            SCOPED_TRACE (expected.name);
            EXPECT_EQ (parameter->getName (100), expected.name);
            EXPECT_TRUE (parameter->isAutomatable());
            EXPECT_NEAR (parameter->getDefaultValue(), expected.range.convertTo0to1 (expected.defaultValue), 1.0e-4f);

            const auto probe = expected.range.convertTo0to1 (expected.probeValue);
            EXPECT_EQ (parameter->getText (probe, 100), expected.probeText);
            EXPECT_NEAR (parameter->getValueForText (expected.probeText), probe, 1.0e-3f);
        }
    }

#if JUCE_PLUGINHOST_LV2
    /** An LV2 host knows plain ranges without skew and shows plain numbers for float
        parameters; JUCE's LV2 hosting lists them in its own order. */
    void expectTheSevenLv2Parameters (juce::AudioPluginInstance& instance)
    {
        const auto& parameters = instance.getParameters();

        for (const auto& expected : expectedParameters)
        {
            SCOPED_TRACE (expected.name);

            auto* parameter = [&]() -> juce::AudioProcessorParameter* {
                for (auto* candidate : parameters)
                    if (candidate->getName (100) == expected.name)
                        return candidate;

                return nullptr;
            }();

            ASSERT_NE (parameter, nullptr);

            const auto minimum = expected.range.start;
            const auto span = expected.range.end - expected.range.start;
            EXPECT_NEAR (parameter->getDefaultValue(), (expected.defaultValue - minimum) / span, 1.0e-4f);

            if (parameter->isBoolean())
                continue;

            EXPECT_NEAR (parameter->getText (0.25f, 100).getFloatValue(), minimum + 0.25f * span, 1.0e-3f * span);
        }
    }
#endif

    /** Two instances of one plug-in in this process: each loads, the first processes audio,
        and they hold different ids. */
    void expectTwoWorkingInstances (juce::AudioPluginFormat& format,
                                    const juce::String& fileOrIdentifier,
                                    void (*expectParameters) (juce::AudioPluginInstance&))
    {
        auto first = createInstance (format, fileOrIdentifier);
        auto second = createInstance (format, fileOrIdentifier);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);

        expectParameters (*first);
        expectAudioPasses (*first);

        const auto firstID = savedPluginID (*first);
        const auto secondID = savedPluginID (*second);
        EXPECT_EQ (firstID.length(), 32) << firstID;
        EXPECT_EQ (secondID.length(), 32) << secondID;
        EXPECT_NE (firstID, secondID);
    }
} // namespace

TEST (HostedVST3, LoadsTwoInstancesWithTheSevenParametersAndProcessesAudio)
{
    juce::VST3PluginFormat format;
    ASSERT_TRUE (vst3Bundle().isDirectory()) << vst3Bundle().getFullPathName();
    expectTwoWorkingInstances (format, vst3ToLoad(), expectTheSevenVst3Parameters);
}

#if JUCE_PLUGINHOST_LV2
TEST (HostedLV2, LoadsTwoInstancesWithTheSevenParametersAndProcessesAudio)
{
    juce::LV2PluginFormat format;
    const juce::File bundle (ASTREL_LV2_BUNDLE);
    ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").existsAsFile()) << bundle.getFullPathName();
    expectTwoWorkingInstances (format,
                               JuceCompat::lv2PluginToFind (format, bundle, lv2Uri),
                               expectTheSevenLv2Parameters);
}
#endif

TEST (HostedVST3, StateSavedFromOneInstanceRestoresIdentityNameAndParametersIntoAFreshOne)
{
    juce::VST3PluginFormat format;
    const auto bundle = vst3ToLoad();
    juce::MemoryBlock state;
    juce::String savedID;
    std::vector<float> savedValues;

    {
        auto original = createInstance (format, bundle);
        ASSERT_NE (original, nullptr);
        const auto& parameters = original->getParameters();
        const float values[] = { 0.2f, 0.6f, 0.35f, 1.0f, 0.4f, 0.7f, 0.0f };

        for (int i = 0; i < 7; ++i)
            parameters[i]->setValueNotifyingHost (values[i]);

        for (int i = 0; i < 7; ++i)
            savedValues.push_back (parameters[i]->getValue());

        original->getStateInformation (state);
        savedID = findSavedPluginID (state);
        ASSERT_EQ (savedID.length(), 32);
    }

    // With the first instance gone its id is free again, so the fresh one takes it back.
    auto restored = createInstance (format, bundle);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    juce::MemoryBlock again;
    restored->getStateInformation (again);
    EXPECT_EQ (findSavedPluginID (again), savedID);
    EXPECT_EQ (findAttribute (again, "savedTrackName"), "Track");

    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), savedValues[(size_t) i], 1.0e-4f) << i;
}
