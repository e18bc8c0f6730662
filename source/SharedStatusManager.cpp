/*
 * Keeps one process's table of plugin instance statuses, metering frames, per-instance command
 * queues and whole-field layout slots, and trades them with other registries through a
 * SharedField. Instances publish their status and metering here; editors read copies that carry
 * the values of commands the instances have not yet confirmed; commands either change local flags
 * and queue for the instance, or go to the instance's own registry through the field.
 * syncWithField drives each exchange: it takes in commands first, publishes our instances when
 * they are due, then merges the other registries' instances into the same tables. statusLock,
 * meteringLock and fieldLock are taken one at a time here, each released before the next. The
 * shape counters rise whenever a map entry comes or goes, which lets the cached lists of map
 * iterators be reused until then.
 */
#include "SharedStatusManager.h"

#include "AstrelParameters.h"
#include "AstrelUndoController.h"
#include "FloatCompare.h"
#include "InstanceDisplayNames.h"
#include "SharedField.h"
#include "TextChecks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <numeric>

SharedStatusManager::SharedStatusManager()
    : field (SharedField::join())
    , undoController (std::make_unique<AstrelUndoController> (*this))
    , commandController (std::make_unique<AstrelCommandController> (*this))
{
    // The field's instances are known before the first instance asks for an id, so that it
    // gets one nobody in the field has.
    syncWithField (juce::Time::getMillisecondCounterHiRes());
}

SharedStatusManager::~SharedStatusManager()
{
    {
        // Every field call in this file checks field for null first, so clearing it under
        // fieldLock makes later callers on other threads skip the field instead of using a freed
        // one.
        const juce::ScopedLock fl (fieldLock);
        field.reset();
    }

    commandController.reset();
    undoController.reset();
}

juce::String SharedStatusManager::makeRandomID()
{
    // A fresh Uuid string; reserveUniquePluginID draws again if it ever collides.
    return juce::Uuid().toString();
}

// Trims the requested id, falls back to a random one when it is empty, and redraws while the id is
// reserved here or held by another registry's instance. For example, "  abc " becomes "abc" unless
// "abc" is already taken, in which case the caller gets a Uuid instead. The id keeps its join
// place from nextFieldPlace, which publishStatus later uses to put the instance in insertionOrder.
juce::String SharedStatusManager::reserveUniquePluginID (const juce::String& requestedID)
{
    auto id = requestedID.trim();

    if (id.isEmpty())
        id = makeRandomID();

    const juce::ScopedLock sl (statusLock);

    while (reservedIDs.count (id) > 0 || remoteEntries.count (id) > 0)
        id = makeRandomID();

    reservedIDs.emplace (id, nextFieldPlace());
    // A new reservation changes which statuses ownFieldInstances counts as ours, so its cached
    // entry list must be rebuilt.
    ++statusShape;
    return id;
}

std::uint64_t SharedStatusManager::nextFieldPlace()
{
    // Strictly increasing within the process, so that instances made within one tick of the
    // clock keep the order they were made in.
    static std::atomic<std::uint64_t> last { 0 };
    // Wall-clock microseconds, so places made in different processes compare roughly by time of
    // making.
    const auto now = static_cast<std::uint64_t> (
        std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch())
            .count());
    auto previous = last.load();
    // If two calls land on the same microsecond, say now is 1000 and last is already 1000, the
    // second gets 1001.
    auto place = std::max (now, previous + 1);

    // On a lost race compare_exchange_weak reloads previous, so the place is worked out again from
    // the winner's value until this call stores one above it.
    while (! last.compare_exchange_weak (previous, place))
        place = std::max (now, previous + 1);

    return place;
}

// Records the id's join place and inserts the id before the first entry that joined later; equal
// places fall back to PluginIDOrder. An id with no recorded place counts as place 0. For example,
// with places 5 and 9 already listed, an id at place 7 goes between them. The scan is linear over
// insertionOrder.
void SharedStatusManager::insertInFieldOrderLocked (const juce::String& id, std::uint64_t place)
{
    fieldPlaces[id] = place;
    const auto goesBefore = [this, place, &id] (const juce::String& other) {
        const auto found = fieldPlaces.find (other);
        const auto otherPlace = found != fieldPlaces.end() ? found->second : std::uint64_t { 0 };
        return place < otherPlace || (place == otherPlace && PluginIDOrder() (id, other));
    };

    insertionOrder.insert (std::find_if (insertionOrder.begin(), insertionOrder.end(), goesBefore), id);
}

// Only the reservation and the metering frame go; the status entry stays. With no reservation left
// it can then be purged by purgeStaleStatuses once it has been quiet long enough.
void SharedStatusManager::releasePluginID (const juce::String& id)
{
    {
        const juce::ScopedLock sl (statusLock);
        reservedIDs.erase (id);
        ++statusShape;
    }

    const juce::ScopedLock sl (meteringLock);
    meteringFrames.erase (id);
    ++meteringShape;
}

// Clears every per-id table guarded by statusLock and keeps numSoloed in step. Metering frames
// live under meteringLock and remoteEntries are left alone, so callers remove those themselves.
// statusShape rises even when the id was absent, which at most costs one rebuild of the cached
// lists.
void SharedStatusManager::eraseStatusEntriesLocked (const juce::String& id)
{
    if (const auto entry = statuses.find (id); entry != statuses.end())
    {
        if (entry->second.soloed)
            --numSoloed;

        statuses.erase (entry);
    }

    reservedIDs.erase (id);
    ++statusShape;
    commandQueues.erase (id);
    pendingStates.erase (id);
    flagsAppliedSequences.erase (id);
    insertionOrder.erase (std::remove (insertionOrder.begin(), insertionOrder.end(), id), insertionOrder.end());
    fieldPlaces.erase (id);
}

void SharedStatusManager::removeStatus (const juce::String& id)
{
    {
        const juce::ScopedLock sl (statusLock);
        eraseStatusEntriesLocked (id);
    }

    const juce::ScopedLock sl (meteringLock);
    meteringFrames.erase (id);
    ++meteringShape;
}

