#pragma once

#include "Environment.h"
#include "FieldSystem.h"
#include "SharedFieldSegment.h"

#include <cstdlib>
#include <string>

/**
    Gives a test or benchmark program a field of its own for its life, so that programs running
    at once never see each other's instances, and removes it at the end. A field the program
    was started in (ASTREL_FIELD already set) is kept as it is. Programs it starts inherit it.
*/
class ScopedOwnField
{
public:
    explicit ScopedOwnField (const std::string& prefix)
    {
        if (std::getenv ("ASTREL_FIELD") != nullptr)
            return;

        const auto value = prefix + "-" + std::to_string (FieldSystem::currentProcessID());
        Environment::set ("ASTREL_FIELD", value);
        ownName = SharedFieldSegment::fieldNameFor (value);
    }

    // The name it made, whatever the environment says by now: never the user's own field.
    ~ScopedOwnField()
    {
        if (ownName.isNotEmpty())
            SharedFieldSegment::removeField (ownName);
    }

private:
    juce::String ownName;
};
