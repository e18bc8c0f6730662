#pragma once

#include "SharedStatusManager.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

/** One instance as it travels through the shared field. */
struct FieldInstance
{
    PluginStatus status;
    MeteringFrame metering;
    std::uint64_t joinOrder = 0;

    // Filled on read: how long ago the owning registry last beat, and whether its process
    // still exists (a stalled owner is alive; a departed one is not).
    double ownerHeartbeatAgeMs = 0;
    bool ownerAlive = true;
};

/**
    The plain data of the shared field and how instances and commands are packed into it.

    Everything in the segment is a 64-bit atomic word: no pointers, only indices. Records and
    commands are packed into fixed byte images at the offsets below, carried as words, and
    checked in full when they are unpacked: a value out of range, a malformed id or name or an
    unknown enum value makes the whole image unusable, never a clamped one.
*/
namespace SharedFieldRecords
{
    using Word = std::atomic<std::uint64_t>;
    static_assert (Word::is_always_lock_free, "the shared field needs lock-free 64-bit atomics");

    constexpr int maxRegistries = 256;
    constexpr int maxInstances = 1024;
    constexpr int inboxCapacity = 32;
    constexpr std::size_t slotsTextAreaBytes = 512 * 1024;

    constexpr int idLength = 32;
    constexpr int maxNameCharacters = AstrelParameters::maximumTrackNameLength;
    constexpr int maxNameBytes = 4 * maxNameCharacters;
    constexpr int maxShownNumber = 1000000;
    constexpr double maxRampMs = 10000.0;

    /** Byte offsets inside a packed instance. Toggles are single bytes holding 0 or 1. */
    namespace InstanceBytes
    {
        enum : std::size_t
        {
            // What changes on every tick while audio plays comes first: with a record's owner
            // and sequence counter it fills the record's first cache line, the only one a
            // playing instance's record dirties.
            lastUpdateMs = 0, // 64-bit values
            meteringSequence = 8,
            meteringTimestampMs = 16,
            peakLeft = 24, // floats
            peakRight = 28,
            correlation = 32,
            midRms = 36,
            sideRms = 40,
            chaos = 44,
            liveEnd = 48,

            id = 48,
            nameLength = 80, // uint16
            trackNameSource = 82,
            monoBass = 83,
            bypass = 84,
            visible = 85,
            muted = 86,
            listenMono = 87,
            soloed = 88,
            correlationValid = 89,
            shownNumber = 92, // int32
            pan = 96,         // floats
            ratio = 100,
            sideLowCutHz = 104,
            spotlightPercent = 108,
            gainTrimDb = 112,
            appliedCommandSequence = 120, // 64-bit values
            joinOrder = 128,
            name = 136,
            size = name + maxNameBytes
        };
    }

    /** Byte offsets inside a packed command. An optional toggle is one byte: 0 for none, 1 for
        false, 2 for true. Each optional number has a bit in numberPresence. */
    namespace CommandBytes
    {
        enum : std::size_t
        {
            sequence = 0,
            gestureId = 8,
            rampMs = 16, // double
            target = 24,
            paramMask = 56, // uint32
            origin = 60,
            phase = 61,
            delivery = 62,
            undoPolicy = 63,
            monoBass = 64,
            bypass = 65,
            visible = 66,
            muted = 67,
            soloed = 68,
            listenMono = 69,
            numberPresence = 70, // bits: pan, ratio, sideLowCutHz, spotlightPercent, gainTrimDb
            trackNameSource = 71,
            hasTrackName = 72, // 0 or 1
            nameLength = 74,   // uint16
            pan = 76,          // floats from here
            ratio = 80,
            sideLowCutHz = 84,
            spotlightPercent = 88,
            gainTrimDb = 92,
            name = 96,
            size = name + maxNameBytes
        };
    }

    constexpr std::size_t wordsFor (std::size_t bytes) noexcept
    {
        return (bytes + 7) / 8;
    }

    constexpr std::size_t instanceWords = wordsFor (InstanceBytes::size);
    constexpr std::size_t commandWords = wordsFor (CommandBytes::size);

    using InstanceImage = std::array<std::uint8_t, instanceWords * 8>;
    using CommandImage = std::array<std::uint8_t, commandWords * 8>;

