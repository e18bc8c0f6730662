#include "SharedField.h"

#include <algorithm>

std::unique_ptr<SharedField> SharedField::join()
{
    return std::unique_ptr<SharedField> (new SharedField());
}

SharedField::SharedField()
{
    tryToJoin (SharedFieldSegment::nowMs());
}

SharedField::~SharedField()
{
    if (segment != nullptr)
        segment->leave();
}

void SharedField::tryToJoin (double nowMs)
{
    lastJoinAttemptMs = nowMs;
    juce::String why;

    if (segment == nullptr)
        segment = SharedFieldSegment::open (SharedFieldSegment::fieldNameFromEnvironment(), why);

    if (segment != nullptr && segment->join (nowMs))
    {
        segment->setEditorsOpen (editorsOpen);
        segment->takeSequenceNumbersAbove (lastSequence);
        problem = {};
        lastLookAfterMs = nowMs;
        return;
    }

    if (segment != nullptr)
        why = "the shared field is full (" + juce::String (SharedFieldSegment::maxRegistries) + " processes)";

    const auto text = "Instances in other processes are not shown here: " + why + ".";

    if (text != problem)
    {
        DBG ("Astrel: " << text);
    }

    problem = text;
}

void SharedField::keepAlive()
{
    const auto nowMs = SharedFieldSegment::nowMs();

    // Alone, the registry asks again every second: a field with room for it may come.
    if (! isJoined())
    {
        if (! (nowMs >= lastJoinAttemptMs && nowMs - lastJoinAttemptMs < lookAfterIntervalMs))
            tryToJoin (nowMs);

        if (! isJoined())
            return;
    }

    segment->beat (nowMs);

    // A process that has gone leaves within a second; looking for one costs a signal and a
    // read of the system's process table per registry, so it is not done on every tick.
    if (! (nowMs >= lastPurgeMs && nowMs - lastPurgeMs < purgeIntervalMs))
    {
        segment->purgeDeparted();
        lastPurgeMs = nowMs;
    }

    if (! (nowMs >= lastLookAfterMs && nowMs - lastLookAfterMs < lookAfterIntervalMs))
        lookAfterField (nowMs);
}

void SharedField::lookAfterField (double nowMs)
{
    lastLookAfterMs = nowMs;
    segment->maintain();
    segment->takeSequenceNumbersAbove (lastSequence);

    if (auto older = segment->openOlderField(); older != nullptr && older->join (nowMs))
        moveTo (std::move (older));

    unshownInstances = segment->countUnshownInstances();
}

void SharedField::moveTo (std::unique_ptr<SharedFieldSegment> olderField)
{
    segment->leave();
    segment = std::move (olderField);
    segment->setEditorsOpen (editorsOpen);
    segment->takeSequenceNumbersAbove (lastSequence);

    // Everything of ours goes out to the new field, and everything of it is read.
    publishedSlotsVersion = 0;
    refusedSlotsRevision = 0;
    ownSlotsRevisionAtLastLook = 0;
    othersRead.forget();
    ownPublished.forget();
}

void SharedField::setEditorsOpen (bool open)
{
    editorsOpen = open;

    if (isJoined())
        segment->setEditorsOpen (open);
}

SharedField::OwnInstancesDue SharedField::ownInstancesDue (std::uint64_t ownChanges)
{
    if (! isJoined())
        return OwnInstancesDue::nothing;

    if (ownPublished.isDue (ownChanges, SharedFieldSegment::nowMs()))
        return OwnInstancesDue::everything;

    return segment->isAnyEditorOpen() ? OwnInstancesDue::liveValues : OwnInstancesDue::nothing;
}

void SharedField::publish (std::vector<FieldInstance> ownInstances,
                           OwnInstancesDue due,
                           std::uint64_t ownChanges,
                           const SharedStatusManager::WholefieldSlotsText& ownSlots,
                           std::int32_t ownSlotsRevision)
{
    if (! isJoined())
        return;

    const auto nowMs = SharedFieldSegment::nowMs();
    sendBacklog (nowMs);

    if (due == OwnInstancesDue::liveValues)
    {
        segment->publishLiveValues (ownInstances, nowMs);
    }
    else if (due == OwnInstancesDue::everything)
    {
        segment->publish (std::move (ownInstances), nowMs);
        ownPublished.see (ownChanges, nowMs);
    }

    if (ownSlots.version != publishedSlotsVersion && ownSlotsRevision > 0
        && segment->publishSlotsText (ownSlotsRevision, ownSlots.text))
        publishedSlotsVersion = ownSlots.version;
}