namespace
{
    /** Whether an instance's status already holds the values and name of a newer one. */
    bool hasSameValues (const PluginStatus& entry, const PluginStatus& status) noexcept
    {
        using FloatCompare::exactlyEqual;

        // Exact comparisons, so any change in a value, however small, counts as new.
        return exactlyEqual (entry.pan, status.pan) && exactlyEqual (entry.ratio, status.ratio)
               && exactlyEqual (entry.sideLowCutHz, status.sideLowCutHz)
               && exactlyEqual (entry.spotlightPercent, status.spotlightPercent)
               && exactlyEqual (entry.gainTrimDb, status.gainTrimDb) && entry.monoBass == status.monoBass
               && entry.bypass == status.bypass && entry.trackNameSource == status.trackNameSource
               && entry.trackName == status.trackName;
    }
} // namespace

// An instance reports its own status. For a known id the values are copied only when they differ,
// while the update time and applied command sequence are always taken. ownFieldChanges rises only
// if values, the shown number or the applied sequence moved, so a report that only refreshes its
// time does not force a full publish. A new id gets default flags, a shown number and a place in
// insertionOrder.
void SharedStatusManager::publishStatus (const PluginStatus& status)
{
    const juce::ScopedLock sl (statusLock);

    auto existing = statuses.find (status.pluginID);

    if (existing != statuses.end())
    {
        auto& entry = existing->second;
        // Taken before the update so the comparison below can tell whether the shown number or the
        // applied sequence moved.
        const auto settledBefore = std::make_tuple (entry.shownNumber, entry.appliedCommandSequence);
        const bool valuesChanged = ! hasSameValues (entry, status);

        if (valuesChanged)
            AstrelInstanceValues::of (status).applyTo (entry);

        entry.lastUpdateMs = status.lastUpdateMs;
        entry.appliedCommandSequence = status.appliedCommandSequence;
        giveShownNumberLocked (entry);

        if (valuesChanged || settledBefore != std::make_tuple (entry.shownNumber, entry.appliedCommandSequence))
            ++ownFieldChanges;
    }
    else
    {
        auto entry = status;
        // The visible, muted, listenMono and soloed flags are not taken from the instance's first
        // report: they start at these defaults and only commands change them.
        entry.visible = true;
        entry.muted = false;
        entry.listenMono = false;
        entry.soloed = false;
        // Cleared so giveShownNumberLocked picks a number that is free in this table; the number
        // is worked out before this entry is added to statuses.
        entry.shownNumber = 0;
        giveShownNumberLocked (entry);
        statuses.emplace (status.pluginID, entry);
        const auto reserved = reservedIDs.find (status.pluginID);
        // A reserved id keeps the place it got when reserved; an unreserved one is placed as of
        // now.
        insertInFieldOrderLocked (status.pluginID, reserved != reservedIDs.end() ? reserved->second : nextFieldPlace());
        ++statusShape;
    }

    // Runs for both branches, so a report that confirms a pending command also ends its optimistic
    // overlay.
    dropConfirmedPendingStateLocked (status);
}

// A pending overlay stays until the instance reports an applied sequence at least as high as the
// command that made it. For example, with pending sequence 12, a report of 11 keeps it and 12
// drops it.
void SharedStatusManager::dropConfirmedPendingStateLocked (const PluginStatus& status)
{
    auto pending = pendingStates.find (status.pluginID);

    if (pending != pendingStates.end() && status.appliedCommandSequence >= pending->second.commandSequence)
    {
        pendingStates.erase (pending);
        ++ownFieldChanges;
    }
}

void SharedStatusManager::publishMeteringFrame (const juce::String& id, const MeteringFrame& frame)
{
    const juce::ScopedLock sl (meteringLock);
    // try_emplace inserts the frame only when the id is new, and gives back the existing entry
    // otherwise.
    const auto [entry, inserted] = meteringFrames.try_emplace (id, frame);

    if (inserted)
    {
        // A new map entry moves the cached frame iterators' key, so ownFieldInstances and
        // mergeFieldInstances rebuild their lists.
        ++meteringShape;
        return;
    }

    // A flip of correlationValid counts as an own change in ownFieldChangeCount; other metering
    // values change on every frame and are not counted.
    if (entry->second.correlationValid != frame.correlationValid)
        ++correlationValidityChanges;

    entry->second = frame;
}

// Returns a copy with each pending overlay applied, so editors see a commanded value before the
// instance confirms it. Overlays for ids with no status are skipped.
SharedStatusManager::StatusMap SharedStatusManager::getStatuses() const
{
    const juce::ScopedLock sl (statusLock);

    auto copy = statuses;

    for (const auto& [id, pending] : pendingStates)
        if (auto entry = copy.find (id); entry != copy.end())
            applyPendingState (entry->second, pending);

    return copy;
}

std::optional<PluginStatus> SharedStatusManager::getStatus (const juce::String& id) const
{
    const juce::ScopedLock sl (statusLock);

    const auto entry = statuses.find (id);

    if (entry == statuses.end())
        return std::nullopt;

    auto status = entry->second;

    if (const auto pending = pendingStates.find (id); pending != pendingStates.end())
        applyPendingState (status, pending->second);

    return status;
}

// Only the values carried by the pending overlay are written onto the status.
void SharedStatusManager::applyPendingState (PluginStatus& status, const PendingOptimisticState& pending)
{
    pending.values.applyTo (status);
}

// Gives an unnamed instance without a number the first number free among all statuses; once given,
// the number stays until the host names the track.
void SharedStatusManager::giveShownNumberLocked (PluginStatus& entry) const
{
    // A name from the host is the track's for good: its number goes back to the others.
    if (entry.trackNameSource == TrackNameSource::host)
        entry.shownNumber = 0;
    else if (entry.shownNumber == 0 && InstanceDisplayNames::isUnnamed (entry))
        entry.shownNumber = InstanceDisplayNames::firstFreeNumber (statuses);
}

SharedStatusManager::MeteringMap SharedStatusManager::getMeteringFrames() const
{
    const juce::ScopedLock sl (meteringLock);
    return meteringFrames;
}

