/*
 * Tests the value set that holds one instance's parameters and track name as optional fields. It
 * covers conversion from a status and from a slot record, overlaying one set on another, applying
 * a set to a status, emptiness, the three cleaning passes, tolerance-based equivalence and the
 * order in which engaged parameters are visited. Two helpers support the tests: someStatus builds
 * a status with every field set, and disengage clears the field that belongs to one parameter
 * index, so a case table can drop a field by its index. Each test builds its own values.
 */
#include "AstrelInstanceValues.h"
#include "SharedStatusManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using Param = AstrelParameters::Index;

    // Every parameter is set here, so a conversion that dropped or zeroed a field would fail the
    // comparisons that use this status.
    PluginStatus someStatus()
    {
        PluginStatus status;
        status.pluginID = "a";
        status.trackName = "Bass";
        status.pan = -0.25f;
        status.ratio = 0.5f;
        status.sideLowCutHz = 120.0f;
        status.monoBass = true;
        status.bypass = true;
        status.spotlightPercent = 40.0f;
        status.gainTrimDb = -3.0f;
        return status;
    }

    // Clears the optional field that belongs to one parameter index, so a case table can empty a
    // field from its index alone; spotlight maps to the spotlightPercent field, and an index with
    // no case leaves the values as they are.
    void disengage (AstrelInstanceValues& values, Param parameter)
    {
        switch (parameter)
        {
            case Param::pan:
                values.pan.reset();
                break;
            case Param::ratio:
                values.ratio.reset();
                break;
            case Param::sideLowCutHz:
                values.sideLowCutHz.reset();
                break;
            case Param::monoBass:
                values.monoBass.reset();
                break;
            case Param::spotlight:
                values.spotlightPercent.reset();
                break;
            case Param::gainTrimDb:
                values.gainTrimDb.reset();
                break;
            case Param::bypass:
                values.bypass.reset();
                break;
        }
    }
} // namespace

TEST (InstanceValues, ConvertFromStatusesAndSlotRecordsWithEveryValueTheyHold)
{
    const auto fromStatus = AstrelInstanceValues::of (someStatus());
    EXPECT_EQ (fromStatus.pan, -0.25f);
    EXPECT_EQ (fromStatus.ratio, 0.5f);
    EXPECT_EQ (fromStatus.sideLowCutHz, 120.0f);
    EXPECT_EQ (fromStatus.monoBass, true);
    EXPECT_EQ (fromStatus.bypass, true);
    EXPECT_EQ (fromStatus.spotlightPercent, 40.0f);
    EXPECT_EQ (fromStatus.gainTrimDb, -3.0f);
    EXPECT_EQ (fromStatus.trackName, juce::String ("Bass"));

    WholefieldInstanceState stored;
    // The status goes through a stored slot and back; the slot keeps no bypass, so the expected
    // set is the status conversion with bypass cleared, compared through isEquivalentTo.
    AstrelInstanceValues::of (someStatus()).applyTo (stored);
    const auto fromSlot = AstrelInstanceValues::of (stored);

    auto expected = fromStatus;
    expected.bypass.reset(); // a slot keeps no bypass
    EXPECT_TRUE (fromSlot.isEquivalentTo (expected));
    EXPECT_FALSE (fromSlot.bypass.has_value());
}

TEST (InstanceValues, OverlayAndApplyChangeOnlyTheEngagedFields)
{
    AstrelInstanceValues base;
    base.pan = 0.1f;
    base.gainTrimDb = 2.0f;

    AstrelInstanceValues change;
    change.gainTrimDb = -1.0f;
    change.bypass = false;
    change.trackName = juce::String ("Vox");

    // overlay copies only the fields that change has engaged: gainTrimDb becomes -1, bypass and
    // trackName become engaged, pan keeps 0.1, and ratio stays empty because change leaves it
    // unset.
    base.overlay (change);
    EXPECT_EQ (base.pan, 0.1f);
    EXPECT_EQ (base.gainTrimDb, -1.0f);
    EXPECT_EQ (base.bypass, false);
    EXPECT_EQ (base.trackName, juce::String ("Vox"));
    EXPECT_FALSE (base.ratio.has_value());

    auto status = someStatus();
    // applyTo writes only the engaged fields into the status, so ratio keeps someStatus's 0.5 and
    // monoBass stays true, while the engaged bypass of false replaces the status's true.
    base.applyTo (status);
    EXPECT_EQ (status.pan, 0.1f);
    EXPECT_EQ (status.ratio, 0.5f);
    EXPECT_EQ (status.gainTrimDb, -1.0f);
    EXPECT_FALSE (status.bypass);
    EXPECT_TRUE (status.monoBass);
    EXPECT_EQ (status.trackName, "Vox");
}

TEST (InstanceValues, EmptinessCountsTheTrackNameButNotAsAParameter)
{
    AstrelInstanceValues values;
    EXPECT_TRUE (values.isEmpty());

    // A track name alone makes the set non-empty while hasParameterValues stays false; the two
    // checks differ on exactly this name-only case.
    values.trackName = juce::String ("x");
    EXPECT_FALSE (values.isEmpty());
    EXPECT_FALSE (values.hasParameterValues());

    // Each parameter in the table, set alone through its index, must count both as content and as
    // a parameter value; the streamed table id names the parameter whose case fails.
    for (std::size_t i = 0; i < AstrelParameters::count; ++i)
    {
        AstrelInstanceValues one;
        one.set (AstrelParameters::indexAt (i), 1.0f);
        EXPECT_FALSE (one.isEmpty()) << AstrelParameters::table[i].id;
        EXPECT_TRUE (one.hasParameterValues()) << AstrelParameters::table[i].id;
    }
}

