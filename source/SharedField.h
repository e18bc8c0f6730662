#pragma once

#include "SharedFieldSegment.h"
#include "SharedStatusManager.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

/**
    A registry's place in the field that every Astrel of the user on this machine shares: the
    VST3, LV2 and Standalone builds, in this process and in any other.

    On each tick the registry first takes the commands others have sent to its own instances,
    then publishes its own instances and slots and takes in the other registries' instances and
    newer slots than its own. A command for an instance of another registry goes into that
    instance's inbox in the shared segment; one that does not fit waits here, in order, and
    goes on a later exchange.

    A registry that cannot join (no safe place for the field, or a field full of processes)
    works within its own process and tries again every second; one whose field has an older
    twin of the same name moves to that one.

    Only the registry calls this, from the message thread, never while holding a lock of its
    own.
*/
class SharedField
{
public:
    /** Joins the field the environment names, or keeps trying to. */
    static std::unique_ptr<SharedField> join();

    ~SharedField();

    /** The commands sent to our instances, each instance's in the order they were sent. */
    std::vector<AstrelCommand> takeCommands();

    struct Incoming
    {
        bool instancesRead = false;
        std::vector<FieldInstance> instances;
        std::optional<WholefieldSlotsState> newerSlots;
    };

    /** Tells the field this registry is alive, and lets registries whose processes have gone
        leave it. Called on every tick, before anything else. */
    void keepAlive();

    /** Whether any other registry is in the field. Alone, a registry publishes nothing: there
        is nobody to read it. Its records are written once another registry joins. */
    bool isShared() const noexcept { return isJoined() && segment->hasOtherRegistries(); }

    /** Whether the registry is in a field now. */
    bool isJoined() const noexcept { return segment != nullptr && segment->hasJoined(); }

    /** Why this registry is not in the field, for the user; empty while it is. */
    juce::String getProblem() const { return problem; }

    /** How many instances of the whole field could not be shown to every process, for lack of
        room in the field. */
    int getUnshownInstances() const noexcept { return unshownInstances; }

    /** What of the registry's own instances is to be published on this exchange. */
    enum class OwnInstancesDue
    {
        nothing,
        liveValues, // their metering and times
        everything
    };

    /** Given a count that moves whenever anything of our instances but their metering and
        times changes: everything of them when the count moved, and now and then; otherwise,
        while an editor anywhere in the field shows them, their metering and times. */
    OwnInstancesDue ownInstancesDue (std::uint64_t ownChanges);

    /** Publishes the registry's slots, and what is due of its own instances, gathered as of
        the count they were taken at (none when nothing is due). */
    void publish (std::vector<FieldInstance> ownInstances,
                  OwnInstancesDue due,
                  std::uint64_t ownChanges,
                  const SharedStatusManager::WholefieldSlotsText& ownSlots,
                  std::int32_t ownSlotsRevision);

    /** Takes in newer slots than ours, and the other registries' instances. Unless asked to read
        them anyway, they are read only when the field changed beyond the instances' metering
        since the last read (slots also when ours changed), or that read is a while ago: then
        only what an editor shows has moved, and each editor reads the field for itself. */
    Incoming takeIn (std::int32_t ownSlotsRevision, bool evenIfUnchanged);

    /** Writes one of our instances again at once, so that an edit shows elsewhere before the
        next exchange. */
    void republish (const FieldInstance& instance);

    /** Whether an editor is open on this registry's instances. */
    void setEditorsOpen (bool open);

    /** Sends a command to an instance of another registry. */
    void send (const AstrelCommand& command);

    /** A number above every command sequence the field has handed out. */
    std::uint64_t takeCommandSequence();

private:
    SharedField();

    void tryToJoin (double nowMs);
    void lookAfterField (double nowMs);
    void moveTo (std::unique_ptr<SharedFieldSegment> olderField);
    void sendBacklog (double nowMs);

    std::unique_ptr<SharedFieldSegment> segment;
    juce::String problem;
    int unshownInstances = 0;
    bool editorsOpen = false;
    std::uint64_t lastSequence = 0;

    static constexpr double purgeIntervalMs = 100.0;
    static constexpr double lookAfterIntervalMs = 1000.0;
    double lastJoinAttemptMs = 0.0, lastLookAfterMs = 0.0;

    // Bounds what waits for instances that take nothing, a process stopped in a debugger.
    static constexpr size_t maxBacklog = 4096;

    std::deque<AstrelCommand> backlog;
    std::uint64_t publishedSlotsVersion = 0;
    double lastPurgeMs = 0.0;

    // The field's change count when the others' instances were last read. However quiet the
    // field, they are read twice a second: their owners' heartbeats and the instances' own
    // times stay fresh, and the changes of an older Astrel, which does not count them, or of a
    // faulty process are seen late, not never.
    SharedFieldSegment::ChangeWatch othersRead { 500.0 };
    std::int32_t refusedSlotsRevision = 0;
    std::int32_t ownSlotsRevisionAtLastLook = 0;

    // The count of our own instances' changes when they were last published. Their metering
    // and times, due twice a second, go out when the instances are published for them; those
    // of an instance written since wait for the next time, at most a second after the last.
    SharedFieldSegment::ChangeWatch ownPublished { SharedFieldSegment::liveValuesIntervalMs };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedField)
};