std::vector<juce::String> SharedStatusManager::getInsertionOrder() const
{
    const juce::ScopedLock sl (statusLock);
    return insertionOrder;
}

// False for an empty table. Where a pending overlay carries a bypass value, that value counts
// instead of the reported one.
bool SharedStatusManager::areAllBypassed() const
{
    const juce::ScopedLock sl (statusLock);

    if (statuses.empty())
        return false;

    return std::all_of (statuses.begin(), statuses.end(), [this] (const auto& entry) {
        auto pending = pendingStates.find (entry.first);

        if (pending != pendingStates.end() && pending->second.values.bypass)
            return *pending->second.values.bypass;

        return entry.second.bypass;
    });
}

// numSoloed is kept by dispatchCommand, mergeFieldInstances and eraseStatusEntriesLocked, so no
// walk over the table is needed.
bool SharedStatusManager::isAnyInstanceSoloed() const
{
    const juce::ScopedLock sl (statusLock);

    return numSoloed > 0;
}

void SharedStatusManager::purgeStaleStatuses (double nowMs)
{
    // Ids are collected first and erased after the loop, since erasing from statuses inside the
    // range-for would break its iteration.
    std::vector<juce::String> purged;

    {
        const juce::ScopedLock sl (statusLock);

        // An instance alive in the process holds its id reserved; however long it has been
        // quiet (a message thread stalled by a loading session or a modal dialog), it is
        // not purged. The age rule is for statuses whose instance has gone.
        // Instances of other registries stay for as long as the field holds them.
        for (const auto& [id, status] : statuses)
            if (status.lastUpdateMs > 0.0 && nowMs - status.lastUpdateMs > staleStatusTimeoutMs
                && reservedIDs.count (id) == 0 && remoteEntries.count (id) == 0)
                purged.push_back (id);

        for (const auto& id : purged)
            eraseStatusEntriesLocked (id);
    }

    // Without purges the metering lock is not taken and meteringShape stays put, so the cached
    // frame iterators stay in use.
    if (purged.empty())
        return;

    const juce::ScopedLock sl (meteringLock);

    for (const auto& id : purged)
        meteringFrames.erase (id);

    ++meteringShape;
}

// Drops every pending overlay made by the given gesture, whatever instance it was for, and counts
// each drop as an own change.
void SharedStatusManager::discardPendingStatesOfGesture (std::uint64_t gestureId)
{
    const juce::ScopedLock sl (statusLock);

    for (auto it = pendingStates.begin(); it != pendingStates.end();)
    {
        if (it->second.gestureId == gestureId)
        {
            it = pendingStates.erase (it);
            ++ownFieldChanges;
        }
        else
            ++it;
    }
}

// Applies a command's flags to the target's entry at once, records values from immediate update,
// end or one-shot commands as a pending overlay, then either queues the command for a local
// instance or forwards it to the remote instance's registry. Commands with no target or an unknown
// target do nothing.
void SharedStatusManager::dispatchCommand (const AstrelCommand& command)
{
    if (command.targetPluginID.isEmpty())
        return;

    bool remote = false;
    std::optional<PluginStatus> republished;

    {
        const juce::ScopedLock sl (statusLock);

        auto entry = statuses.find (command.targetPluginID);

        if (entry == statuses.end())
            return;

        auto& status = entry->second;
        // Kept so numSoloed changes by exactly one when solo turns on or off, whatever mix of
        // flags the command carries.
        const bool wasSoloed = status.soloed;

        if (command.visible)
            status.visible = *command.visible;

        if (command.muted)
        {
            status.muted = *command.muted;

            // Muting ends solo and soloing ends mute. A command carrying muted=true and
            // soloed=true is applied in this order, so it ends soloed and unmuted.
            if (*command.muted)
                status.soloed = false;
        }

        if (command.soloed)
        {
            status.soloed = *command.soloed;

            if (*command.soloed)
                status.muted = false;
        }

        if (status.soloed != wasSoloed)
            numSoloed += status.soloed ? 1 : -1;

        if (command.listenMono)
            status.listenMono = *command.listenMono;

        // Commands carrying only values are not flag commands and leave sentFlags and
        // flagsAppliedSequences untouched.
        const bool carriesFlags = command.visible || command.muted || command.soloed || command.listenMono;
        remote = remoteEntries.count (command.targetPluginID) > 0;

        // The flags show here at once; for an instance of another registry they hold until
        // its registry confirms them, and for ours they confirm the command to its sender.
        if (carriesFlags && remote)
            remoteEntries[command.targetPluginID].sentFlags =
                SentFlags { command.sequence, status.visible, status.muted, status.soloed, status.listenMono };
        else if (carriesFlags)
        {
            auto& applied = flagsAppliedSequences[command.targetPluginID];
            // Kept at the highest sequence, so a late command with a lower sequence cannot lower
            // what fieldStatusOfLocked reports as confirmed.
            applied = std::max (applied, command.sequence);
        }

        bool changedHere = carriesFlags;

        // Begin and cancel carry no value to show, and deferred delivery is not meant to show
        // until the instance takes it. Successive updates overlay onto the same pending state, so
        // values from earlier commands of the gesture stay unless replaced.
        if (! command.values.isEmpty() && command.delivery == AstrelCommandDelivery::immediate
            && command.phase != AstrelCommandPhase::begin && command.phase != AstrelCommandPhase::cancel)
        {
            auto& pending = pendingStates[command.targetPluginID];
            pending.gestureId = command.gestureId;
            pending.commandSequence = command.sequence;

            pending.values.overlay (command.values);
            changedHere = true;
        }

        if (changedHere)
            ++ownFieldChanges;

        if (! remote)
        {
            queueCommandLocked (command);

            // Only an instance alive in this process is republished; the copy is taken under
            // statusLock and sent after the lock is released.
            if (changedHere && field != nullptr && reservedIDs.count (command.targetPluginID) > 0)
                republished = fieldStatusOfLocked (status);
        }
    }

    if (remote)
    {
        // The instance's own registry applies the flags too, and hands the instance the rest.
        const juce::ScopedLock fl (fieldLock);

        if (field != nullptr)
            field->send (command);
    }
    else if (republished)
    {
        // The other registries see the edit before our next exchange.
        FieldInstance instance;
        instance.status = *republished;

        {
            const juce::ScopedLock sl (meteringLock);

            // The frame is read under meteringLock alone, after statusLock has been let go.
            if (const auto frame = meteringFrames.find (command.targetPluginID); frame != meteringFrames.end())
                instance.metering = frame->second;
        }

        const juce::ScopedLock fl (fieldLock);

        if (field != nullptr && field->isShared())
            field->republish (instance);
    }
}

