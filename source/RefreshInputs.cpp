#include "RefreshInputs.h"

#include "FloatCompare.h"

#include <algorithm>

namespace
{
    template <typename Map>
    bool sameTables (const Map& a, const Map& b)
    {
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& x, const auto& y) {
                   return x.first == y.first && RefreshInputs::showTheSame (x.second, y.second);
               });
    }
} // namespace

bool RefreshInputs::showTheSame (const PluginStatus& a, const PluginStatus& b)
{
    using FloatCompare::exactlyEqual;
    return a.pluginID == b.pluginID && a.trackName == b.trackName && exactlyEqual (a.pan, b.pan)
           && exactlyEqual (a.ratio, b.ratio) && exactlyEqual (a.sideLowCutHz, b.sideLowCutHz)
           && a.monoBass == b.monoBass && a.bypass == b.bypass && exactlyEqual (a.spotlightPercent, b.spotlightPercent)
           && exactlyEqual (a.gainTrimDb, b.gainTrimDb) && a.trackNameSource == b.trackNameSource
           && a.appliedCommandSequence == b.appliedCommandSequence && a.visible == b.visible && a.muted == b.muted
           && a.listenMono == b.listenMono && a.soloed == b.soloed && a.shownNumber == b.shownNumber;
}

bool RefreshInputs::showTheSame (const MeteringFrame& a, const MeteringFrame& b)
{
    using FloatCompare::exactlyEqual;
    return exactlyEqual (a.peakLeft, b.peakLeft) && exactlyEqual (a.peakRight, b.peakRight)
           && exactlyEqual (a.correlation, b.correlation) && a.correlationValid == b.correlationValid
           && exactlyEqual (a.midRms, b.midRms) && exactlyEqual (a.sideRms, b.sideRms)
           && exactlyEqual (a.chaos, b.chaos);
}

bool RefreshInputs::showsTheSameAs (const RefreshInputs& other) const
{
    return slotsVersion == other.slotsVersion && fieldNotice.problem == other.fieldNotice.problem
           && fieldNotice.unshownInstances == other.fieldNotice.unshownInstances
           && sameTables (statuses, other.statuses) && sameTables (frames, other.frames);
}
