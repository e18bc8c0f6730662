#pragma once

#include "AstrelInstanceValues.h"
#include "AstrelParameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/**
    The order of instance ids in the registry's tables: the framework's order of strings, which
    for UTF-8 text is the order of its bytes, compared as bytes, many times faster.
*/
struct PluginIDOrder
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
    }
};

/** What one instance publishes about itself, plus the flags the registry owns for it. */
struct PluginStatus
{
    juce::String pluginID;
    juce::String trackName;
    TrackNameSource trackNameSource = TrackNameSource::none;
    float pan = 0.0f;
    float ratio = 0.0f;
    float sideLowCutHz = 0.0f;
    bool monoBass = false;
    bool bypass = false;
    float spotlightPercent = 0.0f;
    float gainTrimDb = 0.0f;
    double lastUpdateMs = 0.0;
    std::uint64_t appliedCommandSequence = 0;

    // Owned by the registry: changed only by commands, never published by the instance.
    bool visible = true;
    bool muted = false;
    bool listenMono = false;
    bool soloed = false;

    // Given by the registry: the number an instance without a name is shown with ("Track 2"),
    // kept for the instance's life once given; 0 while it has none.
    int shownNumber = 0;
};

/** The latest metering of one instance. */
struct MeteringFrame
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    float correlation = 0.0f;
    bool correlationValid = false;
    float midRms = 0.0f;
    float sideRms = 0.0f;
    float chaos = 0.0f;
    std::uint64_t sequence = 0;
    double timestampMs = 0.0;
};

enum class AstrelCommandPhase
{
    begin = 0,
    update = 1,
    end = 2,
    cancel = 3,
    oneShot = 4
};

enum class AstrelCommandOrigin
{
    masterPad = 0,
    inspector = 1,
    instanceList = 2,
    editorAction = 3,
    slotRecall = 4,
    undoRedo = 5
};

enum class AstrelCommandDelivery
{
    immediate = 0,
    ramped = 1
};

enum class AstrelUndoPolicy
{
    none = 0,
    record = 1
};

/** One edit addressed to one instance, numbered by the command controller. */
struct AstrelCommand
{
    std::uint64_t sequence = 0;
    std::uint64_t gestureId = 0;
    juce::String targetPluginID;
    AstrelCommandOrigin origin = AstrelCommandOrigin::inspector;
    AstrelCommandPhase phase = AstrelCommandPhase::oneShot;
    AstrelCommandDelivery delivery = AstrelCommandDelivery::immediate;
    AstrelUndoPolicy undoPolicy = AstrelUndoPolicy::none;
    std::uint32_t paramMask = 0;

    /** The values the instance itself applies. */
    AstrelInstanceValues values;

    // The registry's own flags, applied by the registry at once.
    std::optional<bool> visible;
    std::optional<bool> muted;
    std::optional<bool> soloed;
    std::optional<bool> listenMono;

    double rampMs = 450.0;
};

/** One instance inside a stored wholefield slot. */
struct WholefieldInstanceState
{
    juce::String pluginID;
    juce::String trackName;
    float pan = 0.0f;
    float ratio = 0.0f;
    float sideLowCutHz = 0.0f;
    bool monoBass = false;
    float spotlightPercent = 0.0f;
    float gainTrimDb = 0.0f;
};

/** A stored snapshot of the whole field. */
struct WholefieldSlot
{
    bool hasLayout = false;
    double storedAt = 0.0;
    std::int32_t revision = 0;
    std::vector<WholefieldInstanceState> instances;
};

/** The four slots of the process, the one last stored or recalled, and their revision. */
struct WholefieldSlotsState
{
    static constexpr int numSlots = 4;

    std::array<WholefieldSlot, numSlots> slots;
    std::int32_t currentSlotIndex = -1;
    std::int32_t revision = 0;
};

class AstrelUndoController;
class AstrelCommandController;
class SharedField;
struct FieldInstance;