SharedField::Incoming SharedField::takeIn (std::int32_t ownSlotsRevision, bool evenIfUnchanged)
{
    Incoming incoming;

    if (! isJoined())
        return incoming;

    const auto nowMs = SharedFieldSegment::nowMs();

    // Counted before reading: a change made while the records are read moves the count past
    // this, so the next call reads again.
    const auto changes = segment->changeCount();

    if (evenIfUnchanged || othersRead.isDue (changes, nowMs))
    {
        incoming.instances = segment->readOthers (nowMs, false);
        incoming.instancesRead = true;
        othersRead.see (changes, nowMs);
    }

    // Newer slots than ours come with a change of the field, unless ours changed meanwhile.
    if (! incoming.instancesRead && ownSlotsRevision == ownSlotsRevisionAtLastLook)
        return incoming;

    ownSlotsRevisionAtLastLook = ownSlotsRevision;

    // The text is read, and parsed, only when it is newer than ours and not known to be bad.
    const auto newestRevision = segment->newestSlotsRevision().value_or (0);

    if (newestRevision <= ownSlotsRevision || newestRevision == refusedSlotsRevision)
        return incoming;

    if (auto newest = segment->readNewestSlotsText(); newest && newest->first > ownSlotsRevision)
    {
        auto slots = SharedStatusManager::deserialiseWholefieldSlotsState (newest->second);

        // A text that does not hold the revision it was published under is not taken.
        if (slots.revision == newest->first)
            incoming.newerSlots = std::move (slots);
        else
            refusedSlotsRevision = newest->first;
    }

    return incoming;
}

void SharedField::republish (const FieldInstance& instance)
{
    if (isJoined())
        segment->republish (instance, SharedFieldSegment::nowMs());
}

std::vector<AstrelCommand> SharedField::takeCommands()
{
    if (! isJoined())
        return {};

    return segment->takeCommandsOfOwnInstances (SharedFieldSegment::nowMs());
}

void SharedField::send (const AstrelCommand& command)
{
    if (! isJoined())
        return;

    // Commands to one instance keep their order: once one waits, the later ones wait behind
    // it. Those to other instances go on.

    const auto sameTarget = [&command] (const AstrelCommand& waiting) {
        return waiting.targetPluginID == command.targetPluginID;
    };

    if (std::none_of (backlog.begin(), backlog.end(), sameTarget)
        && segment->post (command, SharedFieldSegment::nowMs()) != SharedFieldSegment::PostResult::full)
        return;

    // A waiting update of the same gesture gives way to the newer one.
    if (command.phase == AstrelCommandPhase::update)
    {
        const auto older = std::find_if (backlog.rbegin(), backlog.rend(), [&] (const AstrelCommand& waiting) {
            return sameTarget (waiting) && waiting.phase == AstrelCommandPhase::update
                   && waiting.gestureId == command.gestureId;
        });

        if (older != backlog.rend())
        {
            *older = command;
            return;
        }
    }

    if (backlog.size() >= maxBacklog)
        return;

    backlog.push_back (command);
}

void SharedField::sendBacklog (double nowMs)
{
    std::vector<juce::String> blocked;

    for (auto command = backlog.begin(); command != backlog.end();)
    {
        if (std::find (blocked.begin(), blocked.end(), command->targetPluginID) == blocked.end())
        {
            // An instance that has left takes nothing more: its commands are dropped.
            if (segment->post (*command, nowMs) != SharedFieldSegment::PostResult::full)
            {
                command = backlog.erase (command);
                continue;
            }

            blocked.push_back (command->targetPluginID);
        }

        ++command;
    }
}

std::uint64_t SharedField::takeCommandSequence()
{
    // Numbers keep rising across a move to another field, or a time alone.
    const auto fromField = isJoined() ? segment->takeSequenceNumber() : 0;
    lastSequence = std::max (lastSequence + 1, fromField);
    return lastSequence;
}