TEST (InstanceValues, SanitisingDropsNaNClampsTheRestAndAppliesTheTrackNameRule)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    AstrelInstanceValues values;
    values.pan = nan;
    values.ratio = 3.0f;
    values.sideLowCutHz = -infinity;
    values.spotlightPercent = infinity;
    values.gainTrimDb = -20.0f;
    values.monoBass = true;
    values.trackName = juce::String ("   ");

    // sanitised drops NaN, so pan becomes empty, and clamps everything else to its parameter's
    // range: ratio 3 becomes 1, -infinity Hz becomes 0, +infinity percent becomes 100 and -20 dB
    // becomes -12. A name of spaces only becomes Track.
    const auto sanitised = values.sanitised();
    EXPECT_FALSE (sanitised.pan.has_value());
    EXPECT_EQ (sanitised.ratio, 1.0f);
    EXPECT_EQ (sanitised.sideLowCutHz, 0.0f);
    EXPECT_EQ (sanitised.spotlightPercent, 100.0f);
    EXPECT_EQ (sanitised.gainTrimDb, -12.0f);
    EXPECT_EQ (sanitised.monoBass, true);
    EXPECT_EQ (sanitised.trackName, juce::String ("Track"));

    // clamped only clamps: the NaN stays engaged as NaN, and the blank name is kept as it is.
    const auto clamped = values.clamped();
    EXPECT_TRUE (clamped.pan && std::isnan (*clamped.pan));
    EXPECT_EQ (clamped.gainTrimDb, -12.0f);
    EXPECT_EQ (clamped.trackName, juce::String ("   "));

    // withFiniteNumbersOnly drops NaN and both infinities but leaves finite out-of-range values
    // such as ratio 3 and -20 dB unclamped.
    const auto finite = values.withFiniteNumbersOnly();
    EXPECT_FALSE (finite.pan || finite.sideLowCutHz || finite.spotlightPercent);
    EXPECT_EQ (finite.ratio, 3.0f);
    EXPECT_EQ (finite.gainTrimDb, -20.0f);
}

TEST (InstanceValues, EquivalenceHoldsWithinEachValuesToleranceOnly)
{
    struct Case
    {
        Param parameter;
        float within, beyond;
    };

    // Each row gives one distance from zero inside the parameter's tolerance and one beyond it, so
    // pan's tolerance lies between 0.0004 and less than 0.0007, the bass cut's between 0.04 and
    // 0.07 Hz, and the two switches must differ between 0 and 1.
    const std::vector<Case> cases = {
        { Param::pan, 0.0004f, 0.0007f },        { Param::ratio, 0.0004f, 0.0007f },
        { Param::sideLowCutHz, 0.04f, 0.07f },   { Param::spotlight, 0.004f, 0.007f },
        { Param::gainTrimDb, 0.0004f, 0.0007f }, { Param::monoBass, 0.0f, 1.0f },
        { Param::bypass, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (AstrelParameters::idOf (c.parameter));

        auto base = AstrelInstanceValues::of (someStatus());
        // The parameter is set to 0 first, so within and beyond are plain distances from one
        // shared reference.
        base.set (c.parameter, 0.0f);

        auto near = base, far = base, missing = base;
        near.set (c.parameter, c.within);
        far.set (c.parameter, c.beyond);

        // missing has the field not engaged at all; equivalence must fail in both directions, so
        // an engaged value never matches an empty one.
        disengage (missing, c.parameter);

        EXPECT_TRUE (base.isEquivalentTo (near));
        EXPECT_FALSE (base.isEquivalentTo (far));
        EXPECT_FALSE (base.isEquivalentTo (missing));
        EXPECT_FALSE (missing.isEquivalentTo (base));
    }

    // The track name is compared exactly: a copy with equal parameters and a different name is not
    // equivalent.
    auto renamed = AstrelInstanceValues::of (someStatus());
    renamed.trackName = juce::String ("Other");
    EXPECT_FALSE (AstrelInstanceValues::of (someStatus()).isEquivalentTo (renamed));
}

TEST (InstanceValues, ForEachParameterVisitsTheEngagedValuesInTheTablesOrder)
{
    AstrelInstanceValues values;
    values.bypass = true;
    values.gainTrimDb = 1.5f;
    values.pan = -0.5f;
    values.monoBass = false;
    values.trackName = juce::String ("ignored");

    std::vector<std::pair<Param, float>> seen;
    // Pairs are recorded in the order of the callbacks, which the expected list ties to the
    // parameter table rather than the order of assignment above; the switches arrive as 0 and 1,
    // and the track name is never visited.
    values.forEachParameter ([&seen] (Param parameter, float value) { seen.emplace_back (parameter, value); });

    const std::vector<std::pair<Param, float>> expected = {
        { Param::pan, -0.5f },
        { Param::monoBass, 0.0f },
        { Param::gainTrimDb, 1.5f },
        { Param::bypass, 1.0f },
    };
    EXPECT_EQ (seen, expected);
}
