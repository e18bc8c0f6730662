/*
 * Implements the partial value set. Two tables pair each parameter index with a member pointer:
 * numberFields holds the five float fields with their undo tolerances, and toggleFields holds the
 * two bools. overlay, clamped, sanitised, withFiniteNumbersOnly, isEquivalentTo, get and set walk
 * these tables, so an entry added to a table reaches those loops. Conversion to and from
 * PluginStatus and WholefieldInstanceState goes through the two templates instead. They handle the
 * fields by name and leave bypass and the name's source to the PluginStatus overloads.
 */
#include "AstrelInstanceValues.h"

#include "SharedStatusManager.h"

#include <cmath>

namespace
{
    using Param = AstrelParameters::Index;

    struct NumberField
    {
        Param parameter;
        std::optional<float> AstrelInstanceValues::*field;
        float tolerance; // below which two values count as the same for the undo history
    };

    // Tolerances are in plain units; e.g. side low-cut values 0.04 Hz apart count as equal, but
    // values 0.06 Hz apart do not.
    constexpr NumberField numberFields[] = {
        { Param::pan, &AstrelInstanceValues::pan, 0.0005f },
        { Param::ratio, &AstrelInstanceValues::ratio, 0.0005f },
        { Param::sideLowCutHz, &AstrelInstanceValues::sideLowCutHz, 0.05f },
        { Param::spotlight, &AstrelInstanceValues::spotlightPercent, 0.005f },
        { Param::gainTrimDb, &AstrelInstanceValues::gainTrimDb, 0.0005f },
    };

    struct ToggleField
    {
        Param parameter;
        std::optional<bool> AstrelInstanceValues::*field;
    };

    constexpr ToggleField toggleFields[] = {
        { Param::monoBass, &AstrelInstanceValues::monoBass },
        { Param::bypass, &AstrelInstanceValues::bypass },
    };

    // Engages every shared field, the name included; bypass stays disengaged and trackNameSource
    // stays user.
    template <typename Record>
    AstrelInstanceValues valuesOf (const Record& record)
    {
        AstrelInstanceValues values;
        values.pan = record.pan;
        values.ratio = record.ratio;
        values.sideLowCutHz = record.sideLowCutHz;
        values.monoBass = record.monoBass;
        values.spotlightPercent = record.spotlightPercent;
        values.gainTrimDb = record.gainTrimDb;
        values.trackName = record.trackName;
        return values;
    }

    // value_or keeps the record's value for each disengaged field, so a partial set changes only
    // what it engages; the name is written only when engaged.
    template <typename Record>
    void applyAllButBypass (const AstrelInstanceValues& values, Record& record)
    {
        record.pan = values.pan.value_or (record.pan);
        record.ratio = values.ratio.value_or (record.ratio);
        record.sideLowCutHz = values.sideLowCutHz.value_or (record.sideLowCutHz);
        record.monoBass = values.monoBass.value_or (record.monoBass);
        record.spotlightPercent = values.spotlightPercent.value_or (record.spotlightPercent);
        record.gainTrimDb = values.gainTrimDb.value_or (record.gainTrimDb);

        if (values.trackName)
            record.trackName = *values.trackName;
    }
} // namespace

// Only this overload reads bypass and the name's source; a set taken from a slot keeps the source
// at user.
AstrelInstanceValues AstrelInstanceValues::of (const PluginStatus& status)
{
    auto values = valuesOf (status);
    values.bypass = status.bypass;
    values.trackNameSource = status.trackNameSource;
    return values;
}

AstrelInstanceValues AstrelInstanceValues::of (const WholefieldInstanceState& stored)
{
    return valuesOf (stored);
}

// The name's source travels with the name. It is taken only when the other set's name is engaged.
void AstrelInstanceValues::overlay (const AstrelInstanceValues& other)
{
    for (const auto& number : numberFields)
        if (other.*number.field)
            this->*number.field = other.*number.field;

    for (const auto& toggle : toggleFields)
        if (other.*toggle.field)
            this->*toggle.field = other.*toggle.field;

    if (other.trackName)
    {
        trackName = other.trackName;
        trackNameSource = other.trackNameSource;
    }
}

void AstrelInstanceValues::applyTo (PluginStatus& status) const
{
    // The source is written only alongside an engaged name.
    applyAllButBypass (*this, status);
    status.bypass = bypass.value_or (status.bypass);

    if (trackName)
        status.trackNameSource = trackNameSource;
}

void AstrelInstanceValues::applyTo (WholefieldInstanceState& stored) const
{
    applyAllButBypass (*this, stored);
}

AstrelInstanceValues AstrelInstanceValues::clamped() const
{
    auto result = *this;

    for (const auto& number : numberFields)
        if (auto& value = result.*number.field)
            value = AstrelParameters::clamp (number.parameter, *value);

    return result;
}

AstrelInstanceValues AstrelInstanceValues::sanitised() const
{
    auto result = *this;

    // NaNs are dropped before clamping; infinities stay and go on to the clamp.
    for (const auto& number : numberFields)
        if (auto& value = result.*number.field; value && std::isnan (*value))
            value.reset();

    result = result.clamped();

    if (result.trackName)
        result.trackName = AstrelParameters::sanitiseTrackName (*result.trackName);

    return result;
}

AstrelInstanceValues AstrelInstanceValues::withFiniteNumbersOnly() const
{
    auto result = *this;

    // Unlike sanitised, this drops infinities too and clamps nothing.
    for (const auto& number : numberFields)
        if (auto& value = result.*number.field; value && ! std::isfinite (*value))
            value.reset();

    return result;
}

bool AstrelInstanceValues::isEquivalentTo (const AstrelInstanceValues& other) const noexcept
{
    for (const auto& number : numberFields)
    {
        const auto& a = this->*number.field;
        const auto& b = other.*number.field;

        // Fields must be engaged alike, and engaged numbers must lie within the tolerance. Because
        // the test is written as "not within", a NaN on either side makes the sets differ.
        if (a.has_value() != b.has_value() || (a && ! (std::abs (*a - *b) <= number.tolerance)))
            return false;
    }

    for (const auto& toggle : toggleFields)
        if (this->*toggle.field != other.*toggle.field)
            return false;

    // trackNameSource is not compared, so a name that differs only in who gave it counts as no
    // change.
    return trackName == other.trackName;
}

// A number returns its optional as it is. A toggle gives 1 or 0 only when engaged, and an index in
// neither table gives nothing.
std::optional<float> AstrelInstanceValues::get (AstrelParameters::Index parameter) const noexcept
{
    for (const auto& number : numberFields)
        if (number.parameter == parameter)
            return this->*number.field;

    for (const auto& toggle : toggleFields)
        if (toggle.parameter == parameter && this->*toggle.field)
            return *(this->*toggle.field) ? 1.0f : 0.0f;

    return std::nullopt;
}

// Each index has one table entry, so at most one field is set and an unknown index changes
// nothing; for toggles 0.5 is on and 0.49 is off.
void AstrelInstanceValues::set (AstrelParameters::Index parameter, float plainValue) noexcept
{
    for (const auto& number : numberFields)
        if (number.parameter == parameter)
            this->*number.field = plainValue;

    for (const auto& toggle : toggleFields)
        if (toggle.parameter == parameter)
            this->*toggle.field = plainValue >= 0.5f;
}
