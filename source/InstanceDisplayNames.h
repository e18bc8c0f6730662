#pragma once

#include "SharedStatusManager.h"

#include <set>
#include <vector>

/**
    The names the editors show for the instances.

    An instance that neither its host nor the user named is called "Track", and a host that
    gives plug-ins no track name (LV2 has no way to) leaves every instance so. Such instances are
    shown, in the order they joined, as "Track", "Track 2", "Track 3", ..., each number skipped
    whose name another instance already carries. Instances with a name of their own are shown
    as they are. Only what is shown changes: the statuses in the registry, and so everything
    saved, keep "Track".
*/
namespace InstanceDisplayNames
{
    inline bool isUnnamed (const PluginStatus& status)
    {
        const auto name = status.trackName.trim();
        return ! status.trackNameGiven && (name.isEmpty() || name == "Track");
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

    /** Gives every unnamed instance of the table its name to show, in joining order. */
    inline void apply (SharedStatusManager::StatusMap& statuses, const std::vector<juce::String>& insertionOrder)
    {
        std::set<juce::String> taken;
        std::vector<PluginStatus*> unnamed;

        for (const auto& [id, status] : statuses)
            if (! isUnnamed (status))
                taken.insert (status.trackName.trim());

        for (const auto& id : joiningOrder (statuses, insertionOrder))
            if (auto& status = statuses.at (id); isUnnamed (status))
                unnamed.push_back (&status);

        const auto numbered = [] (int number) {
            return number == 1 ? juce::String ("Track") : "Track " + juce::String (number);
        };

        int number = 1;

        for (auto* status : unnamed)
        {
            auto name = numbered (number++);

            while (taken.count (name) > 0)
                name = numbered (number++);

            status->trackName = name;
        }
    }
} // namespace InstanceDisplayNames
