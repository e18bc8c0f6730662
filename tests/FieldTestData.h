/*
 * Builds FieldInstance and AstrelCommand values whose fields all follow from a seed and index or a
 * sequence number, and renders either kind as one line of space-separated key=value text. Two
 * processes that call the makers with the same numbers get the same values. Comparing their
 * describe() lines then shows any field that changed on the way. Floats are printed with 9 decimal
 * places and doubles with 17, booleans and enums as integers, and empty optionals as "-".
 */
#pragma once

#include "SharedFieldSegment.h"

#include <string>

/**
    Instances and commands whose every field follows from a few numbers, so that the peer
    process and the tests make the same ones, and one-line descriptions of every field, so that
    what crossed a process boundary can be compared as text.
*/
namespace FieldTestData
{
    // Widening the seed to int64 before multiplying keeps large seeds from overflowing int.
    inline juce::String idFor (int seed, int index)
    {
        // Hex of seed * 4096 + index, left-padded with zeros to 32 characters. For example, seed 1
        // and index 5 give 4101, which is 0x1005, so the id is 28 zeros followed by "1005". Since
        // 4096 is 0x1000, indices below 4096 never give the same id for two different seeds.
        return juce::String::toHexString (static_cast<juce::int64> (seed) * 4096 + index).paddedLeft ('0', 32);
    }

    inline FieldInstance makeInstance (int seed, int index)
    {
        const auto i = static_cast<float> (index % 10); // keeps every value in its range
        FieldInstance instance;
        auto& status = instance.status;
        status.pluginID = idFor (seed, index);
        // The name mixes non-ASCII UTF-8 bytes with the seed and index, so text encoding is
        // exercised and every instance's name is distinct.
        status.trackName = juce::String (juce::CharPointer_UTF8 ("Spur \xc3\xbc \xe6\x97\xa5 \xf0\x9f\x8e\xb8 "))
                           + juce::String (seed) + "." + juce::String (index);
        // Cycles through the enumerator values 0, 1 and 2 as the index grows.
        status.trackNameSource = static_cast<TrackNameSource> (index % 3);
        // With i running from 0 to 9, pan runs from -0.9 up to 0.0; for example, i = 9 gives -0.9
        // + 0.9.
        status.pan = -0.9f + 0.1f * i;
        status.ratio = 0.25f + 0.01f * i;
        status.sideLowCutHz = 120.5f + i;
        status.monoBass = index % 2 == 1;
        // Adding the seed means two seeds give opposite bypass flags at the same index.
        status.bypass = (index + seed) % 2 == 1;
        status.spotlightPercent = 12.5f + i;
        status.gainTrimDb = -6.25f + 0.5f * i;
        // The fractional .25 checks that doubles keep their fraction, and seed plus index makes
        // the value differ per instance.
        status.lastUpdateMs = 1000.25 + seed + index;
        status.appliedCommandSequence = 77u + static_cast<std::uint64_t> (index);
        // These flags use different moduli, so their combinations vary across indices. For
        // example, index 1 is visible, not muted, listening mono and not soloed.
        status.visible = index % 3 != 0;
        status.muted = index % 2 == 0;
        status.listenMono = index % 4 == 1;
        status.soloed = index % 5 == 2;
        status.shownNumber = index + 1;

        auto& metering = instance.metering;
        metering.peakLeft = 0.5f + 0.01f * i;
        metering.peakRight = 0.25f + 0.02f * i;
        metering.correlation = -0.5f + 0.1f * i;
        metering.correlationValid = index % 2 == 0;
        metering.midRms = 0.125f + 0.001f * i;
        metering.sideRms = 0.0625f + 0.001f * i;
        metering.chaos = 1.5f + i;
        metering.sequence = 900u + static_cast<std::uint64_t> (index);
        metering.timestampMs = 2000.5 + index;
        return instance;
    }

    inline std::vector<FieldInstance> makeInstances (int seed, int count)
    {
        std::vector<FieldInstance> instances;

        // A count of zero or less returns an empty vector.
        for (int i = 0; i < count; ++i)
            instances.push_back (makeInstance (seed, i));

        return instances;
    }

    /** A command whose fields all follow from its sequence number; some leave values out. */
    inline AstrelCommand
    makeCommand (const juce::String& target, std::uint64_t sequence, AstrelCommandPhase phase, std::uint64_t gesture)
    {
        // Taking the sequence modulo 1000 keeps n small enough for int. For example, sequence 1234
        // gives n = 234: origin 0, ramped delivery (n is even), undo policy none ((234 / 2) % 2 is
        // 1), mask 106, ramp 340.5 and pan -0.66.
        const auto n = static_cast<int> (sequence % 1000);
        AstrelCommand command;
        command.sequence = sequence;
        command.gestureId = gesture;
        command.targetPluginID = target;
        command.origin = static_cast<AstrelCommandOrigin> (n % 6);
        command.phase = phase;
        command.delivery = n % 2 == 0 ? AstrelCommandDelivery::ramped : AstrelCommandDelivery::immediate;
        command.undoPolicy = (n / 2) % 2 == 0 ? AstrelUndoPolicy::record : AstrelUndoPolicy::none;
        command.paramMask = static_cast<std::uint32_t> (n % 128);
        command.rampMs = 10.0 * (n % 100) + 0.5;

        auto& values = command.values;
        values.pan = -1.0f + static_cast<float> (n % 200) / 100.0f;

        // When n is a multiple of 3, pan is the only value that gets set. The other optionals stay
        // empty, and trackNameSource keeps whatever default the type has.
        if (n % 3 != 0)
        {
            values.ratio = static_cast<float> (n % 100) / 100.0f;
            values.sideLowCutHz = static_cast<float> (n % 2000) + 0.5f;
            values.monoBass = n % 2 == 0;
            values.bypass = n % 4 == 1;
            values.spotlightPercent = static_cast<float> (n % 100) + 0.25f;
            values.gainTrimDb = -12.0f + static_cast<float> (n % 24);
            values.trackName = juce::String (juce::CharPointer_UTF8 ("Befehl \xc3\xa9 ")) + juce::String (n);
            values.trackNameSource = n % 2 == 0 ? TrackNameSource::host : TrackNameSource::user;
        }

        // Even n sets visible and soloed, while odd n sets muted and listenMono. The other pair
        // stays empty, so both present and absent flags get described. For example, n = 234 sets
        // visible and soloed, both false.
        if (n % 2 == 0)
        {
            command.visible = n % 4 == 0;
            command.soloed = n % 8 == 0;
        }
        else
        {
            command.muted = n % 3 == 0;
            command.listenMono = n % 5 == 0;
        }

        return command;
    }