// Queues a command for its local instance. Commands with neither values nor a parameter mask are
// not queued. Updates of one gesture are collapsed: a new update replaces the newest queued update
// in its place, and an end or cancel removes the queued updates before it is appended. For
// example, [begin g1, update g1 0.3] plus update g1 0.5 gives [begin g1, update g1 0.5]; then end
// g1 gives [begin g1, end g1].
void SharedStatusManager::queueCommandLocked (const AstrelCommand& command)
{
    if (command.values.isEmpty() && command.paramMask == 0)
        return;

    auto& queue = commandQueues[command.targetPluginID];

    const auto isUpdateOfSameGesture = [&command] (const AstrelCommand& queued) {
        return queued.gestureId == command.gestureId && queued.phase == AstrelCommandPhase::update;
    };

    switch (command.phase)
    {
        case AstrelCommandPhase::end:
        case AstrelCommandPhase::cancel:
            queue.erase (std::remove_if (queue.begin(), queue.end(), isUpdateOfSameGesture), queue.end());
            queue.push_back (command);
            break;

        case AstrelCommandPhase::update:
        {
            auto newest = std::find_if (queue.rbegin(), queue.rend(), isUpdateOfSameGesture);

            if (newest != queue.rend())
                *newest = command;
            else
                queue.push_back (command);

            break;
        }

        case AstrelCommandPhase::begin:
        case AstrelCommandPhase::oneShot:
            queue.push_back (command);
            break;
    }
}

// Moves the queue out and erases it, so each command is handed to the instance once.
std::vector<AstrelCommand> SharedStatusManager::takeQueuedCommands (const juce::String& pluginID)
{
    const juce::ScopedLock sl (statusLock);

    auto queue = commandQueues.find (pluginID);

    if (queue == commandQueues.end())
        return {};

    auto commands = std::move (queue->second);
    commandQueues.erase (queue);
    return commands;
}

//==============================================================================
void SharedStatusManager::refreshFromField (double nowMs)
{
    // Editors read at most once per minFieldReadIntervalMs, and take the instances in even when
    // the field reports no change.
    takeInFromField (nowMs, minFieldReadIntervalMs, true);
}

// Reads the other registries' instances and the newer slot state, unless the last read is within
// unlessReadWithinMs. If the clock runs backwards, so nowMs is below lastFieldReadMs, the read
// goes ahead instead of waiting. The merge runs after fieldLock is released.
void SharedStatusManager::takeInFromField (double nowMs, double unlessReadWithinMs, bool evenIfUnchanged)
{
    const auto slotsRevision = getWholefieldSlotsRevision();
    SharedField::Incoming incoming;

    {
        const juce::ScopedLock fl (fieldLock);

        if (field == nullptr || ! field->isShared()
            || (nowMs >= lastFieldReadMs && nowMs - lastFieldReadMs < unlessReadWithinMs))
            return;

        incoming = field->takeIn (slotsRevision, evenIfUnchanged);

        // The time moves only when instances were actually read, so a read that found nothing does
        // not hold back the next one.
        if (incoming.instancesRead)
            lastFieldReadMs = nowMs;
    }

    if (incoming.instancesRead)
        mergeFieldInstances (std::move (incoming.instances), juce::Time::getMillisecondCounterHiRes());

    if (incoming.newerSlots)
        importWholefieldSlotsIfNewer (*incoming.newerSlots);
}

void SharedStatusManager::editorOpened()
{
    const juce::ScopedLock fl (fieldLock);

    // The field hears only of the change from no open editors to one and from one to none.
    if (++openEditors == 1 && field != nullptr)
        field->setEditorsOpen (true);
}

void SharedStatusManager::editorClosed()
{
    const juce::ScopedLock fl (fieldLock);

    if (--openEditors == 0 && field != nullptr)
        field->setEditorsOpen (false);
}

bool SharedStatusManager::isInField() const
{
    const juce::ScopedLock fl (fieldLock);
    return field != nullptr && field->isJoined();
}

SharedStatusManager::FieldNotice SharedStatusManager::getFieldNotice() const
{
    const juce::ScopedLock fl (fieldLock);

    // Without a field there is nothing to report, so the notice is empty.
    if (field == nullptr)
        return {};

    return { field->getProblem(), field->getUnshownInstances() };
}

bool SharedStatusManager::isRemoteTableEmpty() const
{
    const juce::ScopedLock sl (statusLock);
    return remoteEntries.empty();
}

bool SharedStatusManager::isRemoteInstance (const juce::String& id) const
{
    const juce::ScopedLock sl (statusLock);
    return remoteEntries.count (id) > 0;
}

// The field's sequence when there is a field, so sequences are unique across registries; a local
// counter otherwise.
std::uint64_t SharedStatusManager::takeCommandSequence()
{
    {
        const juce::ScopedLock fl (fieldLock);

        if (field != nullptr)
            return field->takeCommandSequence();
    }

    return nextLocalCommandSequence.fetch_add (1);
}

