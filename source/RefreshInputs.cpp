/*
 * Decides whether an editor's last refresh still matches the registry, so that a refresh can be
 * skipped when nothing it shows has changed. Status records are compared field by field, with the
 * held status's name put through shownName first; frames are compared on their peaks, correlation,
 * levels and chaos. stillShownBy checks the slots version and field notice, then hands both
 * per-record comparisons to the registry's own table matchers.
 */
#include "RefreshInputs.h"

#include "FloatCompare.h"
#include "InstanceDisplayNames.h"

bool RefreshInputs::stillShows (const PluginStatus& a, const PluginStatus& b)
{
    using FloatCompare::exactlyEqual;
    // The held status's name is compared as it would be displayed, against the shown copy's
    // trackName, which already holds the displayed name.
    return a.pluginID == b.pluginID && InstanceDisplayNames::shownName (a) == b.trackName && exactlyEqual (a.pan, b.pan)
           && exactlyEqual (a.ratio, b.ratio) && exactlyEqual (a.sideLowCutHz, b.sideLowCutHz)
           && a.monoBass == b.monoBass && a.bypass == b.bypass && exactlyEqual (a.spotlightPercent, b.spotlightPercent)
           && exactlyEqual (a.gainTrimDb, b.gainTrimDb) && a.trackNameSource == b.trackNameSource
           && a.appliedCommandSequence == b.appliedCommandSequence && a.visible == b.visible && a.muted == b.muted
           && a.listenMono == b.listenMono && a.soloed == b.soloed && a.shownNumber == b.shownNumber;
}

bool RefreshInputs::stillShows (const MeteringFrame& a, const MeteringFrame& b)
{
    using FloatCompare::exactlyEqual;
    return exactlyEqual (a.peakLeft, b.peakLeft) && exactlyEqual (a.peakRight, b.peakRight)
           && exactlyEqual (a.correlation, b.correlation) && a.correlationValid == b.correlationValid
           && exactlyEqual (a.midRms, b.midRms) && exactlyEqual (a.sideRms, b.sideRms)
           && exactlyEqual (a.chaos, b.chaos);
}

bool RefreshInputs::stillShownBy (const SharedStatusManager& registry, double nowMs, double freshnessMs) const
{
    const auto sameStatus = [] (const PluginStatus& held, const PluginStatus& shown) {
        return stillShows (held, shown);
    };
    const auto sameFrame = [] (const MeteringFrame& held, const MeteringFrame& shown) {
        return stillShows (held, shown);
    };
    // The notice is copied once so that both of its fields come from the same read.
    const auto notice = registry.getFieldNotice();

    // The cheap checks come first, and && stops at the first difference, so the registry's tables
    // are only walked when the slots version and the notice still agree.
    return registry.getWholefieldSlotsVersion() == slotsVersion && notice.problem == fieldNotice.problem
           && notice.unshownInstances == fieldNotice.unshownInstances && registry.statusesMatch (statuses, sameStatus)
           && registry.freshMeteringMatches (frames, nowMs, freshnessMs, sameFrame);
}