    template <typename T>
    juce::String optionalText (const std::optional<T>& value)
    {
        // An empty optional prints "-", which keeps it distinct from false, zero and an empty
        // string.
        if (! value)
            return "-";

        // Booleans print as words and strings in quotes, so an empty name shows as "" rather than
        // "-"; other types print with 9 decimal places.
        if constexpr (std::is_same_v<T, bool>)
            return *value ? "true" : "false";
        else if constexpr (std::is_same_v<T, juce::String>)
            return "\"" + *value + "\"";
        else
            return juce::String (*value, 9);
    }

    // Lists every status and metering field in a fixed order, so two equal instances always give
    // identical text.
    inline juce::String describe (const FieldInstance& instance)
    {
        const auto& s = instance.status;
        const auto& m = instance.metering;
        juce::StringArray fields;
        fields.add ("id=" + s.pluginID);
        fields.add ("name=\"" + s.trackName + "\"");
        fields.add ("source=" + juce::String (static_cast<int> (s.trackNameSource)));
        fields.add ("pan=" + juce::String (s.pan, 9));
        fields.add ("ratio=" + juce::String (s.ratio, 9));
        fields.add ("cut=" + juce::String (s.sideLowCutHz, 9));
        fields.add ("monoBass=" + juce::String (static_cast<int> (s.monoBass)));
        fields.add ("bypass=" + juce::String (static_cast<int> (s.bypass)));
        fields.add ("spotlight=" + juce::String (s.spotlightPercent, 9));
        fields.add ("trim=" + juce::String (s.gainTrimDb, 9));
        fields.add ("updated=" + juce::String (s.lastUpdateMs, 17));
        fields.add ("applied=" + juce::String (s.appliedCommandSequence));
        fields.add ("visible=" + juce::String (static_cast<int> (s.visible)));
        fields.add ("muted=" + juce::String (static_cast<int> (s.muted)));
        fields.add ("listenMono=" + juce::String (static_cast<int> (s.listenMono)));
        fields.add ("soloed=" + juce::String (static_cast<int> (s.soloed)));
        fields.add ("number=" + juce::String (s.shownNumber));
        fields.add ("peaks=" + juce::String (m.peakLeft, 9) + "," + juce::String (m.peakRight, 9));
        fields.add ("correlation=" + juce::String (m.correlation, 9) + ","
                    + juce::String (static_cast<int> (m.correlationValid)));
        fields.add ("rms=" + juce::String (m.midRms, 9) + "," + juce::String (m.sideRms, 9));
        fields.add ("chaos=" + juce::String (m.chaos, 9));
        // The metering sequence and its timestamp share one field, joined by "@".
        fields.add ("metered=" + juce::String (m.sequence) + "@" + juce::String (m.timestampMs, 17));
        return fields.joinIntoString (" ");
    }

    // trackNameSource is not optional, so it prints as an integer even when the other name values
    // are absent.
    inline juce::String describe (const AstrelCommand& c)
    {
        const auto& v = c.values;
        juce::StringArray fields;
        fields.add ("seq=" + juce::String (c.sequence));
        fields.add ("gesture=" + juce::String (c.gestureId));
        fields.add ("target=" + c.targetPluginID);
        fields.add ("origin=" + juce::String (static_cast<int> (c.origin)));
        fields.add ("phase=" + juce::String (static_cast<int> (c.phase)));
        fields.add ("delivery=" + juce::String (static_cast<int> (c.delivery)));
        fields.add ("undo=" + juce::String (static_cast<int> (c.undoPolicy)));
        fields.add ("mask=" + juce::String (c.paramMask));
        fields.add ("pan=" + optionalText (v.pan));
        fields.add ("ratio=" + optionalText (v.ratio));
        fields.add ("cut=" + optionalText (v.sideLowCutHz));
        fields.add ("monoBass=" + optionalText (v.monoBass));
        fields.add ("bypass=" + optionalText (v.bypass));
        fields.add ("spotlight=" + optionalText (v.spotlightPercent));
        fields.add ("trim=" + optionalText (v.gainTrimDb));
        fields.add ("name=" + optionalText (v.trackName));
        fields.add ("source=" + juce::String (static_cast<int> (v.trackNameSource)));
        fields.add ("visible=" + optionalText (c.visible));
        fields.add ("muted=" + optionalText (c.muted));
        fields.add ("soloed=" + optionalText (c.soloed));
        fields.add ("listenMono=" + optionalText (c.listenMono));
        // The ramp time is a double, so it gets 17 decimal places, like the instance's timestamps.
        fields.add ("ramp=" + juce::String (c.rampMs, 17));
        return fields.joinIntoString (" ");
    }

    inline std::string toStd (const juce::String& text)
    {
        return text.toStdString();
    }
} // namespace FieldTestData