void SharedStatusManager::syncWithField (double nowMs)
{
    // Commands others sent to our instances go first, so that what they change is in what we
    // publish next.
    std::vector<AstrelCommand> commands;
    bool shared = false;

    {
        const juce::ScopedLock fl (fieldLock);

        // Every instance's tick calls this; one exchange serves all of them.
        if (field == nullptr || (nowMs >= lastFieldSyncMs && nowMs - lastFieldSyncMs < minFieldSyncIntervalMs))
            return;

        // Set before the exchange, so other instances' ticks within the interval return at once
        // instead of repeating it.
        lastFieldSyncMs = nowMs;
        field->keepAlive();
        commands = field->takeCommands();
        shared = field->isShared();
    }

    for (const auto& command : commands)
        dispatchCommand (command);

    // Alone in the field, there is nothing to publish for or to take in, beyond letting the
    // instances of registries that have left go.
    if (! shared)
    {
        // Merging an empty list lets remote entries age past remoteDepartureMs and be erased.
        if (! isRemoteTableEmpty())
            mergeFieldInstances ({}, juce::Time::getMillisecondCounterHiRes());

        return;
    }

    // On most exchanges nothing but our instances' metering and times has moved. They go out
    // while an editor anywhere in the field shows them, and otherwise only now and then.
    const auto ownChanges = ownFieldChangeCount();
    auto ownDue = SharedField::OwnInstancesDue::nothing;

    {
        const juce::ScopedLock fl (fieldLock);

        // fieldLock was let go since the check above, and the destructor may have cleared the
        // field in between.
        if (field == nullptr)
            return;

        ownDue = field->ownInstancesDue (ownChanges);
    }

    std::vector<FieldInstance> own;

    if (ownDue != SharedField::OwnInstancesDue::nothing)
        own = ownFieldInstances (ownDue == SharedField::OwnInstancesDue::liveValues);

    // Taken without fieldLock; the text is served from cache unless the slots changed.
    const auto slotsText = getWholefieldSlotsText();
    const auto slotsRevision = getWholefieldSlotsRevision();

    {
        const juce::ScopedLock fl (fieldLock);

        if (field == nullptr)
            return;

        field->publish (std::move (own), ownDue, ownChanges, slotsText, slotsRevision);
    }

    // An editor that took the field in during this tick has read it for everyone. Without
    // one, what the instances themselves need of the others (their flags, solo) is status.
    takeInFromField (nowMs, readThisTickMs, false);
}

namespace
{
    // Walking a map alongside a list in the maps' order finds each id without a search from
    // the top.
    int compareIDs (const juce::String& a, const juce::String& b) noexcept
    {
        // advanceTo and isAt move forward only, so each map must be ordered as strcmp orders its
        // ids and the ids must be looked up in ascending order.
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8());
    }

    template <typename Iterator>
    Iterator advanceTo (Iterator position, Iterator end, const juce::String& id) noexcept
    {
        while (position != end && compareIDs (position->first, id) < 0)
            ++position;

        return position;
    }

    template <typename Iterator>
    bool isAt (Iterator position, Iterator end, const juce::String& id) noexcept
    {
        return position != end && compareIDs (position->first, id) == 0;
    }
} // namespace

// Applies the pending overlay and raises the applied sequence to the highest flag command applied
// here. For example, an instance that reported 10 while flags were applied here at 14 is seen by
// the field at 14, which clears the sender's sentFlags in its merge.
PluginStatus SharedStatusManager::fieldStatusOfLocked (const PluginStatus& status) const
{
    // What the field sees of an instance is what every editor here sees: with the values sent
    // to it that it has not taken yet, and confirming the flags applied here.
    auto seen = status;

    if (! pendingStates.empty())
        if (const auto pending = pendingStates.find (status.pluginID); pending != pendingStates.end())
            applyPendingState (seen, pending->second);

    if (! flagsAppliedSequences.empty())
        if (const auto applied = flagsAppliedSequences.find (status.pluginID); applied != flagsAppliedSequences.end())
            seen.appliedCommandSequence = std::max (seen.appliedCommandSequence, applied->second);

    return seen;
}

// All four counters only ever rise, so any change raises the sum; the field compares it with the
// count it last published to decide what is due.
std::uint64_t SharedStatusManager::ownFieldChangeCount() const
{
    std::uint64_t count = 0;

    {
        const juce::ScopedLock sl (statusLock);
        count = statusShape + ownFieldChanges;
    }

    const juce::ScopedLock sl (meteringLock);
    return count + meteringShape + correlationValidityChanges;
}

// Lists our instances, those reserved here and not held by another registry, with their join
// places and metering. With liveValuesOnly only the id and update time are filled. The entry and
// frame iterators are cached: a map iterator stays valid until its element is erased, and every
// insert or erase here raises statusShape or meteringShape.
std::vector<FieldInstance> SharedStatusManager::ownFieldInstances (bool liveValuesOnly) const
{
    std::vector<FieldInstance> own;
    std::uint64_t shapeOfOwn = 0;

    {
        const juce::ScopedLock sl (statusLock);

        // Which entries are ours changes only when an entry comes or goes.
        if (ownEntriesShape != statusShape)
        {
            ownEntries.clear();
            ownPlaces.clear();
            auto remote = remoteEntries.begin();

            for (auto entry = statuses.cbegin(); entry != statuses.cend(); ++entry)
            {
                // statuses and remoteEntries are walked together in id order, so each lookup moves
                // forward instead of searching from the top.
                remote = advanceTo (remote, remoteEntries.end(), entry->first);

                if (isAt (remote, remoteEntries.end(), entry->first))
                    continue;

                // A status that is neither remote nor reserved belongs to an instance that has
                // gone and is not published.
                if (const auto reserved = reservedIDs.find (entry->first); reserved != reservedIDs.end())
                {
                    ownEntries.push_back (entry);
                    ownPlaces.push_back (reserved->second);
                }
            }

            ownEntriesShape = statusShape;
        }

        shapeOfOwn = statusShape;
        own.resize (ownEntries.size());

        for (size_t i = 0; i < ownEntries.size(); ++i)
        {
            own[i].joinOrder = ownPlaces[i];

            if (liveValuesOnly)
            {
                own[i].status.pluginID = ownEntries[i]->first;
                own[i].status.lastUpdateMs = ownEntries[i]->second.lastUpdateMs;
            }
            else
            {
                // The full status, with pending values and confirmed flags, as fieldStatusOfLocked
                // shapes it.
                own[i].status = fieldStatusOfLocked (ownEntries[i]->second);
            }
        }
    }

    const juce::ScopedLock sl (meteringLock);

    // Keyed on both shapes, because own follows statusShape and the frame iterators follow
    // meteringShape.
    if (ownFramesShape != std::make_pair (shapeOfOwn, meteringShape))
    {
        ownFrames.clear();
        auto frame = meteringFrames.cbegin();

        for (const auto& instance : own)
        {
            frame = advanceTo (frame, meteringFrames.cend(), instance.status.pluginID);
            // end() marks an instance with no frame yet, keeping ownFrames in step with own by
            // index.
            ownFrames.push_back (isAt (frame, meteringFrames.cend(), instance.status.pluginID) ? frame
                                                                                               : meteringFrames.cend());
        }

        ownFramesShape = { shapeOfOwn, meteringShape };
    }

    for (size_t i = 0; i < own.size(); ++i)
        if (ownFrames[i] != meteringFrames.cend())
            own[i].metering = ownFrames[i]->second;

    return own;
}