/**
    The process-wide registry of Astrel instances.

    One object is shared by every processor and editor of the host process through
    juce::SharedResourcePointer. It has two locks, one for the status side and one for the
    metering table; no operation holds both at once or calls out while holding one, and every
    read hands back a copy.
*/
class SharedStatusManager
{
public:
    /** Values an editor has sent to an instance that the instance has not confirmed yet. */
    struct PendingOptimisticState
    {
        std::uint64_t gestureId = 0;
        std::uint64_t commandSequence = 0;
        AstrelInstanceValues values;
    };

    using StatusMap = std::map<juce::String, PluginStatus, PluginIDOrder>;
    using MeteringMap = std::map<juce::String, MeteringFrame, PluginIDOrder>;

    /** Statuses older than this are purged by the editors, unless their id is still reserved
        by a live instance. */
    static constexpr double staleStatusTimeoutMs = 10000.0;

    /** The shortest time between two exchanges with the field, and between two reads of it;
        an instance's tick does not read the field again when it was read this recently. */
    static constexpr double minFieldSyncIntervalMs = 8.0;
    static constexpr double minFieldReadIntervalMs = 4.0;
    static constexpr double readThisTickMs = 12.0;

    /** How long an instance of another registry may be missing from the field before it
        counts as gone. */
    static constexpr double remoteDepartureMs = 250.0;

    SharedStatusManager();
    ~SharedStatusManager();

    juce::String reserveUniquePluginID (const juce::String& requestedID);
    void releasePluginID (const juce::String& id);
    void removeStatus (const juce::String& id);

    void publishStatus (const PluginStatus& status);
    void publishMeteringFrame (const juce::String& id, const MeteringFrame& frame);

    StatusMap getStatuses() const;

    /** A copy of one instance's status, with what an editor has sent it and it has not
        confirmed yet; nothing when the instance has no status. */
    std::optional<PluginStatus> getStatus (const juce::String& id) const;

    MeteringMap getMeteringFrames() const;
    std::vector<juce::String> getInsertionOrder() const;

    /** True when the statuses getStatuses() would return are, id for id, what `same` (held,
        other's) finds alike with `other`'s: a reader can tell that nothing it shows changed
        without copying the table. */
    template <typename Same>
    bool statusesMatch (const StatusMap& other, Same&& same) const
    {
        const juce::ScopedLock sl (statusLock);

        if (statuses.size() != other.size())
            return false;

        auto theirs = other.begin();

        for (const auto& [id, status] : statuses)
        {
            if (theirs->first != id)
                return false;

            if (const auto pending = pendingStates.find (id); pending != pendingStates.end())
            {
                auto withPending = status;
                applyPendingState (withPending, pending->second);

                if (! same (withPending, theirs->second))
                    return false;
            }
            else if (! same (status, theirs->second))
            {
                return false;
            }

            ++theirs;
        }

        return true;
    }

    /** The same for the metering frames stamped within `freshnessMs` before `nowMs`. */
    template <typename Same>
    bool freshMeteringMatches (const MeteringMap& other, double nowMs, double freshnessMs, Same&& same) const
    {
        const juce::ScopedLock sl (meteringLock);
        auto theirs = other.begin();

        for (const auto& [id, frame] : meteringFrames)
        {
            if (! isFresh (frame, nowMs, freshnessMs))
                continue;

            if (theirs == other.end() || theirs->first != id || ! same (frame, theirs->second))
                return false;

            ++theirs;
        }

        return theirs == other.end();
    }

    static bool isFresh (const MeteringFrame& frame, double nowMs, double freshnessMs) noexcept
    {
        return frame.timestampMs > 0.0 && nowMs - frame.timestampMs <= freshnessMs;
    }

    bool areAllBypassed() const;
    bool isAnyInstanceSoloed() const;

    void purgeStaleStatuses (double nowMs);

    /** Applies the registry's flags at once, records an optimistic override and queues the rest. */
    void dispatchCommand (const AstrelCommand& command);

    /** Moves the commands queued for an instance out of the registry, in queue order. */
    std::vector<AstrelCommand> takeQueuedCommands (const juce::String& pluginID);

    /** Trades with the field that registries in other processes and plug-in formats share:
        publishes this registry's instances and slots, takes in theirs and the commands sent
        to ours. Instances call it on their ticks; it works at most once every few ms. */
    void syncWithField (double nowMs);

