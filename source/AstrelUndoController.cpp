/*
 * Turns editor requests into numbered per-instance commands and records them as undo steps in one
 * shared history. AstrelCommandController sanitises and filters patches, and sends one command per
 * target through the registry, either as a one-shot edit or as a gesture with begin, update, end
 * and cancel phases. AstrelUndoController snapshots the targets' values from the registry before
 * an edit and works out the after states from the commands that were sent. Undo and redo replay
 * those snapshots through the command controller with recording switched off. A gesture must begin
 * before its updates, and its end or cancel closes both the command gesture and the pending undo
 * snapshot.
 */
#include "AstrelUndoController.h"

#include <algorithm>

namespace
{
    /** The distinct non-empty ids, in the order they first appear. */
    std::vector<juce::String> distinctIDs (const std::vector<juce::String>& ids)
    {
        // Finding each id is a linear search, which keeps first-seen order: { "a", "", "b", "a" }
        // becomes { "a", "b" }.
        std::vector<juce::String> result;

        for (const auto& id : ids)
            if (id.isNotEmpty() && std::find (result.begin(), result.end(), id) == result.end())
                result.push_back (id);

        return result;
    }

    bool passesFilter (const AstrelTargetPatch& sanitised)
    {
        // A patch is kept only if it names an instance and sets at least one value or flag.
        return sanitised.pluginID.isNotEmpty() && ! sanitised.isEmpty();
    }

    void copyValueBlock (const AstrelTargetPatch& patch, AstrelCommand& command)
    {
        // Only the value block and the four flags are copied; the caller sets id, phase, origin
        // and sequence.
        command.values = patch.values;
        command.visible = patch.visible;
        command.muted = patch.muted;
        command.soloed = patch.soloed;
        command.listenMono = patch.listenMono;
    }

    /** Every engaged field of the patch overwrites the merged one. */
    void mergeInto (AstrelTargetPatch& merged, const AstrelTargetPatch& patch)
    {
        const auto take = [] (auto& into, const auto& from) {
            if (from)
                into = from;
        };

        // Later patches win field by field, so a drag's updates pile up into one latest patch per
        // target.
        merged.values.overlay (patch.values);
        take (merged.visible, patch.visible);
        take (merged.muted, patch.muted);
        take (merged.soloed, patch.soloed);
        take (merged.listenMono, patch.listenMono);
    }

    bool isTarget (const AstrelCommandController::ActiveGesture& gesture, const juce::String& id)
    {
        return std::find (gesture.targetIDs.begin(), gesture.targetIDs.end(), id) != gesture.targetIDs.end();
    }

    AstrelTargetPatch patchWithoutValues (const juce::String& id)
    {
        AstrelTargetPatch patch;
        patch.pluginID = id;
        return patch;
    }
} // namespace

//==============================================================================
AstrelUndoableAction::AstrelUndoableAction (AstrelUndoController& controller,
                                            std::vector<AstrelUndoState> beforeStates,
                                            std::vector<AstrelUndoState> afterStates)
    : owner (controller)
    , before (std::move (beforeStates))
    , after (std::move (afterStates))
{
}

// Later calls come from redo and replay the after states.
bool AstrelUndoableAction::perform()
{
    // The first perform comes from the undo manager as the step is recorded; the values
    // have already reached the instances through the edit's own commands.
    if (skipFirstPerform)
    {
        skipFirstPerform = false;
        return true;
    }

    owner.applyStates (after);
    return true;
}

bool AstrelUndoableAction::undo()
{
    owner.applyStates (before);
    return true;
}

int AstrelUndoableAction::getSizeInUnits()
{
    // At least one unit, so the undo manager still counts a step whose state lists are empty.
    return std::max (1, static_cast<int> (before.size() + after.size()));
}

//==============================================================================
AstrelUndoController::AstrelUndoController (SharedStatusManager& owner)
    : registry (owner)
{
}

