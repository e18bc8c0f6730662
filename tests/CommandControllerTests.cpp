/*
 * Tests AstrelCommandController through a SharedStatusManager that owns it. sanitise clamps and
 * cleans a patch. perform turns each usable patch into one numbered one-shot command. The
 * beginGesture, updateGesture, endGesture and cancelGesture cycle queues begin, update, end and
 * cancel commands for the gesture's targets. Commands are read back by draining each instance's
 * queue, which empties it, so each test drains before it checks the next step. Undo state is read
 * through the registry's undo controller.
 */
#include "AstrelUndoController.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Phase = AstrelCommandPhase;
    using Origin = AstrelCommandOrigin;

    // Builds a patch that names only its target, so it carries only the values a test sets
    // afterwards.
    AstrelTargetPatch patchFor (const juce::String& id)
    {
        AstrelTargetPatch patch;
        patch.pluginID = id;
        return patch;
    }

    /** A registry with published instances A, B and C, and the queues drained on demand. */
    class Controller : public testing::Test
    {
    protected:
        // Publishes instances A, B and C, so commands addressed to them are queued rather than
        // dropped.
        void SetUp() override
        {
            for (const auto* id : { "A", "B", "C" })
            {
                PluginStatus status;
                status.pluginID = id;
                status.trackName = id;
                status.lastUpdateMs = 1.0;
                registry.publishStatus (status);
            }
        }

        // Taking the queued commands empties the queue, so a second drain of the same id returns
        // nothing new.
        std::vector<AstrelCommand> drain (const juce::String& id) { return registry.takeQueuedCommands (id); }

        std::vector<Phase> phasesFor (const juce::String& id)
        {
            std::vector<Phase> phases;
            for (const auto& command : drain (id))
                phases.push_back (command.phase);
            return phases;
        }

        // The controller and undo references bind to objects owned by registry. They are
        // initialised in declaration order, so they must stay declared after registry.
        SharedStatusManager registry;
        AstrelCommandController& controller = registry.getCommandController();
        AstrelUndoController& undo = registry.getUndoController();
    };
} // namespace

TEST (CommandControllerSanitise, ClampsValuesAndCleansNames)
{
    auto patch = patchFor ("A");
    // Each value lies outside its range and should come back clamped: pan 3 to 1, ratio -1 to 0,
    // side low cut 5000 to 2000 Hz, spotlight -4 to 0, and gain trim -20 to -12 dB.
    patch.values.pan = 3.0f;
    patch.values.ratio = -1.0f;
    patch.values.sideLowCutHz = 5000.0f;
    patch.values.spotlightPercent = -4.0f;
    patch.values.gainTrimDb = -20.0f;
    patch.values.monoBass = true;
    patch.muted = false;

    const auto clean = AstrelCommandController::sanitise (patch);
    EXPECT_EQ (*clean.values.pan, 1.0f);
    EXPECT_EQ (*clean.values.ratio, 0.0f);
    EXPECT_EQ (*clean.values.sideLowCutHz, 2000.0f);
    EXPECT_EQ (*clean.values.spotlightPercent, 0.0f);
    EXPECT_EQ (*clean.values.gainTrimDb, -12.0f);
    EXPECT_TRUE (*clean.values.monoBass);
    EXPECT_FALSE (*clean.muted);
    // A field the patch never set stays unset after sanitising.
    EXPECT_FALSE (clean.values.bypass.has_value());

    // Names are trimmed. A blank or empty name becomes "Track", and an 80-character name is cut to
    // 64 characters.
    const struct
    {
        juce::String given, sent;
    } names[] = { { "  Word  ", "Word" },
                  { "    ", "Track" },
                  { "", "Track" },
                  { juce::String::repeatedString ("x", 80), juce::String::repeatedString ("x", 64) } };

    for (const auto& name : names)
    {
        auto named = patchFor ("A");
        named.values.trackName = name.given;
        EXPECT_EQ (*AstrelCommandController::sanitise (named).values.trackName, name.sent);
    }

    // A NaN value is dropped entirely, while infinity is clamped to the top of its range, 12 dB.
    auto nan = patchFor ("A");
    nan.values.pan = std::nanf ("");
    nan.values.gainTrimDb = INFINITY;
    const auto cleaned = AstrelCommandController::sanitise (nan);
    EXPECT_FALSE (cleaned.values.pan.has_value()) << "a NaN carries no value";
    EXPECT_EQ (*cleaned.values.gainTrimDb, 12.0f);
}

