#pragma once

#include "AstrelParameters.h"

#include <juce_core/juce_core.h>

#include <optional>

struct PluginStatus;
struct WholefieldInstanceState;

/** Who gave an instance its track name: nobody (it is the default), its host, or the user. */
enum class TrackNameSource
{
    none,
    host,
    user
};

/**
    Some or all of an instance's seven parameter values and its track name. An engaged field
    means "set this", a disengaged one "leave it". Toggles are bools here; as plain parameter
    values they read 0 or 1.
*/
struct AstrelInstanceValues
{
    std::optional<float> pan;
    std::optional<float> ratio;
    std::optional<float> sideLowCutHz;
    std::optional<bool> monoBass;
    std::optional<bool> bypass;
    std::optional<float> spotlightPercent;
    std::optional<float> gainTrimDb;
    std::optional<juce::String> trackName;

    /** Who gave the engaged track name. A name that is not the user's gives the instance back
        to its host's name: an undo that takes back a rename sends one. */
    TrackNameSource trackNameSource = TrackNameSource::user;

    /** Every value the status holds, the track name included. */
    static AstrelInstanceValues of (const PluginStatus& status);

    /** Every value a slot keeps: all but bypass, the track name included. */
    static AstrelInstanceValues of (const WholefieldInstanceState& stored);

    /** Nothing engaged. */
    bool isEmpty() const noexcept { return ! hasParameterValues() && ! trackName; }

    /** Any of the seven parameter values engaged (the track name is not a parameter). */
    bool hasParameterValues() const noexcept
    {
        return pan || ratio || sideLowCutHz || monoBass || bypass || spotlightPercent || gainTrimDb;
    }

    /** Takes every engaged field of the other set; the others stay as they are. */
    void overlay (const AstrelInstanceValues& other);

    /** Writes the engaged fields into a status or a slot record; a slot keeps no bypass. */
    void applyTo (PluginStatus& status) const;
    void applyTo (WholefieldInstanceState& stored) const;

    /** The numbers inside their parameters' ranges; a NaN stays a NaN. */
    AstrelInstanceValues clamped() const;

    /** What an instance may be sent: a NaN carries no value and is dropped, other numbers are
        clamped into range and the track name follows the track-name rule. */
    AstrelInstanceValues sanitised() const;

    /** Without the numbers that are not finite. */
    AstrelInstanceValues withFiniteNumbersOnly() const;

    /** The same fields engaged, with values within the tolerances below which an edit counts
        as no change. */
    bool isEquivalentTo (const AstrelInstanceValues& other) const noexcept;

    /** One value as the parameter's plain value, if it is engaged. */
    std::optional<float> get (AstrelParameters::Index parameter) const noexcept;

    /** Engages one value from a plain parameter value; a toggle is on from 0.5. */
    void set (AstrelParameters::Index parameter, float plainValue) noexcept;

    /** Calls fn (index, plainValue) for each engaged parameter value, in the table's order. */
    template <typename Function>
    void forEachParameter (Function&& fn) const
    {
        for (std::size_t i = 0; i < AstrelParameters::count; ++i)
            if (const auto value = get (AstrelParameters::indexAt (i)))
                fn (AstrelParameters::indexAt (i), *value);
    }
};