// Merges the other registries' instances into statuses and remoteEntries, adds newcomers, keeps
// flags we sent until their registry confirms them, and drops remote entries not seen for
// remoteDepartureMs. Instances sorted by id let the tables be walked forward once. When the join
// orders and statusShape match the last call, the cached entry and frame iterators are reused.
void SharedStatusManager::mergeFieldInstances (std::vector<FieldInstance> instances, double seenMs)
{
    std::vector<std::uint64_t> key;
    key.reserve (instances.size());

    for (const auto& instance : instances)
        key.push_back (instance.joinOrder);

    std::vector<FieldInstance*> byID;
    byID.reserve (instances.size());
    std::vector<juce::String> gone;
    bool sameInstances = false;

    {
        const juce::ScopedLock sl (statusLock);

        // The same instances as last time, in the same joining order, sort by id the same way
        // and, while no entry came or went, sit in the same entries of the tables.
        sameInstances = key == fieldOrderKey && mergedShape == statusShape;

        if (key != fieldOrderKey)
        {
            fieldOrderKey = std::move (key);
            fieldOrderByID.resize (instances.size());
            // Indices into instances sorted by id; sorting runs only when the join orders change.
            std::iota (fieldOrderByID.begin(), fieldOrderByID.end(), size_t { 0 });
            std::sort (fieldOrderByID.begin(), fieldOrderByID.end(), [&instances] (size_t a, size_t b) {
                return compareIDs (instances[a].status.pluginID, instances[b].status.pluginID) < 0;
            });
        }

        for (const auto place : fieldOrderByID)
            byID.push_back (&instances[place]);

        if (! sameInstances)
            mergedEntries.assign (byID.size(), MergedEntry {});

        auto status = statuses.begin();
        auto remote = remoteEntries.begin();
        std::vector<std::pair<std::uint64_t, juce::String>> joined;

        for (size_t i = 0; i < byID.size(); ++i)
        {
            auto& incoming = byID[i]->status;
            auto& merged = mergedEntries[i];

            if (! sameInstances)
            {
                const auto& id = incoming.pluginID;
                status = advanceTo (status, statuses.end(), id);
                remote = advanceTo (remote, remoteEntries.end(), id);
                const bool known = isAt (remote, remoteEntries.end(), id);

                // An id of our own is ours, whatever another registry claims.
                const bool ours =
                    ! known
                    && (isAt (status, statuses.end(), id) || reservedIDs.count (id) > 0 || statuses.count (id) > 0);

                if (! ours)
                {
                    if (! known)
                    {
                        // The hints are the positions advanceTo found, so each insert costs
                        // nothing extra to place.
                        remote = remoteEntries.emplace_hint (remote, id, RemoteEntry {});
                        status = statuses.emplace_hint (status, id, incoming);
                        joined.emplace_back (byID[i]->joinOrder, id);
                        ++statusShape;

                        // The new status was made from incoming, so its solo is counted here and
                        // the check below finds no difference.
                        if (incoming.soloed)
                            ++numSoloed;
                    }

                    merged = { true, status, remote };
                }
            }

            if (! merged.taken)
            {
                // A cleared id marks the instance as skipped for the metering pass below.
                incoming.pluginID.clear();
                continue;
            }

            auto& entry = merged.remote->second;
            entry.seenMs = seenMs;

            if (entry.sentFlags)
            {
                // For example, with our flags sent at sequence 20, an incoming report at 19 has
                // its flags replaced by ours, and one at 20 clears sentFlags and is taken as it
                // stands.
                if (incoming.appliedCommandSequence >= entry.sentFlags->commandSequence)
                {
                    entry.sentFlags.reset();
                }
                else
                {
                    incoming.visible = entry.sentFlags->visible;
                    incoming.muted = entry.sentFlags->muted;
                    incoming.soloed = entry.sentFlags->soloed;
                    incoming.listenMono = entry.sentFlags->listenMono;
                }
            }

            auto& current = merged.status->second;

            if (current.soloed != incoming.soloed)
                numSoloed += incoming.soloed ? 1 : -1;

            if (! pendingStates.empty())
                dropConfirmedPendingStateLocked (incoming);

            // Swapped, not copied: the texts are the same ones on every tick, and a copy of a
            // text costs two atomic counts. incoming keeps the same id.
            std::swap (current, incoming);
        }

        // Recorded after the inserts above, so the next call with the same instances can reuse
        // these entries.
        mergedShape = statusShape;

        // Newcomers go into insertionOrder by their join order after the walk, once the map
        // iterators are no longer in use.
        for (auto& [place, id] : joined)
            insertInFieldOrderLocked (id, place);

        // An instance the field no longer holds has left: its registry left, or its process
        // is gone. A record skipped once, while it was being written, is not a departure.
        for (const auto& [id, entry] : remoteEntries)
            if (seenMs - entry.seenMs > remoteDepartureMs)
                gone.push_back (id);

        for (const auto& id : gone)
        {
            eraseStatusEntriesLocked (id);
            remoteEntries.erase (id);
        }
    }

    const juce::ScopedLock sl (meteringLock);

    // Frames are located again only when the instances or the frame map's entries changed; the
    // values are copied on every call below.
    if (! sameInstances || mergedFramesShape != meteringShape)
    {
        mergedFrames.clear();
        auto frame = meteringFrames.begin();

        for (const auto* instance : byID)
        {
            const auto& id = instance->status.pluginID;

            if (id.isEmpty())
            {
                // end() keeps mergedFrames in step with byID by index for skipped instances.
                mergedFrames.push_back (meteringFrames.end());
                continue;
            }

            frame = advanceTo (frame, meteringFrames.end(), id);

            if (! isAt (frame, meteringFrames.end(), id))
            {
                // A first frame for a newcomer is inserted and moves meteringShape, which also
                // rebuilds ownFieldInstances' frame list.
                frame = meteringFrames.emplace_hint (frame, id, instance->metering);
                ++meteringShape;
            }

            mergedFrames.push_back (frame);
        }

        mergedFramesShape = meteringShape;
    }

    for (size_t i = 0; i < byID.size(); ++i)
        if (mergedFrames[i] != meteringFrames.end())
            mergedFrames[i]->second = byID[i]->metering;

    if (! gone.empty())
    {
        for (const auto& id : gone)
            meteringFrames.erase (id);

        // Erasing frames invalidates cached frame iterators, so the shape moves.
        ++meteringShape;
    }
}