std::vector<AstrelUndoState> AstrelUndoController::captureStatesForIDs (const std::vector<juce::String>& ids) const
{
    // Ids the registry has no status for are skipped, so the result may be shorter than the ids,
    // or empty.
    const auto statuses = registry.getStatuses();
    std::vector<AstrelUndoState> states;

    for (const auto& id : distinctIDs (ids))
    {
        const auto status = statuses.find (id);

        if (status == statuses.end())
            continue;

        states.push_back ({ id, AstrelInstanceValues::of (status->second) });
    }

    return states;
}

void AstrelUndoController::beginGesture (const juce::String& transactionName, const std::vector<juce::String>& ids)
{
    auto before = captureStatesForIDs (ids);

    // If no target is known, nothing is marked pending, so the matching endGestureWithCommands
    // records nothing.
    if (before.empty())
        return;

    const juce::ScopedLock sl (undoLock);
    pendingGesture = true;
    pendingName = transactionName;
    pendingBefore = std::move (before);
}

void AstrelUndoController::cancelGesture()
{
    const juce::ScopedLock sl (undoLock);
    pendingGesture = false;
    pendingName.clear();
    pendingBefore.clear();
}

namespace
{
    /** Applies the commands' instance values to the states of their targets, in order;
        commands for ids without a state are skipped. */
    void applyCommandValues (std::vector<AstrelUndoState>& states, const std::vector<AstrelCommand>& commands)
    {
        for (const auto& command : commands)
        {
            if (command.targetPluginID.isEmpty())
                continue;

            auto state = std::find_if (states.begin(), states.end(), [&command] (const AstrelUndoState& s) {
                return s.pluginID == command.targetPluginID;
            });

            if (state == states.end())
                continue;

            // Values are clamped into range before they count as the after state, the same way
            // applyStates clamps on replay.
            state->values.overlay (command.values.clamped());
        }
    }

    /** A step keeps an instance's name only where it changed it (a rename). Replaying a name
        it did not change would take the track's name from whoever gave it since, and make it
        the user's. */
    void keepOnlyChangedNames (std::vector<AstrelUndoState>& before, std::vector<AstrelUndoState>& after)
    {
        for (auto& b : before)
        {
            const auto a = std::find_if (after.begin(), after.end(), [&b] (const AstrelUndoState& s) {
                return s.pluginID == b.pluginID;
            });

            if (a == after.end())
                continue;

            const auto& was = b.values;
            const auto& is = a->values;

            // Names are dropped when they match and either both are absent or their sources match
            // too. For example, "Vox" to "Vox" with the source unchanged is dropped, while "Vox"
            // to "Lead" stays in both states so undo and redo restore it.
            if (was.trackName == is.trackName && (! was.trackName || was.trackNameSource == is.trackNameSource))
            {
                b.values.trackName.reset();
                a->values.trackName.reset();
            }
        }
    }
} // namespace

void AstrelUndoController::endGestureWithCommands (const std::vector<AstrelCommand>& commands)
{
    std::vector<AstrelUndoState> before;
    juce::String name;

    {
        // The pending snapshot is taken and cleared under the lock, and recording happens outside
        // it, so a new gesture can begin while this one is recorded.
        const juce::ScopedLock sl (undoLock);

        if (! pendingGesture)
            return;

        before = std::move (pendingBefore);
        name = pendingName;
        pendingBefore.clear();
        pendingName.clear();
        pendingGesture = false;
    }

    record (name, std::move (before), commands);
}

void AstrelUndoController::recordEdit (const juce::String& transactionName,
                                       std::vector<AstrelUndoState> before,
                                       const std::vector<AstrelCommand>& commands)
{
    // States replayed by undo or redo must not become new steps.
    if (before.empty() || isApplyingStates)
        return;

    // An edit still open (a drag under way) ends after this one, so this one goes before it
    // in the history: it starts from the states the open edit started from, and the open
    // edit then starts from what this one left.
    {
        const juce::ScopedLock sl (undoLock);

        if (pendingGesture)
        {
            for (auto& state : before)
            {
                const auto open =
                    std::find_if (pendingBefore.begin(), pendingBefore.end(), [&state] (const AstrelUndoState& s) {
                        return s.pluginID == state.pluginID;
                    });

                // This edit's before state for an instance the open gesture covers is the
                // gesture's own starting state.
                if (open != pendingBefore.end())
                    state = *open;
            }

            // The open gesture's snapshot moves forward by this edit, so when the gesture ends its
            // step undoes only the drag.
            applyCommandValues (pendingBefore, commands);
        }
    }

    record (transactionName, std::move (before), commands);
}

