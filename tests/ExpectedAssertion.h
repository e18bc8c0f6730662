#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <vector>

/**
    An assertion of the framework's that a test knows it makes, and does not count as a
    failure while this object lives: the test says why beside it. Any other assertion still
    fails the test that triggered it. Assertions may come from any thread.
*/
class ExpectedAssertion
{
public:
    /** The places as the framework's assertion messages name them, "file.cpp:line", one for
        each version of the framework the suite builds with. */
    explicit ExpectedAssertion (std::vector<std::string> places)
    {
        const std::lock_guard<std::mutex> lock (mutex());
        expected() = std::move (places);
    }

    ~ExpectedAssertion()
    {
        const std::lock_guard<std::mutex> lock (mutex());
        expected().clear();
    }

    static bool matches (const juce::String& message)
    {
        const std::lock_guard<std::mutex> lock (mutex());

        for (const auto& place : expected())
            if (message.endsWith (" " + juce::String (place)))
                return true;

        return false;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }

    static std::vector<std::string>& expected()
    {
        static std::vector<std::string> places;
        return places;
    }

    JUCE_DECLARE_NON_COPYABLE (ExpectedAssertion)
};
