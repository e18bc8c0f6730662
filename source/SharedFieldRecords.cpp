/*
 * Turns field instances and commands into fixed-size byte images that other processes can read,
 * and turns such images back into values only after every byte has been checked. The pack
 * functions copy each value with memcpy to its offset from InstanceBytes or CommandBytes in a
 * zeroed array, and the unpack functions read the same offsets. An unpack returns nullopt on a
 * non-hex ID, malformed or oversized UTF-8, an unknown enum or toggle byte, or a number out of its
 * range. The metering values sit in one block at the image's start, ending at liveEnd, so they can
 * be compared and refreshed without a full unpack. The commandNumbers and commandToggles tables
 * drive both packCommand and unpackCommand, which keeps the two in step.
 */
#include "SharedFieldRecords.h"
#include "TextChecks.h"

#include <cmath>
#include <string>

namespace SharedFieldRecords
{
    namespace
    {
        using Param = AstrelParameters::Index;

        // Copies through memcpy, so the offset need not be aligned for T. There is no bounds
        // check: offset plus sizeof (T) must fit in the array, which the layout offsets are relied
        // on to ensure.
        template <typename T, std::size_t bytes>
        void put (std::array<std::uint8_t, bytes>& image, std::size_t offset, T value) noexcept
        {
            static_assert (std::is_trivially_copyable_v<T>);
            std::memcpy (image.data() + offset, &value, sizeof (T));
        }

        // Reads in the host's byte order, the same order put writes in, so an image only
        // round-trips between a writer and reader that share that order.
        template <typename T, std::size_t bytes>
        T get (const std::array<std::uint8_t, bytes>& image, std::size_t offset) noexcept
        {
            T value;
            std::memcpy (&value, image.data() + offset, sizeof (T));
            return value;
        }

        /** The number of characters, or -1 when the bytes are not well-formed. */
        int countCharacters (const std::uint8_t* bytes, std::size_t length) noexcept
        {
            // Each pass decodes one code point and counts it once. For example, "é" is a two-byte
            // sequence, giving a step of 2 and a count of 1. An empty range gives 0.
            int characters = 0;

            for (std::size_t position = 0; position < length; ++characters)
            {
                std::uint32_t code = 0;
                const auto step = TextChecks::decodeUtf8 (bytes + position, length - position, code);

                // A step of 0 is taken as malformed input, which also ends the loop, so it can
                // never spin without advancing.
                if (step == 0)
                    return -1;

                position += step;
            }

            return characters;
        }

        // Reads exactly idLength bytes and needs no terminator. Only digits and lowercase a to f
        // pass, so an ID in upper case is rejected.
        bool isHexID (const std::uint8_t* bytes) noexcept
        {
            for (int i = 0; i < idLength; ++i)
                if (! ((bytes[i] >= '0' && bytes[i] <= '9') || (bytes[i] >= 'a' && bytes[i] <= 'f')))
                    return false;

            return true;
        }

        // Copies at most capacity bytes and writes no terminator. It relies on the image being
        // zeroed beforehand, so the unused tail of the slot stays 0.
        template <std::size_t bytes>
        void putText (std::array<std::uint8_t, bytes>& image,
                      std::size_t offset,
                      std::size_t capacity,
                      const juce::String& text,
                      std::size_t lengthOffset)
        {
            const auto* raw = text.toRawUTF8();
            const auto length = std::min (std::strlen (raw), capacity);
            std::memcpy (image.data() + offset, raw, length);

            // An offset of 0 means the slot has no length field. IDs use this because their slot
            // is always read as exactly idLength bytes.
            if (lengthOffset != 0)
                put (image, lengthOffset, static_cast<std::uint16_t> (length));
        }