void AstrelUndoController::record (const juce::String& name,
                                   std::vector<AstrelUndoState> before,
                                   const std::vector<AstrelCommand>& commands)
{
    std::vector<AstrelUndoState> after;

    // With no commands, the after states are read back from the registry for the same ids.
    if (commands.empty())
    {
        std::vector<juce::String> ids;

        for (const auto& state : before)
            ids.push_back (state.pluginID);

        after = captureStatesForIDs (ids);
    }
    else
    {
        // Otherwise the after states are the before states with the commands overlaid, which does
        // not depend on when the instances apply them.
        after = before;
        applyCommandValues (after, commands);
    }

    // Neither branch records during a replay.
    if (isApplyingStates)
        return;

    keepOnlyChangedNames (before, after);

    const bool changed = std::any_of (before.begin(), before.end(), [&after] (const AstrelUndoState& b) {
        const auto a = std::find_if (after.begin(), after.end(), [&b] (const AstrelUndoState& s) {
            return s.pluginID == b.pluginID;
        });

        return a != after.end() && ! b.isEquivalentTo (*a);
    });

    // An edit that changes nothing within the tolerance leaves the history untouched.
    if (! changed)
        return;

    undoManager.beginNewTransaction (name.trim().isEmpty() ? juce::String ("Astrel Edit") : name);
    // The undo manager calls perform() at once, and that first call is skipped because the values
    // are already sent.
    undoManager.perform (new AstrelUndoableAction (*this, std::move (before), std::move (after)));
}

void AstrelUndoController::applyStates (const std::vector<AstrelUndoState>& states)
{
    // The earlier flag is saved and restored, so a nested call does not switch recording back on
    // too early.
    const auto wasApplying = isApplyingStates;
    isApplyingStates = true;

    std::vector<AstrelTargetPatch> patches;

    for (const auto& state : states)
    {
        if (state.pluginID.isEmpty())
            continue;

        AstrelTargetPatch patch;
        patch.pluginID = state.pluginID;

        patch.values = state.values.clamped();

        patches.push_back (patch);
    }

    // Policy none stops perform() from recording. Immediate delivery means the instances get the
    // values now rather than later.
    registry.getCommandController().perform ("Undo/Redo",
                                             patches,
                                             AstrelCommandOrigin::undoRedo,
                                             AstrelUndoPolicy::none,
                                             AstrelCommandDelivery::immediate);
    isApplyingStates = wasApplying;
}

bool AstrelUndoController::canUndo() const
{
    return undoManager.canUndo();
}

bool AstrelUndoController::canRedo() const
{
    return undoManager.canRedo();
}

bool AstrelUndoController::undo()
{
    return undoManager.undo();
}

bool AstrelUndoController::redo()
{
    return undoManager.redo();
}

juce::String AstrelUndoController::getUndoDescription() const
{
    return undoManager.getUndoDescription();
}

juce::String AstrelUndoController::getRedoDescription() const
{
    return undoManager.getRedoDescription();
}

//==============================================================================
AstrelCommandController::AstrelCommandController (SharedStatusManager& owner)
    : registry (owner)
{
}

AstrelTargetPatch AstrelCommandController::sanitise (const AstrelTargetPatch& patch)
{
    // Only the values are sanitised; the id and flags are copied as they are.
    auto result = patch;
    result.values = patch.values.sanitised();
    return result;
}

void AstrelCommandController::dispatch (AstrelCommand command)
{
    // Every dispatched command takes a fresh number from the registry.
    command.sequence = registry.takeCommandSequence();
    registry.dispatchCommand (command);
}