//==============================================================================
WholefieldSlotsState SharedStatusManager::getWholefieldSlotsState() const
{
    const juce::ScopedLock sl (statusLock);
    return wholefieldSlots;
}

std::int32_t SharedStatusManager::getWholefieldSlotsRevision() const
{
    const juce::ScopedLock sl (statusLock);
    return wholefieldSlots.revision;
}

std::uint64_t SharedStatusManager::getWholefieldSlotsVersion() const
{
    const juce::ScopedLock sl (statusLock);
    return wholefieldSlotsVersion;
}

SharedStatusManager::WholefieldSlotsText SharedStatusManager::getWholefieldSlotsText() const
{
    WholefieldSlotsState state;
    std::uint64_t version = 0;

    {
        const juce::ScopedLock sl (statusLock);

        // The cached text is served while no slot change has come since it was made.
        if (serialisedSlots.version == wholefieldSlotsVersion)
            return serialisedSlots;

        state = wholefieldSlots;
        version = wholefieldSlotsVersion;
    }

    // Serialised outside the lock; the first caller after a change does it for everyone.
    WholefieldSlotsText serialised { version, serialiseWholefieldSlotsState (state) };

    const juce::ScopedLock sl (statusLock);

    // Stored only if no change came while serialising, so older text never stands for a newer
    // state.
    if (wholefieldSlotsVersion == version)
        serialisedSlots = serialised;

    return serialised;
}

namespace
{
    std::int32_t clampSlotIndex (std::int64_t index) noexcept
    {
        constexpr auto lastSlot = WholefieldSlotsState::numSlots - 1;
        // An index above the last slot becomes the last slot; any negative index becomes -1.
        return index > lastSlot ? lastSlot : (index < 0 ? -1 : static_cast<std::int32_t> (index));
    }

    bool isSlotIndex (int index) noexcept
    {
        return index >= 0 && index < WholefieldSlotsState::numSlots;
    }

    /** The next revision; at the largest one it stays there, so no later write looks older. */
    std::int32_t nextRevision (std::int32_t revision) noexcept
    {
        // Saturates at the largest int32, e.g. the maximum value stays the maximum instead of
        // wrapping to a negative.
        return revision < std::numeric_limits<std::int32_t>::max() ? revision + 1 : revision;
    }
} // namespace

void SharedStatusManager::importWholefieldSlotsIfNewer (const WholefieldSlotsState& candidate)
{
    const juce::ScopedLock sl (statusLock);

    // Only a strictly higher revision replaces ours; an equal one leaves the local state as it is.
    if (candidate.revision <= wholefieldSlots.revision)
        return;

    wholefieldSlots = candidate;
    // The slot index from another registry is clamped before use, as it may lie outside the slot
    // array.
    wholefieldSlots.currentSlotIndex = clampSlotIndex (candidate.currentSlotIndex);
    ++wholefieldSlotsVersion;
}

// Stores a layout in a slot, makes that slot current, and stamps both the slot and the whole state
// with the next revision so other registries import it. An out-of-range index is ignored.
void SharedStatusManager::writeWholefieldSlot (int index,
                                               const std::vector<WholefieldInstanceState>& instances,
                                               double storedAt)
{
    if (! isSlotIndex (index))
        return;

    const juce::ScopedLock sl (statusLock);

    wholefieldSlots.revision = nextRevision (wholefieldSlots.revision);
    auto& slot = wholefieldSlots.slots[static_cast<size_t> (index)];
    slot.hasLayout = true;
    slot.storedAt = storedAt;
    slot.revision = wholefieldSlots.revision;
    slot.instances = instances;
    wholefieldSlots.currentSlotIndex = index;
    ++wholefieldSlotsVersion;
}

// Returns false for an out-of-range index, an empty slot, or the slot already current; only a real
// change raises the revision.
bool SharedStatusManager::selectWholefieldSlot (int index)
{
    if (! isSlotIndex (index))
        return false;

    const juce::ScopedLock sl (statusLock);

    if (! wholefieldSlots.slots[static_cast<size_t> (index)].hasLayout || wholefieldSlots.currentSlotIndex == index)
        return false;

    wholefieldSlots.currentSlotIndex = index;
    wholefieldSlots.revision = nextRevision (wholefieldSlots.revision);
    ++wholefieldSlotsVersion;
    return true;
}