    /** Takes in what the other registries of the field have published, unless that was done
        a few ms ago: an editor calls it before it draws, so that what it draws is fresh. */
    void refreshFromField (double nowMs);

    /** An editor opened on, or closed, one of this registry's instances. While one is open
        anywhere in the field, every registry publishes its instances' metering on every
        exchange, for the editors to show. */
    void editorOpened();
    void editorClosed();

    /** True while this registry is part of a field shared with other registries. */
    bool isInField() const;

    /** What the user is to know of the field: why this registry is not in it (empty while it
        is), and how many instances of the field could not be shown everywhere for lack of room
        in it. */
    struct FieldNotice
    {
        juce::String problem;
        int unshownInstances = 0;
    };

    FieldNotice getFieldNotice() const;

    /** True for an instance that lives in another registry of the field. */
    bool isRemoteInstance (const juce::String& id) const;

    /** The number the next command is sent under: counted across the whole field, so that an
        instance's confirmations compare with any sender's. */
    std::uint64_t takeCommandSequence();

    /** The one undo history and the one command controller of the process. */
    AstrelUndoController& getUndoController() noexcept { return *undoController; }
    AstrelCommandController& getCommandController() noexcept { return *commandController; }

    void discardPendingStatesOfGesture (std::uint64_t gestureId);

    WholefieldSlotsState getWholefieldSlotsState() const;
    std::int32_t getWholefieldSlotsRevision() const;

    /** The slots as text, and a number that changes whenever the slots do. */
    struct WholefieldSlotsText
    {
        std::uint64_t version = 0;
        juce::String text;
    };

    /** The slots' text, serialised once for each change of the slots and shared by every caller. */
    WholefieldSlotsText getWholefieldSlotsText() const;

    /** The number getWholefieldSlotsText() would return with the text. */
    std::uint64_t getWholefieldSlotsVersion() const;

    /** Takes the candidate's slots when its revision is above the registry's. */
    void importWholefieldSlotsIfNewer (const WholefieldSlotsState& candidate);

    /** Stores a layout in slot 0 to 3 (other indices are ignored) and makes it current. */
    void writeWholefieldSlot (int index, const std::vector<WholefieldInstanceState>& instances, double storedAt);

    /** Makes a stored slot current; false when it is empty, already current or out of range. */
    bool selectWholefieldSlot (int index);

    static juce::String serialiseWholefieldSlotsState (const WholefieldSlotsState& state);

    /** Reads the slots' text; anything malformed gives defaults, never a failure. */
    static WholefieldSlotsState deserialiseWholefieldSlotsState (const juce::String& text);

private:
    static juce::String makeRandomID();
    void eraseStatusEntriesLocked (const juce::String& id);
    static void applyPendingState (PluginStatus& status, const PendingOptimisticState& pending);
    void giveShownNumberLocked (PluginStatus& entry) const;
    void queueCommandLocked (const AstrelCommand& command);
    void dropConfirmedPendingStateLocked (const PluginStatus& status);
    std::vector<FieldInstance> ownFieldInstances (bool liveValuesOnly) const;
    std::uint64_t ownFieldChangeCount() const;
    bool isRemoteTableEmpty() const;
    PluginStatus fieldStatusOfLocked (const PluginStatus& status) const;
    void mergeFieldInstances (std::vector<FieldInstance> instances, double seenMs);
    void takeInFromField (double nowMs, double unlessReadWithinMs, bool evenIfUnchanged);

    juce::CriticalSection statusLock;
    StatusMap statuses;
    juce::CriticalSection meteringLock;
    MeteringMap meteringFrames;
    // Our ids, each with its place in the field's one order of instances.
    std::map<juce::String, std::uint64_t, PluginIDOrder> reservedIDs;