std::vector<AstrelCommand> AstrelCommandController::perform (const juce::String& name,
                                                             const std::vector<AstrelTargetPatch>& patches,
                                                             AstrelCommandOrigin origin,
                                                             AstrelUndoPolicy undoPolicy,
                                                             AstrelCommandDelivery delivery)
{
    std::vector<AstrelTargetPatch> retained;
    std::vector<juce::String> ids;

    for (const auto& patch : patches)
    {
        auto sanitised = sanitise (patch);

        // Patches with no id or nothing to set are dropped before any snapshot or command.
        if (! passesFilter (sanitised))
            continue;

        ids.push_back (sanitised.pluginID);
        retained.push_back (std::move (sanitised));
    }

    // Nothing left means no commands and no undo step.
    if (retained.empty())
        return {};

    const bool record = undoPolicy == AstrelUndoPolicy::record;
    std::vector<AstrelUndoState> before;

    // A one-shot edit keeps a step of its own and leaves an edit that is still open (a drag
    // under way) alone.
    if (record)
        before = registry.getUndoController().captureStatesForIDs (distinctIDs (ids));

    std::vector<AstrelCommand> sent;

    // Patches that name the same instance twice give two commands, in the order they came.
    for (const auto& patch : retained)
    {
        AstrelCommand command;
        command.sequence = registry.takeCommandSequence();
        command.targetPluginID = patch.pluginID;
        command.origin = origin;
        command.phase = AstrelCommandPhase::oneShot;
        command.delivery = delivery;
        command.undoPolicy = undoPolicy;
        copyValueBlock (patch, command);
        registry.dispatchCommand (command);
        sent.push_back (command);
    }

    // The after states come from the commands sent, so recording does not wait for the instances.
    if (record)
        registry.getUndoController().recordEdit (name, std::move (before), sent);

    return sent;
}

std::uint64_t AstrelCommandController::beginGesture (const juce::String& name,
                                                     const std::vector<juce::String>& targetIDs,
                                                     AstrelCommandOrigin origin,
                                                     std::uint32_t paramMask)
{
    // One gesture at a time: a running one is cancelled, its undo snapshot dropped, before the new
    // one starts.
    if (const auto running = getActiveGestureId(); running != 0)
        cancelGesture (running);

    ActiveGesture gesture;
    gesture.targetIDs = distinctIDs (targetIDs);

    // Empty or all-blank targets start nothing and return 0, the same value getActiveGestureId
    // uses for no gesture.
    if (gesture.targetIDs.empty())
        return 0;

    // Ids start at 1 and only grow, so 0 never names a gesture.
    gesture.gestureId = nextGestureId.fetch_add (1);
    gesture.name = name;
    gesture.origin = origin;
    gesture.undoPolicy = AstrelUndoPolicy::record;
    gesture.paramMask = paramMask;

    {
        const juce::ScopedLock sl (gestureLock);
        activeGesture = gesture;
    }

    // The undo snapshot is taken before any begin command goes out.
    registry.getUndoController().beginGesture (name, gesture.targetIDs);

    for (const auto& target : gesture.targetIDs)
        dispatch (makeCommand (gesture, AstrelCommandPhase::begin, patchWithoutValues (target)));

    return gesture.gestureId;
}

std::vector<AstrelTargetPatch> AstrelCommandController::mergeIntoGesture (ActiveGesture& gesture,
                                                                          const std::vector<AstrelTargetPatch>& patches)
{
    std::vector<AstrelTargetPatch> merged;

    for (const auto& patch : patches)
    {
        auto sanitised = sanitise (patch);

        if (! passesFilter (sanitised) || ! isTarget (gesture, sanitised.pluginID))
            continue;

        // The map entry is created on first use, so its id is set before merging.
        auto& latest = gesture.latestPatches[sanitised.pluginID];
        latest.pluginID = sanitised.pluginID;
        mergeInto (latest, sanitised);
        // The sanitised patch is returned rather than the merged one, so update commands carry
        // only this call's values.
        merged.push_back (std::move (sanitised));
    }

    return merged;
}