TEST_F (Controller, PerformSendsOneNumberedCommandPerUsablePatch)
{
    auto a = patchFor ("A");
    a.values.pan = 0.5f;
    auto again = patchFor ("A");
    again.values.ratio = 0.2f;
    auto nothing = patchFor ("B");
    auto noID = patchFor ("");
    noID.values.pan = 0.1f;

    // Of the four patches, nothing carries no value and noID has no target, so only a and again
    // are sent, in that order, with consecutive sequence numbers.
    const auto sent = controller.perform ("Move",
                                          { a, nothing, noID, again },
                                          Origin::inspector,
                                          AstrelUndoPolicy::none,
                                          AstrelCommandDelivery::ramped);

    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[1].sequence, sent[0].sequence + 1);

    for (const auto& command : sent)
    {
        EXPECT_EQ (command.targetPluginID, "A");
        EXPECT_EQ (command.phase, Phase::oneShot);
        EXPECT_EQ (command.gestureId, 0u);
        EXPECT_EQ (command.paramMask, 0u);
        EXPECT_EQ (command.origin, Origin::inspector);
        EXPECT_EQ (command.delivery, AstrelCommandDelivery::ramped);
        // Ramped delivery gives each command a 450 ms ramp.
        EXPECT_EQ (command.rampMs, 450.0);
    }

    EXPECT_EQ (drain ("A").size(), 2u);
    EXPECT_TRUE (drain ("B").empty());

    // When no patch is usable, nothing is sent, and even the record undo policy leaves nothing to
    // undo.
    EXPECT_TRUE (controller
                     .perform ("Nothing",
                               { nothing },
                               Origin::inspector,
                               AstrelUndoPolicy::record,
                               AstrelCommandDelivery::immediate)
                     .empty());
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (Controller, GestureTargetsAreTheDistinctUsableIDs)
{
    // The empty id is dropped and the duplicate A collapses, so A and B each get one begin and C
    // gets none. The mask 3 travels on the begin command.
    const auto gesture = controller.beginGesture ("Move Dots", { "", "A", "A", "B" }, Origin::masterPad, 3);
    ASSERT_NE (gesture, 0u);

    const auto a = drain ("A");
    ASSERT_EQ (a.size(), 1u);
    EXPECT_EQ (a[0].phase, Phase::begin);
    EXPECT_EQ (a[0].paramMask, 3u);
    EXPECT_EQ (a[0].gestureId, gesture);
    EXPECT_TRUE (a[0].values.isEmpty());
    EXPECT_EQ (phasesFor ("B"), std::vector<Phase> { Phase::begin });
    EXPECT_TRUE (drain ("C").empty());
}

TEST_F (Controller, ANewGestureCancelsTheRunningOneWhoseLaterCallsAreIgnored)
{
    const auto first = controller.beginGesture ("First", { "A" }, Origin::masterPad, 1);
    drain ("A");

    // Starting a second gesture sends cancel to every target of the first one.
    const auto second = controller.beginGesture ("Second", { "B" }, Origin::inspector, 4);
    EXPECT_NE (second, first);
    EXPECT_EQ (phasesFor ("A"), std::vector<Phase> { Phase::cancel });
    EXPECT_EQ (controller.getActiveGestureId(), second);

    auto late = patchFor ("A");
    late.values.pan = 0.9f;
    // Update, end and cancel calls that carry the first gesture's id are all ignored once a newer
    // gesture is running.
    controller.updateGesture (first, { late });
    controller.endGesture (first, { late });
    controller.cancelGesture (first);
    EXPECT_TRUE (drain ("A").empty());
    EXPECT_EQ (controller.getActiveGestureId(), second);

    // No usable id: nothing starts, but the running gesture is still abandoned.
    EXPECT_EQ (controller.beginGesture ("Empty", { "", "" }, Origin::masterPad, 1), 0u);
    EXPECT_EQ (controller.getActiveGestureId(), 0u);
    EXPECT_EQ (phasesFor ("B"), (std::vector<Phase> { Phase::begin, Phase::cancel }));
}