    // Every instance in the field's order, and each one's place in it: an instance's place is
    // when it was made, in microseconds of the system's clock, which every process of the
    // field shares, so every registry lists the same instances in the same order: each
    // registry's own in the order they were made, among the others as they came.
    std::vector<juce::String> insertionOrder;
    std::map<juce::String, std::uint64_t, PluginIDOrder> fieldPlaces;
    void insertInFieldOrderLocked (const juce::String& id, std::uint64_t place);
    static std::uint64_t nextFieldPlace();
    std::map<juce::String, std::vector<AstrelCommand>, PluginIDOrder> commandQueues;
    std::map<juce::String, PendingOptimisticState, PluginIDOrder> pendingStates;
    int numSoloed = 0;
    WholefieldSlotsState wholefieldSlots;
    std::uint64_t wholefieldSlotsVersion = 1;
    mutable WholefieldSlotsText serialisedSlots; // version 0 until the first serialisation

    // Instances of other registries of the field: when they were last seen there, and the
    // registry flags sent to them that their own registry has not confirmed yet.
    struct SentFlags
    {
        std::uint64_t commandSequence = 0;
        bool visible = true, muted = false, soloed = false, listenMono = false;
    };

    struct RemoteEntry
    {
        double seenMs = 0.0;
        std::optional<SentFlags> sentFlags;
    };

    std::map<juce::String, RemoteEntry, PluginIDOrder> remoteEntries;

    // For our own instances: the last command whose registry flags were applied here, which
    // confirms those flags to the registry that sent them.
    std::map<juce::String, std::uint64_t, PluginIDOrder> flagsAppliedSequences;

    std::atomic<std::uint64_t> nextLocalCommandSequence { 1 };

    // Counted up whenever an entry comes into or leaves the status tables (statusShape,
    // guarded by statusLock) or the metering table (meteringShape, guarded by meteringLock):
    // while they stay, the entries found for the field's exchanges are found again.
    std::uint64_t statusShape = 0, meteringShape = 0;

    // Counted up, under statusLock, whenever what the field sees of our instances changes
    // beyond their metering and times: a value, name, flag or confirmation, or a value sent
    // to one that it has not taken yet. With statusShape, it tells an exchange whether there
    // is anything new of them to publish.
    std::uint64_t ownFieldChanges = 0;

    // Counted up, under meteringLock, whenever an instance's correlation turns valid or not,
    // which the field takes as more than its metering.
    std::uint64_t correlationValidityChanges = 0;

    // Our own instances' entries, as the last exchange found them.
    mutable std::uint64_t ownEntriesShape = ~std::uint64_t { 0 };
    mutable std::vector<StatusMap::const_iterator> ownEntries;
    mutable std::vector<std::uint64_t> ownPlaces; // each own entry's place in the field's order
    mutable std::pair<std::uint64_t, std::uint64_t> ownFramesShape { ~std::uint64_t { 0 }, 0 };
    mutable std::vector<MeteringMap::const_iterator> ownFrames;

    // The field's instances as the last exchange gave them, by their joining orders, their order
    // by id and their entries in the tables (an instance whose id is ours is not taken); the
    // metering entries are guarded by meteringLock, the rest by statusLock.
    struct MergedEntry
    {
        bool taken = false;
        StatusMap::iterator status;
        std::map<juce::String, RemoteEntry, PluginIDOrder>::iterator remote;
    };

    std::vector<std::uint64_t> fieldOrderKey;
    std::vector<size_t> fieldOrderByID;
    std::vector<MergedEntry> mergedEntries;
    std::uint64_t mergedShape = ~std::uint64_t { 0 };
    std::vector<MeteringMap::iterator> mergedFrames;
    std::uint64_t mergedFramesShape = ~std::uint64_t { 0 };

    // Guards the field's own state and when it was last exchanged with and read; never held
    // with the locks above.
    juce::CriticalSection fieldLock;
    std::unique_ptr<SharedField> field;
    double lastFieldSyncMs = -1.0e9;
    int openEditors = 0; // under fieldLock
    double lastFieldReadMs = -1.0e9;

    // Destroyed in reverse order: the command controller first (an open gesture is dropped
    // without sending anything), then the undo controller, then the tables above.
    std::unique_ptr<AstrelUndoController> undoController;
    std::unique_ptr<AstrelCommandController> commandController;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedStatusManager)
};
