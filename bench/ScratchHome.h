#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Keeps the editor's settings file out of the home folder of whoever runs the benchmark. */
struct ScratchHome
{
    ScratchHome()
    {
        if (const auto* home = std::getenv ("HOME"))
            previous = home;

        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("astrel-bench-home", "");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::String previous;
    juce::File folder;
};
