#pragma once

#include "SharedFieldSegment.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

/**
    Gives a test or benchmark program a field of its own for its life, so that programs running
    at once never see each other's instances, and removes it at the end. A field the program
    was started in (ASTREL_FIELD already set) is kept as it is. Programs it starts inherit it.
*/
class ScopedOwnField
{
public:
    explicit ScopedOwnField (const std::string& prefix)
        : own (std::getenv ("ASTREL_FIELD") == nullptr)
    {
        if (own)
            setenv ("ASTREL_FIELD", (prefix + "-" + std::to_string (getpid())).c_str(), 1);
    }

    ~ScopedOwnField()
    {
        if (own)
            SharedFieldSegment::removeField (SharedFieldSegment::fieldNameFromEnvironment());
    }

private:
    const bool own;
};