    /** Packs without judging: what does not fit (a longer id or name) is cut. */
    InstanceImage packInstance (const FieldInstance& instance);

    /** Packs only the values that change on every tick while audio plays (the metering and the
        status's time) over theirs in an image; the rest of it stays as it is. */
    void packLiveValues (const FieldInstance& instance, InstanceImage& image) noexcept;

    /** The instance, if every field passes the checks; ownerHeartbeatAgeMs and ownerAlive are
        left at their defaults. Its id and name share the texts of `known` where they are the
        same, rather than being made again. */
    std::optional<FieldInstance> unpackInstance (const InstanceImage& image, const PluginStatus* known = nullptr);

    /** Whether two images differ only in the values that change on every tick while audio plays:
        the metering and the status's time. */
    bool differsOnlyInLiveValues (const InstanceImage& a, const InstanceImage& b) noexcept;

    /** Makes an instance unpacked from an image what unpackInstance would give for an image
        that differsOnlyInLiveValues from that one: only those values are read, and checked;
        false when they fail the checks (the instance is then not to be used). */
    bool takeLiveValues (const InstanceImage& image, FieldInstance& instance);

    /** Packs without judging: what does not fit (a longer id or name) is cut. */
    CommandImage packCommand (const AstrelCommand& command);

    /** The command, if every field passes the checks. */
    std::optional<AstrelCommand> unpackCommand (const CommandImage& image);

    /** Exactly 32 lower-case hexadecimal digits. */
    bool isValidPluginID (const juce::String& id) noexcept;

    /** Complete sequences only, none overlong, no surrogates, nothing above U+10FFFF and no
        zero byte. */
    bool isWellFormedUtf8 (const std::uint8_t* bytes, std::size_t length) noexcept;

    /** The text as it may travel: at most 64 characters and well-formed UTF-8 (anything else
        in it becomes U+FFFD). */
    juce::String sendableTrackName (const juce::String& name);

    /** Whether every field of a status and its metering passes the checks unpackInstance makes. */
    bool isValidInstance (const FieldInstance& instance);

    /** A 64-bit check value over words and the values that identify one use of an inbox entry. */
    std::uint64_t checksum (const std::uint64_t* words,
                            std::size_t count,
                            std::uint64_t order,
                            std::uint64_t generation,
                            std::uint64_t claimer) noexcept;

    template <std::size_t bytes>
    void toWords (const std::array<std::uint8_t, bytes>& image, std::uint64_t* words) noexcept
    {
        static_assert (bytes % 8 == 0);
        std::memcpy (words, image.data(), bytes);
    }

    template <std::size_t bytes>
    void fromWords (const std::uint64_t* words, std::array<std::uint8_t, bytes>& image) noexcept
    {
        static_assert (bytes % 8 == 0);
        std::memcpy (image.data(), words, bytes);
    }

    //==============================================================================
    /** The segment's memory, in this order. Its size is sizeof (Segment). */
    namespace Layout
    {
        constexpr std::uint64_t magic = 0x41535452454c4644ull; // "ASTRELFD" read as a number
        constexpr std::uint64_t version = 4;

        struct Header
        {
            Word magic;
            Word version;
            Word size;
            Word nextJoinOrder;
            Word nextCommandOrder;
            Word changes; // counted up whenever what readers take in changes beyond metering
            Word stamp;   // when the field was made, in microseconds, with 10 random bits below:
                          // of two fields of one name, the one with the lower stamp is kept

            // How many registry slots and records from the first have ever been claimed: the
            // rest are never looked at (nor their pages touched) until one is needed.
            Word registriesUsed;
            Word recordsUsed;
        };

        /** state: bits 0-1 the state, bits 2-31 a generation counted up on each claim, bits
            32-63 the claiming process's id. The other words are written while it is claiming. */
        struct RegistrySlot
        {
            Word state;
            Word idHigh;
            Word idLow;
            Word startTime;
            Word heartbeatMs; // a double's bits
            Word posted;      // counted up after a command is put into an inbox of its records;
                              // an older Astrel leaves it as it is
            Word editorsOpen; // not 0 while an editor is open on the registry's instances
            Word unshown;     // how many of the registry's instances found no free record
        };