TEST_F (Controller, UpdatesCarryTheirOwnValuesAndTheEndCarriesTheMergedLatest)
{
    const auto gesture = controller.beginGesture ("Move", { "A", "B" }, Origin::masterPad, 3);
    drain ("A");
    drain ("B");

    auto pan = patchFor ("A");
    pan.values.pan = 0.4f;
    auto outsider = patchFor ("C");
    outsider.values.pan = 0.4f;
    // The update reaches only the gesture's targets. It carries just the values given in this
    // call, so A receives pan but no ratio.
    controller.updateGesture (gesture, { pan, outsider });

    const auto updates = drain ("A");
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_EQ (*updates[0].values.pan, 0.4f);
    EXPECT_FALSE (updates[0].values.ratio.has_value());
    EXPECT_TRUE (drain ("C").empty()) << "not a target of the gesture";

    auto ratio = patchFor ("A");
    ratio.values.ratio = 0.7f;
    // The end merges the pan last sent by an update with the ratio given here, so A ends with both
    // values.
    controller.endGesture (gesture, { ratio });

    const auto ends = drain ("A");
    ASSERT_EQ (ends.size(), 1u);
    EXPECT_EQ (ends[0].phase, Phase::end);
    EXPECT_EQ (*ends[0].values.pan, 0.4f);
    EXPECT_EQ (*ends[0].values.ratio, 0.7f);
    EXPECT_EQ (ends[0].paramMask, 3u);

    // B never got a value, yet it is told the gesture ended, to close its host gestures.
    const auto bEnd = drain ("B");
    ASSERT_EQ (bEnd.size(), 1u);
    EXPECT_EQ (bEnd[0].phase, Phase::end);
    EXPECT_TRUE (bEnd[0].values.isEmpty());
    EXPECT_EQ (controller.getActiveGestureId(), 0u);
}

TEST_F (Controller, CancellingDropsTheGesturesOverridesAndItsUndoRecord)
{
    const auto gesture = controller.beginGesture ("Move", { "A" }, Origin::masterPad, 1);
    auto pan = patchFor ("A");
    pan.values.pan = -0.6f;
    controller.updateGesture (gesture, { pan });
    // The update is shown in the registry at once, as an override, before the instance confirms
    // it.
    EXPECT_FLOAT_EQ (registry.getStatuses().at ("A").pan, -0.6f);

    controller.cancelGesture (gesture);

    // Cancelling removes the override, so A shows its published pan of 0 again.
    EXPECT_FLOAT_EQ (registry.getStatuses().at ("A").pan, 0.0f);
    EXPECT_EQ (phasesFor ("A"), (std::vector<Phase> { Phase::begin, Phase::cancel }));
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (Controller, SequencesAndGestureIDsNeverRepeat)
{
    std::set<std::uint64_t> sequences, gestures;

    // Runs 20 gestures, each sending begin, update and end to A and B. Every gesture id and every
    // drained sequence number must be new.
    for (int i = 0; i < 20; ++i)
    {
        const auto gesture = controller.beginGesture ("G", { "A", "B" }, Origin::masterPad, 1);
        EXPECT_TRUE (gestures.insert (gesture).second);
        auto patch = patchFor ("A");
        patch.values.pan = 0.01f * i;
        controller.updateGesture (gesture, { patch });
        controller.endGesture (gesture, {});

        for (const auto* id : { "A", "B" })
            for (const auto& command : drain (id))
                EXPECT_TRUE (sequences.insert (command.sequence).second);
    }
}
