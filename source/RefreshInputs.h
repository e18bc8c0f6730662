#pragma once

#include "SharedStatusManager.h"

/**
    What one refresh of an editor showed from the registry: the statuses, with the names they
    are shown with, the metering frames still fresh, the slots' version and the field's notice.

    A status or frame the registry holds still shows as one shown when everything an editor
    shows from them is the same: the times an instance last published and the numbers and
    times of its metering frames are left out, since they change on every tick of a mix that
    is otherwise standing still.
*/
struct RefreshInputs
{
    SharedStatusManager::StatusMap statuses;
    SharedStatusManager::MeteringMap frames;
    std::uint64_t slotsVersion = 0;
    SharedStatusManager::FieldNotice fieldNotice;

    /** True when the registry's tables, at `nowMs`, show what these show. */
    bool stillShownBy (const SharedStatusManager& registry, double nowMs, double freshnessMs) const;

    static bool stillShows (const PluginStatus& held, const PluginStatus& shown);
    static bool stillShows (const MeteringFrame& held, const MeteringFrame& shown);
};