        /** The text of bytes already checked: the known one when it holds the same bytes, so
            that a text read again and again is not made again. */
        juce::String textOf (const std::uint8_t* bytes, std::size_t length, const juce::String* known)
        {
            // Reuses the known string only on an exact byte match. The strlen check stops a known
            // string that is longer but has the same prefix from being taken.
            if (known != nullptr)
            {
                const auto* knownBytes = known->toRawUTF8();

                if (std::strlen (knownBytes) == length && std::memcmp (knownBytes, bytes, length) == 0)
                    return *known;
            }

            // The explicit length lets the slot be decoded without a terminator.
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), static_cast<int> (length));
        }

        template <std::size_t bytes>
        std::optional<juce::String> getName (const std::array<std::uint8_t, bytes>& image,
                                             std::size_t offset,
                                             std::size_t lengthOffset,
                                             const juce::String* known = nullptr)
        {
            // This length comes from another process, so it is checked against maxNameBytes, the
            // capacity putText writes with, before any byte of the name is read.
            const auto length = static_cast<std::size_t> (get<std::uint16_t> (image, lengthOffset));

            if (length > static_cast<std::size_t> (maxNameBytes))
                return std::nullopt;

            // Counting characters both rejects malformed UTF-8 and enforces maxNameCharacters,
            // which can be exceeded even when the byte count fits.
            const auto characters = countCharacters (image.data() + offset, length);

            if (characters < 0 || characters > maxNameCharacters)
                return std::nullopt;

            // An empty name returns without decoding or comparing with the known text.
            if (length == 0)
                return juce::String();

            return textOf (image.data() + offset, length, known);
        }

        // Rejects NaN and infinity through isfinite. Both bounds come from the parameter's
        // definition and are inclusive.
        bool isInRange (Param parameter, float value) noexcept
        {
            const auto& definition = AstrelParameters::definition (parameter);
            return std::isfinite (value) && value >= definition.minimum && value <= definition.maximum;
        }

        // Levels have no upper bound here; they only need to be finite and not negative.
        bool isLevel (float value) noexcept
        {
            return std::isfinite (value) && value >= 0.0f;
        }

        // Only 0 and 1 are accepted, so a byte such as 2 marks the image as damaged.
        std::optional<bool> getToggle (std::uint8_t byte) noexcept
        {
            if (byte > 1)
                return std::nullopt;

            return byte == 1;
        }

        // Encodes three states in one byte: 0 for absent, 1 for false, 2 for true. For example, an
        // optional holding true gives 2.
        std::uint8_t optionalToggleByte (const std::optional<bool>& value) noexcept
        {
            return value ? (*value ? 2 : 1) : 0;
        }

        // Ties each optional number to its parameter, used for the range check, and to its slot
        // offset. An entry's index in commandNumbers is also its bit in the numberPresence byte.
        struct CommandNumber
        {
            Param parameter;
            std::optional<float> AstrelInstanceValues::*field;
            std::size_t offset;
        };

        // The order here fixes the meaning of each presence bit, with pan as bit 0 and gainTrimDb
        // as bit 4. Reordering entries would change how images from other processes read. Because
        // there are five entries, unpackCommand rejects any higher bit.
        const CommandNumber commandNumbers[] = {
            { Param::pan, &AstrelInstanceValues::pan, CommandBytes::pan },
            { Param::ratio, &AstrelInstanceValues::ratio, CommandBytes::ratio },
            { Param::sideLowCutHz, &AstrelInstanceValues::sideLowCutHz, CommandBytes::sideLowCutHz },
            { Param::spotlight, &AstrelInstanceValues::spotlightPercent, CommandBytes::spotlightPercent },
            { Param::gainTrimDb, &AstrelInstanceValues::gainTrimDb, CommandBytes::gainTrimDb },
        };

        // In every entry exactly one of the two member pointers is set. It chooses whether the
        // toggle lives in command.values or on the command itself.
        struct CommandToggle
        {
            std::size_t offset;
            std::optional<bool> AstrelInstanceValues::*valuesField;
            std::optional<bool> AstrelCommand::*commandField;
        };

        const CommandToggle commandToggles[] = {
            { CommandBytes::monoBass, &AstrelInstanceValues::monoBass, nullptr },
            { CommandBytes::bypass, &AstrelInstanceValues::bypass, nullptr },
            { CommandBytes::visible, nullptr, &AstrelCommand::visible },
            { CommandBytes::muted, nullptr, &AstrelCommand::muted },
            { CommandBytes::soloed, nullptr, &AstrelCommand::soloed },
            { CommandBytes::listenMono, nullptr, &AstrelCommand::listenMono },
        };

        // unpackCommand rejects any paramMask bit outside these seven.
        constexpr std::uint32_t knownMaskBits = AstrelParameterMask::pan | AstrelParameterMask::ratio
                                                | AstrelParameterMask::sideLowCutHz | AstrelParameterMask::monoBass
                                                | AstrelParameterMask::bypass | AstrelParameterMask::spotlight
                                                | AstrelParameterMask::gainTrimDb;

        // Alternates xor-shifts with multiplications so that each input bit affects the whole
        // result word.
        std::uint64_t mix (std::uint64_t x) noexcept
        {
            x ^= x >> 30;
            x *= 0xbf58476d1ce4e5b9ull;
            x ^= x >> 27;
            x *= 0x94d049bb133111ebull;
            return x ^ (x >> 31);
        }
    } // namespace

    //==============================================================================
    void packLiveValues (const FieldInstance& instance, InstanceImage& image) noexcept
    {
        namespace B = InstanceBytes;
        // Writes only the block from offset 0 to liveEnd, so it can refresh the metering in an
        // image that has already been packed.
        const auto& metering = instance.metering;

        put (image, B::lastUpdateMs, instance.status.lastUpdateMs);
        put (image, B::meteringSequence, metering.sequence);
        put (image, B::meteringTimestampMs, metering.timestampMs);
        put (image, B::peakLeft, metering.peakLeft);
        put (image, B::peakRight, metering.peakRight);
        put (image, B::correlation, metering.correlation);
        put (image, B::midRms, metering.midRms);
        put (image, B::sideRms, metering.sideRms);
        put (image, B::chaos, metering.chaos);
    }

    InstanceImage packInstance (const FieldInstance& instance)
    {
        namespace B = InstanceBytes;
        // Zero-initialised, so text padding and unused bytes are always 0. Because of this, two
        // packs of the same state compare equal byte for byte, which differsOnlyInLiveValues
        // relies on.
        InstanceImage image {};
        const auto& status = instance.status;
        const auto& metering = instance.metering;

        // A shorter ID leaves zero bytes in the slot, which isHexID later rejects.
        putText (image, B::id, idLength, status.pluginID, 0);
        // A name longer than maxNameBytes is cut at that byte count.
        putText (image, B::name, maxNameBytes, status.trackName, B::nameLength);
        put (image, B::trackNameSource, static_cast<std::uint8_t> (status.trackNameSource));
        put (image, B::monoBass, static_cast<std::uint8_t> (status.monoBass));
        put (image, B::bypass, static_cast<std::uint8_t> (status.bypass));
        put (image, B::visible, static_cast<std::uint8_t> (status.visible));
        put (image, B::muted, static_cast<std::uint8_t> (status.muted));
        put (image, B::listenMono, static_cast<std::uint8_t> (status.listenMono));
        put (image, B::soloed, static_cast<std::uint8_t> (status.soloed));
        put (image, B::correlationValid, static_cast<std::uint8_t> (metering.correlationValid));
        // Stored as a fixed-width int32 whatever the width of the status field.
        put (image, B::shownNumber, static_cast<std::int32_t> (status.shownNumber));
        put (image, B::pan, status.pan);
        put (image, B::ratio, status.ratio);
        put (image, B::sideLowCutHz, status.sideLowCutHz);
        put (image, B::spotlightPercent, status.spotlightPercent);
        put (image, B::gainTrimDb, status.gainTrimDb);
        put (image, B::appliedCommandSequence, status.appliedCommandSequence);
        put (image, B::joinOrder, instance.joinOrder);
        packLiveValues (instance, image);
        return image;
    }

    namespace
    {
        /** Reads the values that change on every tick while audio plays, the metering and the
            status's time, and tells whether they pass the checks. */
        bool readLiveValues (const InstanceImage& image, FieldInstance& instance)
        {
            namespace B = InstanceBytes;
            auto& metering = instance.metering;
            instance.status.lastUpdateMs = get<double> (image, B::lastUpdateMs);
            metering.peakLeft = get<float> (image, B::peakLeft);
            metering.peakRight = get<float> (image, B::peakRight);
            metering.correlation = get<float> (image, B::correlation);
            metering.midRms = get<float> (image, B::midRms);
            metering.sideRms = get<float> (image, B::sideRms);
            metering.chaos = get<float> (image, B::chaos);
            metering.sequence = get<std::uint64_t> (image, B::meteringSequence);
            metering.timestampMs = get<double> (image, B::meteringTimestampMs);

            // All nine values are written into instance before they are tested, so a false result
            // still leaves them there. The sequence is the only live value without a check.
            return std::isfinite (instance.status.lastUpdateMs) && isLevel (metering.peakLeft)
                   && isLevel (metering.peakRight) && isLevel (metering.midRms) && isLevel (metering.sideRms)
                   && isLevel (metering.chaos) && std::isfinite (metering.correlation) && metering.correlation >= -1.0f
                   && metering.correlation <= 1.0f && std::isfinite (metering.timestampMs);
        }
    } // namespace

    bool differsOnlyInLiveValues (const InstanceImage& a, const InstanceImage& b) noexcept
    {
        namespace B = InstanceBytes;
        // Pins the layout: the live block starts at offset 0 and ends right after chaos, and
        // correlationValid lies outside it, so a change to that flag counts as a real difference.
        static_assert (B::lastUpdateMs == 0 && B::chaos + 4 == B::liveEnd && B::correlationValid > B::liveEnd);

        // Compares only the bytes from liveEnd to the end. Both arrays have the same type and
        // therefore the same size, so one size serves both.
        return std::memcmp (a.data() + B::liveEnd, b.data() + B::liveEnd, a.size() - B::liveEnd) == 0;
    }

    bool takeLiveValues (const InstanceImage& image, FieldInstance& instance)
    {
        // Skips the ID, name, toggle and parameter checks of unpackInstance; only the live block
        // is read and tested.
        return readLiveValues (image, instance);
    }

    std::optional<FieldInstance> unpackInstance (const InstanceImage& image, const PluginStatus* known)
    {
        namespace B = InstanceBytes;

        // The ID is checked first, so an image with a bad ID is rejected before any text is
        // decoded.
        if (! isHexID (image.data() + B::id))
            return std::nullopt;

        // Passing the known track name lets an unchanged name reuse the existing string instead of
        // being decoded again.
        const auto name = getName (image, B::name, B::nameLength, known != nullptr ? &known->trackName : nullptr);
        const auto source = get<std::uint8_t> (image, B::trackNameSource);
        const auto shownNumber = get<std::int32_t> (image, B::shownNumber);

        // The source byte may not exceed TrackNameSource::user, and shownNumber must lie between 0
        // and maxShownNumber inclusive.
        if (! name || source > static_cast<std::uint8_t> (TrackNameSource::user) || shownNumber < 0
            || shownNumber > maxShownNumber)
            return std::nullopt;

        FieldInstance instance;
        auto& status = instance.status;
        auto& metering = instance.metering;

        // Holds references into instance, so a single loop can check and fill all seven toggles.
        struct ToggleField
        {
            std::size_t offset;
            bool& target;
        };

        const ToggleField toggles[] = {
            { B::monoBass, status.monoBass },
            { B::bypass, status.bypass },
            { B::visible, status.visible },
            { B::muted, status.muted },
            { B::listenMono, status.listenMono },
            { B::soloed, status.soloed },
            { B::correlationValid, metering.correlationValid },
        };

        for (const auto& toggle : toggles)
        {
            const auto value = getToggle (get<std::uint8_t> (image, toggle.offset));

            if (! value)
                return std::nullopt;

            toggle.target = *value;
        }

        // The ID bytes already passed isHexID, so they are plain ASCII and can be decoded
        // directly.
        status.pluginID = textOf (image.data() + B::id, idLength, known != nullptr ? &known->pluginID : nullptr);
        status.trackName = *name;
        status.trackNameSource = static_cast<TrackNameSource> (source);
        status.shownNumber = shownNumber;
        status.pan = get<float> (image, B::pan);
        status.ratio = get<float> (image, B::ratio);
        status.sideLowCutHz = get<float> (image, B::sideLowCutHz);
        status.spotlightPercent = get<float> (image, B::spotlightPercent);
        status.gainTrimDb = get<float> (image, B::gainTrimDb);
        status.appliedCommandSequence = get<std::uint64_t> (image, B::appliedCommandSequence);
        instance.joinOrder = get<std::uint64_t> (image, B::joinOrder);

        // readLiveValues runs last and also fills the metering. With short-circuiting it is
        // skipped when a parameter is out of range, but the instance is discarded in that case
        // anyway.
        const bool numbersValid = isInRange (Param::pan, status.pan) && isInRange (Param::ratio, status.ratio)
                                  && isInRange (Param::sideLowCutHz, status.sideLowCutHz)
                                  && isInRange (Param::spotlight, status.spotlightPercent)
                                  && isInRange (Param::gainTrimDb, status.gainTrimDb)
                                  && readLiveValues (image, instance);

        if (! numbersValid)
            return std::nullopt;

        return instance;
    }

    //==============================================================================
    CommandImage packCommand (const AstrelCommand& command)
    {
        namespace B = CommandBytes;
        // Zeroed, so an absent number or an absent name leaves its slot at 0. unpackCommand relies
        // on this when it requires nameLength to be 0 whenever hasTrackName is 0.
        CommandImage image {};
        const auto& values = command.values;

        put (image, B::sequence, command.sequence);
        put (image, B::gestureId, command.gestureId);
        put (image, B::rampMs, command.rampMs);
        putText (image, B::target, idLength, command.targetPluginID, 0);
        put (image, B::paramMask, command.paramMask);
        put (image, B::origin, static_cast<std::uint8_t> (command.origin));
        put (image, B::phase, static_cast<std::uint8_t> (command.phase));
        put (image, B::delivery, static_cast<std::uint8_t> (command.delivery));
        put (image, B::undoPolicy, static_cast<std::uint8_t> (command.undoPolicy));

        // Each entry's non-null member pointer decides whether the optional toggle is taken from
        // values or from the command.
        for (const auto& toggle : commandToggles)
            put (image,
                 toggle.offset,
                 optionalToggleByte (toggle.valuesField != nullptr ? values.*toggle.valuesField
                                                                   : command.*toggle.commandField));

        std::uint8_t presence = 0;

        // Sets bit i for each present number. For example, if only pan and gainTrimDb are present,
        // bits 0 and 4 are set and the byte is 0x11.
        for (std::size_t i = 0; i < std::size (commandNumbers); ++i)
        {
            if (const auto& value = values.*commandNumbers[i].field)
            {
                presence = static_cast<std::uint8_t> (presence | (1u << i));
                put (image, commandNumbers[i].offset, *value);
            }
        }

        put (image, B::numberPresence, presence);
        put (image, B::trackNameSource, static_cast<std::uint8_t> (values.trackNameSource));
        put (image, B::hasTrackName, static_cast<std::uint8_t> (values.trackName.has_value()));

        // The name bytes and their length are written only when a name is present.
        if (values.trackName)
            putText (image, B::name, maxNameBytes, *values.trackName, B::nameLength);

        return image;
    }

    std::optional<AstrelCommand> unpackCommand (const CommandImage& image)
    {
        namespace B = CommandBytes;

        // The target ID is checked before any other field is decoded.
        if (! isHexID (image.data() + B::target))
            return std::nullopt;

        const auto origin = get<std::uint8_t> (image, B::origin);
        const auto phase = get<std::uint8_t> (image, B::phase);
        const auto delivery = get<std::uint8_t> (image, B::delivery);
        const auto undoPolicy = get<std::uint8_t> (image, B::undoPolicy);
        const auto source = get<std::uint8_t> (image, B::trackNameSource);
        const auto hasTrackName = get<std::uint8_t> (image, B::hasTrackName);
        const auto presence = get<std::uint8_t> (image, B::numberPresence);
        const auto paramMask = get<std::uint32_t> (image, B::paramMask);
        const auto rampMs = get<double> (image, B::rampMs);

        // Every enum byte is compared with its last enumerator. Presence bits beyond the table and
        // unknown mask bits are rejected, and rampMs must be finite and lie within 0 to maxRampMs.
        if (origin > static_cast<std::uint8_t> (AstrelCommandOrigin::undoRedo)
            || phase > static_cast<std::uint8_t> (AstrelCommandPhase::oneShot)
            || delivery > static_cast<std::uint8_t> (AstrelCommandDelivery::ramped)
            || undoPolicy > static_cast<std::uint8_t> (AstrelUndoPolicy::record)
            || source > static_cast<std::uint8_t> (TrackNameSource::user) || hasTrackName > 1
            || (presence >> std::size (commandNumbers)) != 0 || (paramMask & ~knownMaskBits) != 0
            || ! std::isfinite (rampMs) || rampMs < 0.0 || rampMs > maxRampMs)
            return std::nullopt;

        AstrelCommand command;
        auto& values = command.values;
        command.sequence = get<std::uint64_t> (image, B::sequence);
        command.gestureId = get<std::uint64_t> (image, B::gestureId);
        command.rampMs = rampMs;
        // Safe to read as exactly idLength characters, because isHexID has already confirmed they
        // are all hex digits.
        command.targetPluginID = juce::String (reinterpret_cast<const char*> (image.data() + B::target), idLength);
        command.paramMask = paramMask;
        command.origin = static_cast<AstrelCommandOrigin> (origin);
        command.phase = static_cast<AstrelCommandPhase> (phase);
        command.delivery = static_cast<AstrelCommandDelivery> (delivery);
        command.undoPolicy = static_cast<AstrelUndoPolicy> (undoPolicy);
        values.trackNameSource = static_cast<TrackNameSource> (source);

        for (const auto& toggle : commandToggles)
        {
            const auto byte = get<std::uint8_t> (image, toggle.offset);

            // 0 leaves the field as AstrelCommand starts it, 1 sets false, 2 sets true, and any
            // larger byte rejects the whole command.
            if (byte > 2)
                return std::nullopt;

            auto& target = toggle.valuesField != nullptr ? values.*toggle.valuesField : command.*toggle.commandField;

            if (byte != 0)
                target = (byte == 2);
        }

        // Only numbers whose presence bit is set are read, and each of those must pass its
        // parameter's range check.
        for (std::size_t i = 0; i < std::size (commandNumbers); ++i)
        {
            if ((presence & (1u << i)) == 0)
                continue;

            const auto value = get<float> (image, commandNumbers[i].offset);

            if (! isInRange (commandNumbers[i].parameter, value))
                return std::nullopt;

            values.*commandNumbers[i].field = value;
        }

        if (hasTrackName != 0)
        {
            const auto name = getName (image, B::name, B::nameLength);

            if (! name)
                return std::nullopt;

            values.trackName = *name;
        }
        else if (get<std::uint16_t> (image, B::nameLength) != 0)
        {
            return std::nullopt;
        }

        values = values.sanitised();
        return command;
    }

    //==============================================================================
    bool isValidPluginID (const juce::String& id) noexcept
    {
        // The strlen check makes sure exactly idLength bytes exist before isHexID reads them.
        const auto* raw = id.toRawUTF8();
        return std::strlen (raw) == static_cast<std::size_t> (idLength)
               && isHexID (reinterpret_cast<const std::uint8_t*> (raw));
    }

    bool isWellFormedUtf8 (const std::uint8_t* bytes, std::size_t length) noexcept
    {
        return countCharacters (bytes, length) >= 0;
    }

    juce::String sendableTrackName (const juce::String& name)
    {
        const auto* raw = reinterpret_cast<const std::uint8_t*> (name.toRawUTF8());
        const auto length = std::strlen (name.toRawUTF8());

        // A well-formed name is only cut to maxNameCharacters.
        if (isWellFormedUtf8 (raw, length))
            return name.substring (0, maxNameCharacters);

        std::string repaired;

        for (std::size_t position = 0; position < length;)
        {
            std::uint32_t code = 0;
            const auto step = TextChecks::decodeUtf8 (raw + position, length - position, code);

            // Each byte that does not start a valid sequence becomes one UTF-8 replacement
            // character, and decoding resumes at the next byte. For example, the bytes a, 0xff, b
            // become a, the replacement character, then b.
            if (step == 0)
            {
                repaired += "\xef\xbf\xbd";
                ++position;
            }
            else
            {
                repaired.append (reinterpret_cast<const char*> (raw + position), step);
                position += step;
            }
        }

        return juce::String::fromUTF8 (repaired.data(), static_cast<int> (repaired.size()))
            .substring (0, maxNameCharacters);
    }

    bool isValidInstance (const FieldInstance& instance)
    {
        const auto* name = instance.status.trackName.toRawUTF8();
        const auto nameBytes = std::strlen (name);

        // Runs the writer's data through the same pack and unpack checks a reader applies. The
        // separate ID and byte-length checks are needed because putText silently cuts or
        // zero-pads, and a value cut that way could still unpack.
        return isValidPluginID (instance.status.pluginID) && nameBytes <= static_cast<std::size_t> (maxNameBytes)
               && unpackInstance (packInstance (instance), &instance.status).has_value();
    }

    std::uint64_t checksum (const std::uint64_t* words,
                            std::size_t count,
                            std::uint64_t order,
                            std::uint64_t generation,
                            std::uint64_t claimer) noexcept
    {
        // Seeds the hash with order, generation and claimer before the words, so identical words
        // under another generation or claimer give a different sum. Each step xors in one value,
        // adds the constant and mixes. A count of 0 hashes only the three header values.
        constexpr std::uint64_t step = 0x9e3779b97f4a7c15ull;
        auto hash = mix (order + step);
        hash = mix ((hash ^ generation) + step);
        hash = mix ((hash ^ claimer) + step);

        for (std::size_t i = 0; i < count; ++i)
            hash = mix ((hash ^ words[i]) + step);

        return hash;
    }
} // namespace SharedFieldRecords