        /** owner: 0 when free, otherwise the owning registry's key shifted left by one, with
            bit 0 set once the payload has been written. The payload is written under the
            sequence counter: odd while it is written. */
        struct alignas (64) InstanceRecord
        {
            Word owner;
            Word sequence;
            Word payload[instanceWords];
        };

        /** state: bits 0-1 the state, bits 8-23 the claiming registry's index (0xffff for none),
            bits 32-63 a generation counted up each time the entry becomes free. */
        struct InboxEntry
        {
            Word state;
            Word order;
            Word checksum;
            Word payload[commandWords];
        };

        /** posted: counted up after each command put in, so that the owner looks through the
            entries only when something came. */
        struct Inbox
        {
            Word posted;
            InboxEntry entries[inboxCapacity];
        };

        /** Written by the registry in the slot of the same index only, under the sequence
            counter. ownerKey says which registry wrote it, so that a registry that joins into
            the slot later does not inherit the text. */
        struct SlotsTextArea
        {
            static constexpr std::size_t headerWords = 4;
            static constexpr std::size_t textWords = slotsTextAreaBytes / 8 - headerWords;
            static constexpr std::size_t capacityBytes = textWords * 8;

            Word sequence;
            Word revisionAndLength; // revision in the upper half, length in bytes below
            Word ownerKey;
            Word unused;
            Word text[textWords];
        };

        struct Segment
        {
            Header header;
            RegistrySlot registries[maxRegistries];
            InstanceRecord records[maxInstances];
            Inbox inboxes[maxInstances];
            SlotsTextArea slotsTexts[maxRegistries];
        };

        static_assert (sizeof (SlotsTextArea) == slotsTextAreaBytes);
        static_assert (std::is_standard_layout_v<Segment>);
        static_assert (alignof (Segment) == 64);
        static_assert (maxRegistries < 0xffff, "a registry's index takes 16 bits in keys and inbox entries");

        enum RegistryState : std::uint64_t
        {
            registryFree = 0,
            registryClaiming = 1,
            registryLive = 2
        };

        enum EntryState : std::uint64_t
        {
            entryFree = 0,
            entryClaimed = 1,
            entryReady = 2,
            entryTaking = 3
        };

        constexpr std::uint64_t generationMask = (1ull << 30) - 1;
        constexpr std::uint64_t noClaimer = 0xffff;

        constexpr std::uint64_t registryStateOf (std::uint64_t word) noexcept
        {
            return word & 3u;
        }
        constexpr std::uint64_t registryGenerationOf (std::uint64_t word) noexcept
        {
            return (word >> 2) & generationMask;
        }
        constexpr std::int64_t registryPidOf (std::uint64_t word) noexcept
        {
            return static_cast<std::int32_t> (static_cast<std::uint32_t> (word >> 32));
        }
        constexpr std::uint64_t
        makeRegistryWord (std::uint64_t state, std::uint64_t generation, std::int64_t pid) noexcept
        {
            return (static_cast<std::uint64_t> (static_cast<std::uint32_t> (pid)) << 32)
                   | ((generation & generationMask) << 2) | (state & 3u);
        }

        /** What the records and the slots text of one registry's occupancy of a slot are marked
            with; never 0. */
        constexpr std::uint64_t registryKey (int index, std::uint64_t generation) noexcept
        {
            return ((generation & generationMask) << 16) | static_cast<std::uint64_t> (index + 1);
        }
        constexpr int registryIndexOfKey (std::uint64_t key) noexcept
        {
            return static_cast<int> (key & 0xffffu) - 1;
        }
        constexpr std::uint64_t generationOfKey (std::uint64_t key) noexcept
        {
            return key >> 16;
        }

        constexpr std::uint64_t entryStateOf (std::uint64_t word) noexcept
        {
            return word & 3u;
        }
        constexpr std::uint64_t entryClaimerOf (std::uint64_t word) noexcept
        {
            return (word >> 8) & 0xffffu;
        }
        constexpr std::uint64_t entryGenerationOf (std::uint64_t word) noexcept
        {
            return word >> 32;
        }
        constexpr std::uint64_t
        makeEntryWord (std::uint64_t state, std::uint64_t claimer, std::uint64_t generation) noexcept
        {
            return (generation << 32) | ((claimer & 0xffffu) << 8) | (state & 3u);
        }
    } // namespace Layout
} // namespace SharedFieldRecords
