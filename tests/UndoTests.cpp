/*
 * Tests the shared undo history for edits applied to several linked plugin instances. Edits enter
 * through the command controller, either as a gesture (begin, updates, end or cancel) or as a
 * single perform. The registry queues commands for each instance, and each tick lets the
 * processors apply them. The undo controller turns a finished edit into one named step, unless it
 * is not recordable or changes nothing. Undo and redo replay the step as one-shot commands queued
 * the same way, which is why most checks tick before reading parameters. The track-name tests
 * check how host-given and user-given names survive renames and replays, and how that is saved.
 */
#include "LinkedProcessors.h"

#include <gtest/gtest.h>

namespace
{
    using Origin = AstrelCommandOrigin;

    // Only pan and ratio are set. The other optional fields stay empty, so applying the patch
    // leaves them alone.
    AstrelTargetPatch position (const juce::String& id, float pan, float ratio)
    {
        AstrelTargetPatch patch;
        patch.pluginID = id;
        patch.values.pan = pan;
        patch.values.ratio = ratio;
        return patch;
    }

    /** Drags instances the way the pad does: begin, a few updates, an end with the final spot. */
    void drag (LinkedProcessors& link, const juce::String& name, const std::vector<AstrelTargetPatch>& finalPositions)
    {
        std::vector<juce::String> ids;
        for (const auto& patch : finalPositions)
            ids.push_back (patch.pluginID);

        auto& controller = link.controller();
        // The mask limits the gesture to pan and ratio.
        const auto gesture = controller.beginGesture (name,
                                                      ids,
                                                      Origin::masterPad,
                                                      AstrelParameterMask::pan | AstrelParameterMask::ratio);

        // Steps 1 to 3 send a quarter, a half and three quarters of each target. A final pan of
        // 0.8 passes 0.2, 0.4 and 0.6 before the end sends 0.8. Each update is ticked so the
        // processors really pass through those values.
        for (int step = 1; step <= 3; ++step)
        {
            std::vector<AstrelTargetPatch> partway;
            for (const auto& target : finalPositions)
                partway.push_back (
                    position (target.pluginID, *target.values.pan * step / 4.0f, *target.values.ratio * step / 4.0f));

            controller.updateGesture (gesture, partway);
            link.tick();
        }

        // The step runs from the values captured at beginGesture to these final values. The
        // partway values never appear in the history.
        controller.endGesture (gesture, finalPositions);
        link.tick();
    }

    float pan (LinkedProcessors& link, size_t index)
    {
        // Reads the parameter from the processor, which only changes after a tick.
        return link[index].getPlainValue ("pan");
    }
    float ratio (LinkedProcessors& link, size_t index)
    {
        return link[index].getPlainValue ("ratio");
    }
} // namespace

