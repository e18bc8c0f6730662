#pragma once

#include "SharedStatusManager.h"

#include <set>
#include <vector>

/**
    The names the editors show for the instances.

    An instance that neither its host nor the user named is called "Track", and a host that
    gives plug-ins no track name (LV2 has no way to) leaves every instance so. The registry
    numbers such an instance when it first sees it unnamed: the lowest number that no other
    instance holds and whose name ("Track", "Track 2", "Track 3", ...) no named instance
    carries. The instance keeps its number for its life, whatever the others do, and is shown
    with it whenever it has no name. Instances with a name of their own are shown as they are.
    Only what is shown changes: the statuses in the registry, and so everything saved, keep
    "Track".
*/
namespace InstanceDisplayNames
{
    inline bool isUnnamed (const PluginStatus& status)
    {
        const auto name = status.trackName.trim();
        return status.trackNameSource == TrackNameSource::none && (name.isEmpty() || name == "Track");
    }

    /** "Track" for the first, then "Track 2", "Track 3", ... */
    inline juce::String numbered (int number)
    {
        // Every editor refresh names every unnamed instance; the common names are made once
        // rather than joined again each time.
        constexpr int keptNames = 1024;
        static const auto names = [] {
            std::vector<juce::String> made;

            for (int i = 0; i < keptNames; ++i)
                made.push_back (i <= 1 ? juce::String ("Track") : "Track " + juce::String (i));

            return made;
        }();

        if (number <= 1)
            return "Track";

        if (number >= keptNames)
            return "Track " + juce::String (number);

        return names[static_cast<size_t> (number)];
    }

    /** The lowest number that no instance of the table holds and whose name no named
        instance carries. */
    inline int firstFreeNumber (const SharedStatusManager::StatusMap& statuses)
    {
        std::set<int> held;
        std::set<juce::String> taken;

        for (const auto& [id, status] : statuses)
        {
            held.insert (status.shownNumber);

            if (! isUnnamed (status))
                taken.insert (status.trackName.trim());
        }

        int number = 1;

        while (held.count (number) > 0 || taken.count (numbered (number)) > 0)
            ++number;

        return number;
    }

    /** The ids of the table in the order their instances joined: those the registry's order
        lists first, each once, then any it does not list, in the order of their ids. */
    inline std::vector<juce::String> joiningOrder (const SharedStatusManager::StatusMap& statuses,
                                                   const std::vector<juce::String>& insertionOrder)
    {
        std::vector<juce::String> ids;
        std::set<juce::String> listed;

        for (const auto& id : insertionOrder)
            if (statuses.count (id) > 0 && listed.insert (id).second)
                ids.push_back (id);

        for (const auto& [id, status] : statuses)
            if (listed.count (id) == 0)
                ids.push_back (id);

        return ids;
    }

    /** The name an instance is shown with: its own, or the one its number gives it. */
    inline juce::String shownName (const PluginStatus& status)
    {
        return isUnnamed (status) ? numbered (status.shownNumber) : status.trackName;
    }

    /** Gives every unnamed instance of the table the name its number shows. */
    inline void apply (SharedStatusManager::StatusMap& statuses)
    {
        for (auto& [id, status] : statuses)
            if (isUnnamed (status))
                status.trackName = shownName (status);
    }
} // namespace InstanceDisplayNames