void AstrelCommandController::updateGesture (std::uint64_t gestureId, const std::vector<AstrelTargetPatch>& patches)
{
    ActiveGesture gesture;
    std::vector<AstrelTargetPatch> toSend;

    {
        const juce::ScopedLock sl (gestureLock);

        // A stale or unknown id is ignored, so a late update from an ended or replaced gesture
        // sends nothing.
        if (! activeGesture || activeGesture->gestureId != gestureId)
            return;

        toSend = mergeIntoGesture (*activeGesture, patches);
        // A copy is made, so commands are sent outside the gesture lock.
        gesture = *activeGesture;
    }

    for (const auto& patch : toSend)
        dispatch (makeCommand (gesture, AstrelCommandPhase::update, patch));
}

void AstrelCommandController::endGesture (std::uint64_t gestureId, const std::vector<AstrelTargetPatch>& finalPatches)
{
    ActiveGesture gesture;

    {
        const juce::ScopedLock sl (gestureLock);

        if (! activeGesture || activeGesture->gestureId != gestureId)
            return;

        // Final patches are merged into the latest ones; they are not sent on their own.
        mergeIntoGesture (*activeGesture, finalPatches);
        gesture = std::move (*activeGesture);
        activeGesture.reset();
    }

    std::vector<AstrelCommand> withValues;

    for (const auto& target : gesture.targetIDs)
    {
        const auto latest = gesture.latestPatches.find (target);
        // A target that never got values still gets an end command, with nothing set.
        const auto patch = latest != gesture.latestPatches.end() ? latest->second : patchWithoutValues (target);

        auto command = makeCommand (gesture, AstrelCommandPhase::end, patch);
        // makeCommand leaves the sequence unset, so it is numbered here, as dispatch does.
        command.sequence = registry.takeCommandSequence();
        registry.dispatchCommand (command);

        // Only ends that carry values count towards the undo step.
        if (! patch.isEmpty())
            withValues.push_back (command);
    }

    // A gesture that set nothing drops its snapshot instead of recording an empty step.
    if (withValues.empty())
        registry.getUndoController().cancelGesture();
    else
        registry.getUndoController().endGestureWithCommands (withValues);
}

void AstrelCommandController::cancelGesture (std::uint64_t gestureId)
{
    ActiveGesture gesture;

    {
        const juce::ScopedLock sl (gestureLock);

        if (! activeGesture || activeGesture->gestureId != gestureId)
            return;

        gesture = std::move (*activeGesture);
        activeGesture.reset();
    }

    // States the registry still holds for this gesture are discarded before the cancel commands go
    // out.
    registry.discardPendingStatesOfGesture (gestureId);

    for (const auto& target : gesture.targetIDs)
        dispatch (makeCommand (gesture, AstrelCommandPhase::cancel, patchWithoutValues (target)));

    // The undo snapshot is dropped, so a cancelled gesture never becomes a step.
    registry.getUndoController().cancelGesture();
}

AstrelCommand AstrelCommandController::makeCommand (const ActiveGesture& gesture,
                                                    AstrelCommandPhase phase,
                                                    const AstrelTargetPatch& patch) const
{
    // The sequence stays unset; every caller numbers the command before dispatching it.
    AstrelCommand command;
    command.gestureId = gesture.gestureId;
    command.origin = gesture.origin;
    command.undoPolicy = gesture.undoPolicy;
    command.paramMask = gesture.paramMask;
    command.targetPluginID = patch.pluginID;
    command.phase = phase;
    copyValueBlock (patch, command);
    return command;
}

std::uint64_t AstrelCommandController::getActiveGestureId() const
{
    const juce::ScopedLock sl (gestureLock);
    // Read under the lock, because beginGesture and the end paths change the gesture from other
    // callers.
    return activeGesture ? activeGesture->gestureId : 0;
}