TEST (Undo, AGestureIsOneStepThatUndoesAndRedoesOnTheInstances)
{
    LinkedProcessors link (3);
    // Ticked so that the -0.2 is published before the drag captures its starting values. Undo must
    // then return to -0.2, not to 0.
    link[1].setParameterPlainValue ("pan", -0.2f);
    link.tick();

    drag (link, "Move Dots", { position (link.id (0), 0.5f, 0.3f), position (link.id (1), 0.8f, 0.6f) });

    EXPECT_NEAR (pan (link, 0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (ratio (link, 1), 0.6f, 1.0e-6f);
    ASSERT_TRUE (link.undo().canUndo());
    EXPECT_EQ (link.undo().getUndoDescription(), "Move Dots");

    ASSERT_TRUE (link.undo().undo());
    EXPECT_FALSE (link.undo().canUndo()) << "exactly one step";
    // The registry's published status changes as soon as undo is called. The processor's parameter
    // only changes once the next tick applies the queued replay.
    EXPECT_NEAR (link.registry().getStatuses().at (link.id (1)).pan, -0.2f, 1.0e-6f) << "shown at once";
    link.tick();
    EXPECT_NEAR (pan (link, 0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (pan (link, 1), -0.2f, 1.0e-6f);
    EXPECT_NEAR (ratio (link, 1), 0.0f, 1.0e-6f);
    EXPECT_FALSE (link.undo().canUndo()) << "the replay records nothing";

    ASSERT_TRUE (link.undo().redo());
    link.tick();
    EXPECT_NEAR (pan (link, 0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (ratio (link, 1), 0.6f, 1.0e-6f);
    EXPECT_NEAR (pan (link, 2), 0.0f, 1.0e-6f) << "untouched by the gesture";
}

TEST (Undo, ReplaysAreOneShotCommandsFromTheUndoController)
{
    LinkedProcessors link (1);
    drag (link, "Move Dot", { position (link.id (0), 0.25f, 0.5f) });

    link.undo().undo();
    // Taken straight after undo, before any tick, so the queue still holds the replay: one command
    // back to the captured start of 0 and 0.
    const auto commands = link.registry().takeQueuedCommands (link.id (0));
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].origin, Origin::undoRedo);
    EXPECT_EQ (commands[0].phase, AstrelCommandPhase::oneShot);
    EXPECT_EQ (commands[0].undoPolicy, AstrelUndoPolicy::none);
    EXPECT_EQ (*commands[0].values.pan, 0.0f);
    EXPECT_EQ (*commands[0].values.ratio, 0.0f);
    EXPECT_FALSE (commands[0].values.trackName) << "a move leaves the name to whoever gave it";
}

TEST (Undo, EditsThatChangeNothingLeaveNoStep)
{
    LinkedProcessors link (2);
    auto& controller = link.controller();

    // A drag back to where it started.
    auto gesture = controller.beginGesture ("Move Dot", { link.id (0) }, Origin::masterPad, 3);
    // The dot went to 0.4 but ends at (0.0004, 0), within tolerance of its (0, 0) start, so no
    // step is recorded.
    controller.updateGesture (gesture, { position (link.id (0), 0.4f, 0.4f) });
    controller.endGesture (gesture, { position (link.id (0), 0.0004f, 0.0f) });
    link.tick();
    EXPECT_FALSE (link.undo().canUndo());

    // A gesture that never carried a value, and a cancelled one.
    gesture = controller.beginGesture ("Nothing", { link.id (0), link.id (1) }, Origin::masterPad, 3);
    // An end with no values, and a cancel after an update, both leave the history empty.
    controller.endGesture (gesture, {});
    gesture = controller.beginGesture ("Cancelled", { link.id (0) }, Origin::masterPad, 3);
    controller.updateGesture (gesture, { position (link.id (0), 0.9f, 0.9f) });
    controller.cancelGesture (gesture);
    EXPECT_FALSE (link.undo().canUndo());

    // Mute, solo, hide and listen-mono edits from the list are not undoable.
    AstrelTargetPatch flags;
    flags.pluginID = link.id (1);
    flags.muted = true;
    flags.visible = false;
    // Mute is sent with policy none. Solo asks to record, yet from the instance list it still adds
    // no step, while the solo itself is applied.
    controller.perform ("Mute Instance",
                        { flags },
                        Origin::instanceList,
                        AstrelUndoPolicy::none,
                        AstrelCommandDelivery::immediate);
    // Clearing muted makes the second command carry only the solo and the hidden flag.
    flags.muted.reset();
    flags.soloed = true;
    controller.perform ("Solo Instance",
                        { flags },
                        Origin::instanceList,
                        AstrelUndoPolicy::record,
                        AstrelCommandDelivery::immediate);
    EXPECT_FALSE (link.undo().canUndo());
    EXPECT_TRUE (link.registry().getStatuses().at (link.id (1)).soloed);

    // Gains: 0.0004 dB is within the tolerance, 0.001 dB is a change.
    for (const auto& [gain, steps] : std::vector<std::pair<float, bool>> { { 0.0004f, false }, { 0.001f, true } })
    {
        AstrelTargetPatch trim;
        trim.pluginID = link.id (0);
        trim.values.gainTrimDb = gain;
        controller.perform ("Gain",
                            { trim },
                            Origin::inspector,
                            AstrelUndoPolicy::record,
                            AstrelCommandDelivery::immediate);
        EXPECT_EQ (link.undo().canUndo(), steps) << gain;
    }
}

TEST (Undo, StepsAreNamedAfterTheirEditOrAstrelEdit)
{
    LinkedProcessors link (1);
    AstrelTargetPatch bypass;
    bypass.pluginID = link.id (0);
    bypass.values.bypass = true;
    // A name of only spaces counts as no name, so the step takes the default description.
    link.controller().perform ("   ",
                               { bypass },
                               Origin::editorAction,
                               AstrelUndoPolicy::record,
                               AstrelCommandDelivery::immediate);
    EXPECT_EQ (link.undo().getUndoDescription(), "Astrel Edit");

    bypass.values.bypass = false;
    link.controller().perform ("Bypass All",
                               { bypass },
                               Origin::editorAction,
                               AstrelUndoPolicy::record,
                               AstrelCommandDelivery::immediate);
    EXPECT_EQ (link.undo().getUndoDescription(), "Bypass All");
}

TEST (Undo, StepsUndoInReverseOrderAndANewEditClearsRedo)
{
    LinkedProcessors link (1);
    drag (link, "First", { position (link.id (0), 0.3f, 0.1f) });
    drag (link, "Second", { position (link.id (0), -0.7f, 0.9f) });

    // The second step is undone first, returning to the first drag's 0.3, then the first step
    // returns to 0.
    link.undo().undo();
    link.tick();
    EXPECT_NEAR (pan (link, 0), 0.3f, 1.0e-6f);
    link.undo().undo();
    link.tick();
    EXPECT_NEAR (pan (link, 0), 0.0f, 1.0e-6f);
    EXPECT_EQ (link.undo().getRedoDescription(), "First");

    link.undo().redo();
    link.tick();
    ASSERT_TRUE (link.undo().canRedo());
    // Redo is still available before this drag, so the new step is what clears it.
    drag (link, "Third", { position (link.id (0), 0.5f, 0.5f) });
    EXPECT_FALSE (link.undo().canRedo());
    EXPECT_EQ (link.undo().getUndoDescription(), "Third");
}

TEST (Undo, RecordsCopiesOfThePublishedValuesAndSkipsUnknownTargets)
{
    LinkedProcessors link (1);
    auto& undo = link.undo();

    // Unknown and empty IDs capture nothing. A gesture whose only target is unknown leaves no
    // step, even with a command for it.
    EXPECT_TRUE (undo.captureStatesForIDs ({ "nobody", "" }).empty());
    undo.beginGesture ("Ghosts", { "nobody" });
    AstrelCommand command;
    command.targetPluginID = "nobody";
    command.values.pan = 1.0f;
    undo.endGestureWithCommands ({ command });
    EXPECT_FALSE (undo.canUndo());

    // The duplicate ID collapses to one state. That state carries pan, gain trim and the default
    // track name "Track" filled in.
    const auto states = undo.captureStatesForIDs ({ link.id (0), link.id (0) });
    ASSERT_EQ (states.size(), 1u);
    EXPECT_TRUE (states[0].values.pan && states[0].values.gainTrimDb && states[0].values.trackName);
    EXPECT_EQ (*states[0].values.trackName, "Track");
}

TEST (Undo, EveryEditorSharesTheOneHistoryOfTheProcess)
{
    LinkedProcessors link (2);
    // While the linked set holds the shared manager, SharedResourcePointer returns that same
    // instance. So a second editor reaches the very same undo and command controllers.
    juce::SharedResourcePointer<SharedStatusManager> anotherEditorsRegistry;

    EXPECT_EQ (&anotherEditorsRegistry->getUndoController(), &link.undo());
    EXPECT_EQ (&anotherEditorsRegistry->getCommandController(), &link.controller());

    drag (link, "Move Dot", { position (link.id (1), 0.2f, 0.2f) });
    EXPECT_TRUE (anotherEditorsRegistry->getUndoController().canUndo());
}

TEST (Undo, AOneShotEditDuringAnOpenGestureKeepsBothStepsInOrder)
{
    // A dot dragged, and Bypass All pressed before the release.
    LinkedProcessors link (2);
    auto& controller = link.controller();
    const auto gesture = controller.beginGesture ("Move Dot",
                                                  { link.id (0) },
                                                  Origin::masterPad,
                                                  AstrelParameterMask::pan | AstrelParameterMask::ratio);
    controller.updateGesture (gesture, { position (link.id (0), 0.25f, 0.25f) });
    // The ticked partway update puts the dot at 0.25 before Bypass is pressed.
    link.tick();

    std::vector<AstrelTargetPatch> bypassAll;
    for (size_t i = 0; i < 2; ++i)
    {
        AstrelTargetPatch patch;
        patch.pluginID = link.id (i);
        patch.values.bypass = true;
        bypassAll.push_back (patch);
    }

    // The bypass is recorded as its own step right away, while the gesture is still open.
    controller.perform ("Bypass",
                        bypassAll,
                        Origin::editorAction,
                        AstrelUndoPolicy::record,
                        AstrelCommandDelivery::immediate);
    link.tick();
    controller.endGesture (gesture, { position (link.id (0), 0.5f, 0.5f) });
    link.tick();

    // The drag's step is committed only at endGesture, after the bypass. It is therefore the
    // newest step and is listed and undone first.
    EXPECT_EQ (link.undo().getUndoManager().getUndoDescriptions().joinIntoString (", "), "Move Dot, Bypass");

    // Each undo takes back its own edit only.
    ASSERT_TRUE (link.undo().undo());
    link.tick();
    EXPECT_NEAR (pan (link, 0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (ratio (link, 0), 0.0f, 1.0e-6f);
    EXPECT_EQ (link[0].getPlainValue ("bypass"), 1.0f) << "the bypass came before and stays";

    // Undoing the bypass restores only bypass. Pan stays at 0 and is not set back to the 0.25 it
    // had when Bypass was pressed.
    ASSERT_TRUE (link.undo().undo());
    link.tick();
    EXPECT_EQ (link[0].getPlainValue ("bypass"), 0.0f);
    EXPECT_EQ (link[1].getPlainValue ("bypass"), 0.0f);
    EXPECT_NEAR (pan (link, 0), 0.0f, 1.0e-6f) << "not the spot the dot had reached when Bypass was pressed";
    EXPECT_FALSE (link.undo().canUndo());

    // Redo runs in the original order, bypass then drag, and both results stand together.
    ASSERT_TRUE (link.undo().redo());
    ASSERT_TRUE (link.undo().redo());
    link.tick();
    EXPECT_NEAR (pan (link, 0), 0.5f, 1.0e-6f);
    EXPECT_EQ (link[0].getPlainValue ("bypass"), 1.0f) << "redoing the drag keeps the bypass";
    EXPECT_EQ (link[1].getPlainValue ("bypass"), 1.0f);
}

//==============================================================================
namespace
{
    // Sends each name to the next instance in order as a host track-property update, then ticks so
    // the names are applied.
    void hostNames (LinkedProcessors& link, std::initializer_list<juce::String> names)
    {
        size_t index = 0;

        for (const auto& name : names)
        {
            juce::AudioProcessor::TrackProperties properties;
            properties.name = name;
            link[index++].updateTrackProperties (properties);
        }

        link.tick();
    }

    std::vector<juce::String> trackNames (LinkedProcessors& link, size_t count)
    {
        std::vector<juce::String> names;

        for (size_t i = 0; i < count; ++i)
            names.push_back (link[i].getTrackName());

        return names;
    }

    // A user rename from the inspector, recorded as an undo step and applied at once.
    void rename (LinkedProcessors& link, size_t index, const juce::String& name)
    {
        AstrelTargetPatch patch;
        patch.pluginID = link.id (index);
        patch.values.trackName = name;
        link.controller().perform ("Rename",
                                   { patch },
                                   Origin::inspector,
                                   AstrelUndoPolicy::record,
                                   AstrelCommandDelivery::immediate);
        link.tick();
    }

    using Names = std::vector<juce::String>;
} // namespace

TEST (UndoNames, AnUndoneOrRedoneMoveLeavesEveryNameWithTheHost)
{
    LinkedProcessors link (3);
    hostNames (link, { "Drums", "Bass", "Keys" });
    drag (link, "Move Dot", { position (link.id (1), 0.3f, 0.6f) });

    // Pointers to member functions, so one loop body runs undo and then redo on the same history.
    const std::vector<std::pair<const char*, bool (AstrelUndoController::*)()>> replays {
        { "undo", &AstrelUndoController::undo },
        { "redo", &AstrelUndoController::redo },
    };

    for (const auto& [replay, call] : replays)
    {
        SCOPED_TRACE (replay);
        ASSERT_TRUE ((link.undo().*call)());
        link.tick();

        const juce::String suffix (" after " + juce::String (replay));
        // New host names sent after each replay must be taken, and no name may be marked as set by
        // hand. A move step carries no name to put back.
        hostNames (link, { "Drums" + suffix, "Bass" + suffix, "Keys" + suffix });
        EXPECT_EQ (trackNames (link, 3), (Names { "Drums" + suffix, "Bass" + suffix, "Keys" + suffix }));

        for (size_t i = 0; i < 3; ++i)
            EXPECT_FALSE (link[i].wasTrackNameSetManually()) << i;
    }
}

TEST (UndoNames, AnUndoneRenameHandsTheTrackBackToItsHostsLatestName)
{
    LinkedProcessors link (2);
    hostNames (link, { "Bass", "Keys" });
    // The rename marks instance 0's name as the user's, so the host's "Bass 2" does not replace
    // it.
    rename (link, 0, "Sub");

    hostNames (link, { "Bass 2", "Keys" });
    EXPECT_EQ (link[0].getTrackName(), "Sub") << "the user's name stands";

    // Undo gives the name back to the host. It takes the host's latest name, "Bass 2", and later
    // host names such as "Bass 3" apply again.
    ASSERT_TRUE (link.undo().undo());
    link.tick();
    EXPECT_EQ (link[0].getTrackName(), "Bass 2") << "the host's latest name, not the one the step saw";
    EXPECT_FALSE (link[0].wasTrackNameSetManually());
    hostNames (link, { "Bass 3", "Keys" });
    EXPECT_EQ (link[0].getTrackName(), "Bass 3");

    // Redo restores "Sub" as the user's name. From then on host updates change only instance 1.
    ASSERT_TRUE (link.undo().redo());
    link.tick();
    EXPECT_EQ (link[0].getTrackName(), "Sub");
    EXPECT_TRUE (link[0].wasTrackNameSetManually());
    hostNames (link, { "Bass 4", "Keys 4" });
    EXPECT_EQ (trackNames (link, 2), (Names { "Sub", "Keys 4" }));
}

TEST (UndoNames, AnUndoneRenameOfAnUnnamedTrackMakesItUnnamedAgain)
{
    LinkedProcessors link (2);
    rename (link, 1, "Lead");
    rename (link, 1, "Lead Vocal");

    // Back to the user's first name, which stays the user's; then back to no name at all.
    ASSERT_TRUE (link.undo().undo());
    link.tick();
    EXPECT_EQ (link[1].getTrackName(), "Lead");
    EXPECT_TRUE (link[1].wasTrackNameSetManually());

    // With no host name ever sent, undoing the first rename leaves the default "Track", no manual
    // flag, and a name source of none.
    ASSERT_TRUE (link.undo().undo());
    link.tick();
    EXPECT_EQ (link[1].getTrackName(), "Track");
    EXPECT_FALSE (link[1].wasTrackNameSetManually());
    EXPECT_EQ (link.registry().getStatuses().at (link.id (1)).trackNameSource, TrackNameSource::none);

    juce::MemoryBlock chunk;
    // The saved state must record the manual flag as "0", so that a reload keeps the track unnamed
    // by the user.
    link[1].getStateInformation (chunk);
    const auto xml = AstrelAudioProcessor::parseStateChunk (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("trackNameWasSetManually"), "0") << "and so it is saved";
}