// Writes the slots as JSON with a format version of 3; revisions and the slot index go out as ints
// and floats as doubles.
juce::String SharedStatusManager::serialiseWholefieldSlotsState (const WholefieldSlotsState& state)
{
    juce::Array<juce::var> slots;

    for (const auto& slot : state.slots)
    {
        juce::Array<juce::var> instances;

        for (const auto& instance : slot.instances)
        {
            auto object = std::make_unique<juce::DynamicObject>();
            object->setProperty ("pluginID", instance.pluginID);
            object->setProperty ("trackName", instance.trackName);
            object->setProperty ("pan", static_cast<double> (instance.pan));
            object->setProperty ("ratio", static_cast<double> (instance.ratio));
            object->setProperty ("sideLowCutHz", static_cast<double> (instance.sideLowCutHz));
            object->setProperty ("monoBass", instance.monoBass);
            object->setProperty ("spotlightPercent", static_cast<double> (instance.spotlightPercent));
            object->setProperty ("gainTrimDb", static_cast<double> (instance.gainTrimDb));
            instances.add (juce::var (object.release()));
        }

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("hasLayout", slot.hasLayout);
        object->setProperty ("storedAt", slot.storedAt);
        object->setProperty ("revision", static_cast<int> (slot.revision));
        object->setProperty ("instances", instances);
        slots.add (juce::var (object.release()));
    }

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("version", 3);
    root->setProperty ("revision", static_cast<int> (state.revision));
    root->setProperty ("currentSlotIndex", static_cast<int> (state.currentSlotIndex));
    root->setProperty ("slots", slots);
    return juce::JSON::toString (juce::var (root.release()));
}

namespace
{
    /** A JSON number, boolean or numeric text as a double; anything else, or a non-finite
        value, reads as 0. */
    double readNumber (const juce::var& value) noexcept
    {
        // Booleans are accepted, so true reads as 1; anything not listed here reads as 0.
        if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
            return 0.0;

        const auto number = static_cast<double> (value);
        return std::isfinite (number) ? number : 0.0;
    }

    /** A JSON integer, clamped into 32 bits. */
    std::int64_t readInteger (const juce::var& value) noexcept
    {
        const auto number = readNumber (value);
        // Truncated towards zero, then clamped, e.g. 3.9 gives 3, -3.9 gives -3, and 1e12 gives
        // 2147483647.
        return static_cast<std::int64_t> (juce::jlimit (-2147483648.0, 2147483647.0, std::trunc (number)));
    }

    bool readBool (const juce::var& value) noexcept
    {
        // Any non-zero number is true, e.g. 0.5.
        return ! FloatCompare::exactlyEqual (readNumber (value), 0.0);
    }

    juce::String readString (const juce::var& value)
    {
        return value.isString() ? value.toString() : juce::String();
    }

    float readFloat (const juce::var& value) noexcept
    {
        // Clamped below the float maximum so the cast never yields infinity.
        return static_cast<float> (juce::jlimit (-3.0e38, 3.0e38, readNumber (value)));
    }

    WholefieldInstanceState readInstance (const juce::var& object)
    {
        WholefieldInstanceState instance;
        instance.pluginID = readString (object["pluginID"]);
        instance.trackName = readString (object["trackName"]);
        instance.pan = readFloat (object["pan"]);
        instance.ratio = readFloat (object["ratio"]);
        instance.sideLowCutHz = readFloat (object["sideLowCutHz"]);
        instance.monoBass = readBool (object["monoBass"]);
        // Spotlight and gain trim are clamped to their parameter ranges; pan, ratio and side low
        // cut are taken as read.
        instance.spotlightPercent =
            AstrelParameters::clamp (AstrelParameters::Index::spotlight, readFloat (object["spotlightPercent"]));
        instance.gainTrimDb =
            AstrelParameters::clamp (AstrelParameters::Index::gainTrimDb, readFloat (object["gainTrimDb"]));
        return instance;
    }

    WholefieldSlot readSlot (const juce::var& object)
    {
        WholefieldSlot slot;
        slot.hasLayout = readBool (object["hasLayout"]);
        slot.storedAt = readNumber (object["storedAt"]);
        slot.revision = static_cast<std::int32_t> (readInteger (object["revision"]));

        // Elements that are not objects, and instances without a pluginID, are dropped.
        if (const auto* instances = object["instances"].getArray())
            for (const auto& element : *instances)
                if (element.getDynamicObject() != nullptr)
                    if (auto instance = readInstance (element); instance.pluginID.isNotEmpty())
                        slot.instances.push_back (std::move (instance));

        return slot;
    }
} // namespace

// Parses slot state text. Empty, too deeply nested or unparsable text gives a default state. Slots
// beyond numSlots are ignored, and missing slots keep their defaults.
WholefieldSlotsState SharedStatusManager::deserialiseWholefieldSlotsState (const juce::String& text)
{
    WholefieldSlotsState state;

    if (text.trim().isEmpty())
        return state;

    juce::var root;

    // The text nests five levels deep; anything far deeper, or with integers too long for
    // the framework's parser, is malformed.
    if (! TextChecks::isShallowJsonWithSaneNumbers (text, 32) || juce::JSON::parse (text, root).failed()
        || root.getDynamicObject() == nullptr)
        return state;

    state.revision = static_cast<std::int32_t> (readInteger (root["revision"]));
    state.currentSlotIndex = clampSlotIndex (readInteger (root["currentSlotIndex"]));

    if (const auto* slots = root["slots"].getArray())
        for (int i = 0; i < std::min (slots->size(), WholefieldSlotsState::numSlots); ++i)
            if (slots->getReference (i).getDynamicObject() != nullptr)
                state.slots[static_cast<size_t> (i)] = readSlot (slots->getReference (i));

    // State with a layout but no whole revision is given at least revision 1, so it reads as newer
    // than a state with none. For example, layouts at slot revisions 0 and 4 give 4; layouts only
    // at revision 0 give 1.
    if (state.revision < 1)
    {
        bool anyLayout = false;
        std::int32_t largest = 0;

        for (const auto& slot : state.slots)
        {
            if (slot.hasLayout)
            {
                anyLayout = true;
                largest = std::max (largest, std::max<std::int32_t> (slot.revision, 0));
            }
        }

        if (anyLayout)
            state.revision = std::max<std::int32_t> (1, largest);
    }

    return state;
}
