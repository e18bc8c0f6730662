#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The few places where the JUCE 7 and JUCE 8 APIs differ, kept together. */
namespace JuceCompat
{
    /** The host's track name, or an empty string when the host gave none. */
    inline juce::String trackNameOf (const juce::AudioProcessor::TrackProperties& properties)
    {
#if JUCE_MAJOR_VERSION >= 8
        return properties.name.value_or (juce::String());
#else
        return properties.name;
#endif
    }

    /** The framework's default sans-serif typeface at a height in pixels. */
    inline juce::Font defaultFont (float height, bool bold = false)
    {
        const auto style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, style));
#else
        return juce::Font (height, style);
#endif
    }

#if JUCE_PLUGINHOST_LV2
    /** What to hand JUCE's LV2 hosting (findAllTypesForFile) to find the plug-in of one
        bundle. JUCE 7 finds a plug-in only by its URI, among the bundles it has searched.
        JUCE 8 (8.0.12 checked) also finds one by its bundle's folder, and given a URI it also
        reads it as a file path, which asserts; so it gets the folder. */
    inline juce::String
    lv2PluginToFind (juce::LV2PluginFormat& format, const juce::File& bundle, const juce::String& uri)
    {
 #if JUCE_MAJOR_VERSION >= 8
        juce::ignoreUnused (format, uri);
        return bundle.getFullPathName();
 #else
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                      false,
                                      false);
        return uri;
 #endif
    }
#endif
} // namespace JuceCompat
