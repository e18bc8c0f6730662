#pragma once

#include "SharedFieldMemory.h"
#include "SharedFieldRecords.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/**
    One user's shared field: a segment of shared memory that every Astrel registry of that user
    joins, whatever its plug-in format and process. SharedFieldMemory makes it and hands it
    from process to process; every registry in it serves it to those that join later.

    A registry claims a slot, publishes its own instances into records it owns, reads the
    records of every other registry, receives commands in its instances' inboxes, posts
    commands into other instances' inboxes, and shares the slots' text. Nothing in the segment
    is trusted: every value read from it is checked, and a record, command or text that fails
    a check is skipped. No lock is shared between processes; a process that dies or stops at
    any point blocks nobody.

    The segment is about 140 MiB of address space: 256 registry slots, 1024 instance records of
    448 bytes (7 cache lines, of which a playing instance's record dirties one on each tick),
    1024 inboxes of 32 commands of 376 bytes (12 MiB) and 256 slots text areas of 512 KiB
    (128 MiB). The pages nobody touches are never allocated: slots and records are claimed from
    the first, and only as many as were ever claimed are looked at.

    Threads: the segment is safe against any number of other processes (and other objects of
    this process) using the same field at the same time. Calls on one object must come from one
    thread at a time: the registry calls it from the message thread only, never from the audio
    thread. No call throws; failures give empty results or false.
*/
class SharedFieldSegment
{
public:
    static constexpr int maxRegistries = SharedFieldRecords::maxRegistries;
    static constexpr int maxInstances = SharedFieldRecords::maxInstances;
    static constexpr int inboxCapacity = SharedFieldRecords::inboxCapacity;
    static constexpr std::size_t slotsTextCapacity = SharedFieldRecords::Layout::SlotsTextArea::capacityBytes;
    static constexpr std::size_t segmentSize = sizeof (SharedFieldRecords::Layout::Segment);

    /** How long an inbox entry may stay claimed by a writer before the owner takes it back. */
    static constexpr double abandonedClaimTimeoutMs = 1000.0;
    static constexpr double inboxLookIntervalMs = 1000.0;

    //==============================================================================
    /** The field's name: "/astrel-<uid>", with "-<ASTREL_FIELD>" when that is set. */
    static juce::String fieldNameFromEnvironment();

    /** The name for a value of ASTREL_FIELD (empty: the user's default field). The value is
        reduced to [A-Za-z0-9_-]; a name longer than 31 characters is cut and ends in a hash of
        the whole value, so that different values keep different names. */
    static juce::String fieldNameFor (const juce::String& environmentValue);

    /** Opens the oldest live field of the name, or creates it, and serves it to those that
        join later; nullptr when neither can be done, with why in `problem` (then the registry
        works within its own process). */
    static std::unique_ptr<SharedFieldSegment> open (const juce::String& name, juce::String& problem);
    static std::unique_ptr<SharedFieldSegment> open (const juce::String& name);

    /** Makes the field of the name unreachable to those that join later; processes in it keep
        their memory. */
    static void removeField (const juce::String& name);

    /** Keeps the field reachable and its header sound, whatever a faulty process did to them;
        called about once a second. */
    void maintain();

    /** A field of the same name that is older than this one, when there is one to move to:
        two processes that found no field at the same moment, or one that found this one's
        header damaged, made one each. nullptr when this is the oldest. */
    std::unique_ptr<SharedFieldSegment> openOlderField();

    /** Which field of the name this is: of two, the one with the lower stamp is the older. */
    std::uint64_t getStamp() const noexcept { return stamp; }

    /** How many instances in the whole field found no free record, and so are shown only in
        their own processes. */
    int countUnshownInstances() const;

    /** Writes an empty field's header into memory of segmentSize bytes, 8-byte aligned and
        zero-filled. */
    static bool formatImage (void* memory, std::size_t bytes);

    /**
        A segment over memory the caller owns and keeps alive (for inspection and fuzzing); its
        header is checked as open() checks a segment's. With actAsRegistry, the object acts as
        the live registry in that slot, as if it had joined; it never leaves on destruction.
    */
    static std::unique_ptr<SharedFieldSegment>
    attachForInspection (void* memory, std::size_t bytes, int actAsRegistry = -1);

    /** A monotonic system-wide clock in milliseconds, the same for every process. */
    static double nowMs();

    ~SharedFieldSegment();

    //==============================================================================
    /** Claims a registry slot; false when every slot is taken by a live registry. */
    bool join (double nowMs);

    /** Updates the heartbeat; joins again if the slot was taken from this registry. */
    void beat (double nowMs);

    /** Frees this registry's records and slot. */
    void leave();

    bool hasJoined() const noexcept { return registryIndex >= 0; }
    int getRegistryIndex() const noexcept { return registryIndex; }

    /** This registry's random 128-bit id, as two words (both 0 before joining). */
    std::pair<std::uint64_t, std::uint64_t> getRegistryID() const noexcept { return registryID; }

    //==============================================================================
    /** Frees every registry whose process is gone, with its records. A registry whose process
        exists but has stopped beating stays. */
    void purgeDeparted();

    /** Tells the field whether an editor is open on this registry's instances. While one is
        open anywhere in the field, every registry writes its instances' metering and times on
        every publish; while none is, they go out twice a second unless more changed. */
    void setEditorsOpen (bool open);

    /** Whether an editor is open on the instances of any registry in the field. */
    bool isAnyEditorOpen();

    /** How often, at least, an instance's metering and times go out while no editor is open. */
    static constexpr double liveValuesIntervalMs = 500.0;

    /** A count that moves whenever what readOthers would find changes beyond the instances'
        metering (a registry or record comes or goes, or a record's status or name changes), and
        whenever a registry publishes its slots. A reader that found the count where it was at
        its last read can skip the read, though a segment written by a faulty process or an
        older Astrel may not count at all, so not for long. */
    std::uint64_t changeCount() const noexcept;

    /** Whether any registry but this one holds a slot, alive or not. */
    bool hasOtherRegistries() const noexcept;

    /** Keeps what a value that moves with every change (a count, a hash) was when some work
        was last done for it, so that the work can be skipped while it stays put: until an
        interval has passed, after which the work is due anyway, in case a change went by
        without moving it. */
    class ChangeWatch
    {
    public:
        explicit ChangeWatch (double intervalMs) noexcept
            : interval (intervalMs)
        {
        }

        bool isDue (std::uint64_t value, double nowMs) const noexcept
        {
            return value != seenValue || ! (nowMs >= seenMs && nowMs - seenMs < interval);
        }

        void see (std::uint64_t value, double nowMs) noexcept
        {
            seenValue = value;
            seenMs = nowMs;
        }

        /** Makes the work due at once. */
        void forget() noexcept { seenValue.reset(); }

    private:
        double interval;
        std::optional<std::uint64_t> seenValue;
        double seenMs = 0.0;
    };

    /** Whether the slot holds a registry whose process still exists (it may be stalled). */
    bool isRegistryAlive (int index) const;

    /** How long ago the registry in the slot last beat; nothing if the slot holds none. */
    std::optional<double> registryHeartbeatAgeMs (int index, double nowMs) const;

    //==============================================================================
    /**
        Writes this registry's instances into records it owns, claiming records for new ones
        and freeing those of instances no longer listed; it beats too. A track name is cut to
        64 characters; an instance that still fails the checks readers make (an id that is not
        32 lower-case hex digits, a number out of range) is not published. Returns how many
        instances are published.
    */
    int publish (std::vector<FieldInstance> ownInstances, double nowMs);

    /** Writes only the metering and times of instances this registry publishes already, for
        when nothing else of them changed since it last published them; it beats too. An
        instance it does not publish yet waits for the next publish, as does one whose values
        fail the checks. Returns how many records changed. */
    int publishLiveValues (const std::vector<FieldInstance>& ownInstances, double nowMs);

    /** Writes one instance this registry publishes at once, between two publishes; false for
        one it does not publish yet. */
    bool republish (FieldInstance instance, double nowMs);

    /** Checked copies of every published record of other registries, in joining order. Of
        records with the same id, the one that joined first is kept. Whether each owner's
        process still exists (ownerAlive) costs a look at the system's processes; without
        askAfterOwners it is not looked up, and reads true. */
    std::vector<FieldInstance> readOthers (double nowMs, bool askAfterOwners = true) const;
    std::vector<FieldInstance> readOthers() const { return readOthers (nowMs()); }

    //==============================================================================
    enum class PostResult
    {
        posted,
        replacedOlderUpdate,
        full,
        noSuchInstance,
        invalid // a command that no reader would accept, even after its values are sanitised
    };

    /**
        Puts a command into its target's inbox (of records with the same id, the one readers
        show). An update replaces a waiting update of the same gesture and target, keeping that
        one's place. When the inbox
        is full, anything but such an update is refused with `full` and must be posted again
        later.
    */
    PostResult post (const AstrelCommand& command, double nowMs);

    /** Takes the waiting commands of one of this registry's instances, in the order they were
        posted; commands that fail the checks are dropped. */
    std::vector<AstrelCommand> takeCommands (const juce::String& ownPluginID, double nowMs);

    /** Takes the waiting commands of every instance this registry publishes, each instance's
        in the order they were posted. */
    std::vector<AstrelCommand> takeCommandsOfOwnInstances (double nowMs);

    //==============================================================================
    /** Writes this registry's slots text; false when it does not fit or before joining. */
    bool publishSlotsText (std::int32_t revision, const juce::String& text);

    /** The slots text of the highest revision among the live registries, this one included. */
    std::optional<std::pair<std::int32_t, juce::String>> readNewestSlotsText() const;

    /** The highest revision readNewestSlotsText() would find, without copying the text. */
    std::optional<std::int32_t> newestSlotsRevision() const;

    //==============================================================================
    /** A number above every one the field has handed out before, to number commands by. */
    std::uint64_t takeSequenceNumber() noexcept;

    /** Makes every number handed out from now on higher than this one. */
    void takeSequenceNumbersAbove (std::uint64_t number) noexcept;

private:
    struct OwnRecord
    {
        int index = -1;
        std::uint64_t joinOrder = 0;
        // The inbox's count when it was last looked through; it is looked through at least
        // once a second all the same, so that entries no sender counted are found.
        ChangeWatch postedSeen { inboxLookIntervalMs };
        bool commandsLeft = false; // whether that left commands waiting
        std::uint64_t round = 0;   // the last publish that listed the instance
        bool written = false;
        juce::String nameGiven, nameSent; // the last track name and what was sent for it

        // A hash of the words after the metering, when the record was last written.
        ChangeWatch settledWords { liveValuesIntervalMs };
    };

    SharedFieldSegment (SharedFieldRecords::Layout::Segment& layout,
                        std::unique_ptr<SharedFieldMemory> memory,
                        juce::String name) noexcept;

    /** The oldest sound field of the name that a live endpoint hands out (of those older than
        a stamp, when one is given), served from here on. */
    static std::unique_ptr<SharedFieldSegment> openOldest (const juce::String& name,
                                                           std::optional<std::uint64_t> olderThan);

    // Only as many slots and records as were ever claimed are looked at.
    int registriesInUse() const noexcept;
    int recordsInUse() const noexcept;
    static void noteInUse (SharedFieldRecords::Word& used, int index) noexcept;
    static void raiseTo (SharedFieldRecords::Word& word, std::uint64_t value) noexcept;

    struct RecordRead
    {
        int index = -1;
        std::uint64_t ownerKey = 0;
        FieldInstance instance;
    };

    bool joinOnce (double nowMs);
    bool ownsSlot() const noexcept;
    void rejoinIfSlotLost (double nowMs);
    void freeRecordsOwnedBy (std::uint64_t key, bool orphansToo);
    bool isProcessAlive (std::int64_t pid, std::uint64_t startTime, bool beatLately = false) const;
    int findRecord (const juce::String& id, std::uint64_t requiredOwnerKey) const;
    bool readRecordID (int index, std::uint64_t owner, char (&id)[SharedFieldRecords::idLength]) const;
    std::optional<RecordRead> readRecord (int index) const;
    int claimRecord (double nowMs);
    bool writeRecord (OwnRecord& own, FieldInstance& instance, double nowMs, bool liveValuesMayWait);
    std::uint64_t publishedOwnerKey() const noexcept;
    void noteChange() noexcept;
    void notePosted (int recordIndex) noexcept;
    static void makeNameSendable (FieldInstance& instance, OwnRecord* own);
    PostResult postUnchecked (const AstrelCommand& command, double nowMs);
    std::vector<AstrelCommand>
    takeFromInbox (int recordIndex, const juce::String& ownPluginID, double nowMs, bool& anyLeft);

    SharedFieldRecords::Layout::Segment& layout;
    const std::unique_ptr<SharedFieldMemory> memory; // none for memory handed in for inspection
    const juce::String fieldName;
    const std::uint64_t stamp;
    std::uint64_t ownStartTime = 0;

    int registryIndex = -1;
    std::uint64_t registryWord = 0;
    std::uint64_t registryKey = 0;
    std::pair<std::uint64_t, std::uint64_t> registryID { 0, 0 };

    using OwnRecords = std::map<juce::String, OwnRecord, PluginIDOrder>;
    OwnRecords ownRecords;
    OwnRecords::iterator findOwnRecord (const juce::String& id, OwnRecords::iterator next);
    std::uint64_t publishRound = 0;

    // Each other registry's slot word and heartbeat at the last purge: one that beat since
    // then is there, without asking the system about its process.
    std::array<std::pair<std::uint64_t, std::uint64_t>, maxRegistries> beatsAtLastPurge {};
    static constexpr double recentBeatMs = 250.0;
    static constexpr double orphanSearchIntervalMs = 2000.0;
    double lastOrphanSearchMs = -orphanSearchIntervalMs;

    // When the endpoints' folder was last looked through for an older field, and as of which
    // change to it: endpoints come and go only with a change, so it is looked through again
    // only after one, or now and then all the same.
    ChangeWatch endpointsLookedThrough { 10000.0 };

    // Whether an editor is open here, and anywhere in the field as of a change count.
    bool editorsOpenHere = false, anyEditorOpen = false;
    std::optional<std::uint64_t> changesAtEditorsLook;

    // What was posted to this registry's inboxes when they were last looked through.
    ChangeWatch inboxesLookedThrough { 100.0 };
    bool commandsLeftInInboxes = false;

    struct ClaimSeen
    {
        std::uint64_t state = 0;
        double sinceMs = 0.0;
    };

    std::map<std::pair<int, int>, ClaimSeen> claimsSeen; // (record, entry)

    // What was last read from each record, and what it gave.
    struct LastRead
    {
        bool valid = false;
        SharedFieldRecords::InstanceImage image {};
        FieldInstance instance;
    };

    mutable std::vector<LastRead> lastReads;

    // The order readOthers gave the records it found last time, by their joining orders.
    static std::vector<std::size_t> orderOfReading (const std::vector<FieldInstance>& found);
    mutable std::vector<std::uint64_t> lastReadOrderKey;
    mutable std::vector<std::size_t> lastReadOrder;

    JUCE_DECLARE_NON_COPYABLE (SharedFieldSegment)
};
