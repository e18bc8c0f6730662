/*
 * Tests that commands sent through a shared registry to a group of linked processor instances
 * reach their parameters, host gestures, eased ramps, solo and mute output flags, mirrored slot
 * state, track names, metering and saved-state marks. Each test builds a LinkedProcessors of a few
 * instances, queues AstrelCommands with send, and then calls tick so each instance applies its
 * queue; tick can take an elapsed time in milliseconds that drives any running ramp. The
 * registry's view is read both before and after a tick, because it changes at send time while the
 * parameters change only at the tick. Two listeners stand in for a host: one records gesture
 * begins and ends by parameter name, the other counts non-parameter state changes.
 */
#include "LinkedProcessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
    using Phase = AstrelCommandPhase;

    /** Records the change gestures a host would see from a processor. */
    struct GestureRecorder : juce::AudioProcessorListener
    {
        // These two callbacks are pure virtual in juce::AudioProcessorListener, so they are given
        // empty bodies and only gesture begins and ends are recorded.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
        {
            // The event is keyed by the parameter's display name, not its ID, so the expected
            // lists below read "Pan", "Depth", "Gain Trim" and so on.
            events.push_back ("begin " + processor->getParameters()[index]->getName (100));
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
        {
            events.push_back ("end " + processor->getParameters()[index]->getName (100));
        }

        std::vector<juce::String> events;
    };

    // Builds a command with only phase, gesture id and mask set; with the defaults it is a
    // one-shot with gesture id 0 and an empty mask, and callers fill in just the values or flags
    // they mean to change.
    AstrelCommand valuesCommand (Phase phase = Phase::oneShot, std::uint64_t gestureId = 0, std::uint32_t mask = 0)
    {
        AstrelCommand command;
        command.phase = phase;
        command.gestureId = gestureId;
        command.paramMask = mask;
        return command;
    }

    // Reference easing curve used to predict a ramp: 6t^5 - 15t^4 + 10t^3 with t clamped to [0,
    // 1], so 0 gives 0, 0.5 gives 0.5 and 1 gives 1, and t = 0.1 gives 0.001 * 8.56 = 0.00856.
    double quintic (double t)
    {
        t = juce::jlimit (0.0, 1.0, t);
        return t * t * t * (6.0 * t * t - 15.0 * t + 10.0);
    }
} // namespace

TEST (ProcessorLink, ACommandReachesTheParametersOnTheNextTickAndIsConfirmed)
{
    LinkedProcessors link (2);
    auto command = valuesCommand();
    command.values.pan = -0.4f;
    command.values.ratio = 0.25f;
    command.values.sideLowCutHz = 150.0f;
    command.values.monoBass = true;
    command.values.spotlightPercent = 70.0f;
    command.values.gainTrimDb = 30.0f;
    command.values.bypass = true;
    // The command goes to instance 1 only; instance 0 is checked later to prove it was left alone.
    link.send (command, 1);

    // The registry shows the values at once, before the instance has applied them.
    EXPECT_FLOAT_EQ (link.registry().getStatuses().at (link[1].getPluginID()).pan, -0.4f);
    // The parameter still holds its default of 0 because instances apply queued commands only
    // inside tick.
    EXPECT_FLOAT_EQ (link[1].getPlainValue ("pan"), 0.0f);

    link.tick();

    auto& target = link[1];
    EXPECT_NEAR (target.getPlainValue ("pan"), -0.4f, 1.0e-6f);
    EXPECT_NEAR (target.getPlainValue ("ratio"), 0.25f, 1.0e-6f);
    EXPECT_NEAR (target.getPlainValue ("sideLowCutHz"), 150.0f, 0.05f);
    EXPECT_EQ (target.getPlainValue ("monoBass"), 1.0f);
    EXPECT_NEAR (target.getPlainValue ("spotlight"), 70.0f, 1.0e-4f);
    // The sent 30 dB is outside the parameter's range, and the applied value is 12, which is the
    // top of that range.
    EXPECT_EQ (target.getPlainValue ("gainTrimDb"), 12.0f) << "clamped to the range";
    EXPECT_EQ (target.getPlainValue ("bypass"), 1.0f);
    EXPECT_FLOAT_EQ (link[0].getPlainValue ("pan"), 0.0f) << "other instances are untouched";

    const auto status = link.registry().getStatuses().at (target.getPluginID());
    // The instance's published status confirms the command by echoing the link's latest sequence
    // number.
    EXPECT_EQ (status.appliedCommandSequence, link.sequence);
    // Before the tick the registry showed the sent 30; after it, the status carries the clamped 12
    // the instance really applied.
    EXPECT_EQ (status.gainTrimDb, 12.0f) << "the published value has replaced the override";
}

TEST (ProcessorLink, GesturesOpenAndCloseHostGesturesOnExactlyTheMaskedParameters)
{
    LinkedProcessors link (1);
    GestureRecorder recorder;
    link[0].addListener (&recorder);

    auto begin = valuesCommand (Phase::begin, 5);
    begin.paramMask = AstrelParameterMask::pan | AstrelParameterMask::ratio;
    // A begin carries only a mask, no values, and opens one host gesture per masked parameter in
    // the order Pan, then Depth (the ratio parameter).
    link.send (begin);
    link.tick();
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "begin Pan", "begin Depth" }));

    // An update inside the same gesture id moves values but must add no gesture events, which the
    // next check shows by listing only the two ends after it.
    auto update = valuesCommand (Phase::update, 5, begin.paramMask);
    update.values.pan = 0.5f;
    link.send (update);
    link.tick();

    // The end both applies its final value (pan 0.6) and closes every host gesture the begin
    // opened.
    auto end = valuesCommand (Phase::end, 5, begin.paramMask);
    end.values.pan = 0.6f;
    link.send (end);
    link.tick();
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "begin Pan", "begin Depth", "end Pan", "end Depth" }));
    EXPECT_NEAR (link[0].getPlainValue ("pan"), 0.6f, 1.0e-6f);

    // A second end, and an end or cancel of a gesture never begun, change nothing.
    link.send (end);
    // Gesture 77 was never begun, so its cancel must be ignored, as must the repeated end of
    // gesture 5 sent just before it.
    link.send (valuesCommand (Phase::cancel, 77, AstrelParameterMask::pan));
    link.tick();
    EXPECT_EQ (recorder.events.size(), 4u);

    // A cancelled gesture closes its host gestures and applies nothing.
    auto spotlight = valuesCommand (Phase::begin, 6);
    spotlight.paramMask = AstrelParameterMask::spotlight | AstrelParameterMask::bypass;
    link.send (spotlight);
    link.tick();
    // The cancel uses gesture 6's id and mask; the recorder must see both ends even though no
    // values were ever applied.
    link.send (valuesCommand (Phase::cancel, 6, spotlight.paramMask));
    link.tick();
    EXPECT_EQ (recorder.events,
               (std::vector<juce::String> { "begin Pan",
                                            "begin Depth",
                                            "end Pan",
                                            "end Depth",
                                            "begin Spotlight",
                                            "begin Bypass",
                                            "end Spotlight",
                                            "end Bypass" }));

    link[0].removeListener (&recorder);
}

TEST (ProcessorLink, OverlappingGesturesKeepTheHostsGesturesBalanced)
{
    LinkedProcessors link (1);
    GestureRecorder recorder;
    link[0].addListener (&recorder);

    auto first = valuesCommand (Phase::begin, 1);
    first.paramMask = AstrelParameterMask::pan;
    auto second = valuesCommand (Phase::begin, 2);
    second.paramMask = AstrelParameterMask::pan | AstrelParameterMask::gainTrimDb;
    // Gestures 1 and 2 both cover pan, so the host may see only one begin for it, and its end must
    // wait until neither gesture holds it.
    link.send (first);
    link.send (second);
    link.send (first); // the same gesture begun again replaces its mask
    link.tick();

    // Gesture 2 still holds pan and gesture 1 covers nothing else, so ending gesture 1 must emit
    // no event at all.
    link.send (valuesCommand (Phase::end, 1, first.paramMask));
    link.tick();
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "begin Pan", "begin Gain Trim" }));

    // Ending the last gesture that holds pan and gain trim closes both host gestures at once.
    link.send (valuesCommand (Phase::end, 2, second.paramMask));
    link.tick();
    EXPECT_EQ (recorder.events,
               (std::vector<juce::String> { "begin Pan", "begin Gain Trim", "end Pan", "end Gain Trim" }));

    link[0].removeListener (&recorder);
}

TEST (ProcessorLink, ARampedCommandEasesOverItsRampAndSwitchesMonoBassAtTheEnd)
{
    LinkedProcessors link (1);
    // Pan is set directly before the ramp so the test can show that a value the ramp does not name
    // stays where it is.
    link[0].setParameterPlainValue ("pan", -0.5f);

    auto ramp = valuesCommand();
    ramp.delivery = AstrelCommandDelivery::ramped;
    ramp.rampMs = 160.0;
    ramp.values.ratio = 1.0f;
    ramp.values.monoBass = true;
    // -40 dB lies below the gain trim range, so the expected glide below runs from 0 to the
    // clamped -12 dB.
    ramp.values.gainTrimDb = -40.0f;
    ramp.values.bypass = true;
    link.send (ramp);

    // A ramped command makes no override: the master view follows the glide.
    EXPECT_FLOAT_EQ (link.registry().getStatuses().at (link[0].getPluginID()).ratio, 0.0f);

    // Elapsed time counts from this zero-length tick, so after n ticks of 16 ms the ramp is at n *
    // 16 / 160 of its length; step 5 sits at 0.5 and step 10 at the end.
    link.tick (0.0); // the ramp starts at this tick
    double previous = -1.0;

    for (int step = 1; step <= 10; ++step)
    {
        link.tick (16.0);
        const auto expected = quintic (step * 16.0 / 160.0);
        const auto ratio = link[0].getPlainValue ("ratio");
        EXPECT_NEAR (ratio, expected, 0.0011) << step;
        // Gain trim follows the same eased fraction scaled to its clamped target, for example -12
        // * 0.5 = -6 dB at step 5.
        EXPECT_NEAR (link[0].getPlainValue ("gainTrimDb"), -12.0 * expected, 0.051) << step;
        // Checks that the eased ratio never moves backwards between steps.
        EXPECT_GE (ratio, previous);
        EXPECT_FLOAT_EQ (link[0].getPlainValue ("pan"), -0.5f) << "pan has no target of its own";
        // Mono bass is a switch with nothing to ease, so it flips only on the last step, when the
        // ramp completes.
        EXPECT_EQ (link[0].getPlainValue ("monoBass"), step < 10 ? 0.0f : 1.0f) << step;
        previous = ratio;
    }

    EXPECT_FALSE (link[0].isTransitionActive());
    // Bypass was named in the ramped command but must stay off, because a ramp does not carry it.
    EXPECT_EQ (link[0].getPlainValue ("bypass"), 0.0f) << "a glide carries no bypass";
}

TEST (ProcessorLink, RampTimesAreClampedToOneMillisecondAndFiveSeconds)
{
    LinkedProcessors link (1);

    auto ramp = valuesCommand();
    ramp.delivery = AstrelCommandDelivery::ramped;
    // A zero ramp time is raised to one millisecond, so a single 1 ms tick completes the
    // transition.
    ramp.rampMs = 0.0;
    ramp.values.spotlightPercent = 80.0f;
    link.send (ramp);
    link.tick (0.0);
    link.tick (1.0);
    EXPECT_NEAR (link[0].getPlainValue ("spotlight"), 80.0f, 1.0e-4f);
    EXPECT_FALSE (link[0].isTransitionActive());

    // A ten-second ramp is cut to five seconds: after 2500 ms t = 0.5, quintic gives 0.5, and
    // spotlight is halfway from 80 to 0, at 40.
    ramp.rampMs = 10000.0;
    ramp.values.spotlightPercent = 0.0f;
    link.send (ramp);
    link.tick (0.0);
    link.tick (2500.0);
    EXPECT_NEAR (link[0].getPlainValue ("spotlight"), 40.0f, 0.06f) << "halfway through five seconds";
    // The second 2500 ms reaches the five-second end, so the target is hit exactly.
    link.tick (2500.0);
    EXPECT_EQ (link[0].getPlainValue ("spotlight"), 0.0f);
}

TEST (ProcessorLink, AnImmediateValueStopsARunningRamp)
{
    LinkedProcessors link (1);

    auto ramp = valuesCommand();
    ramp.delivery = AstrelCommandDelivery::ramped;
    // No rampMs is set here, so the default ramp time is used; the test only needs it still
    // running after 100 ms.
    ramp.values.pan = 1.0f;
    link.send (ramp);
    link.tick (0.0);
    link.tick (100.0);
    ASSERT_TRUE (link[0].isTransitionActive());

    auto jump = valuesCommand();
    jump.values.pan = -0.3f;
    // An immediate pan command arrives mid-ramp and must stop the ramp instead of being
    // overwritten by it on the next tick.
    link.send (jump);
    link.tick();
    EXPECT_FALSE (link[0].isTransitionActive());
    EXPECT_NEAR (link[0].getPlainValue ("pan"), -0.3f, 1.0e-6f);

    // A later long tick must not resume the stopped ramp or drag pan back toward 1.
    link.tick (500.0);
    EXPECT_NEAR (link[0].getPlainValue ("pan"), -0.3f, 1.0e-6f);
}

TEST (ProcessorLink, SoloSilencesEveryOtherInstanceAndUnsoloRestoresTheirOwnMutes)
{
    LinkedProcessors link (3);

    auto mute = valuesCommand();
    mute.muted = true;
    // Instance 2 gets its own mute first so the test can show what solo does to a mute it did not
    // set.
    link.send (mute, 2);
    link.tick();
    EXPECT_TRUE (link[2].isOutputMuted());

    auto solo = valuesCommand();
    solo.soloed = true;
    // With instance 0 soloed, every instance that is not soloed is silenced, whatever its own mute
    // flag says.
    link.send (solo, 0);
    link.tick();
    EXPECT_FALSE (link[0].isOutputMuted());
    EXPECT_TRUE (link[1].isOutputMuted());
    EXPECT_TRUE (link[2].isOutputMuted());

    // Solo wins over mute for the soloed instance itself.
    link.send (solo, 2);
    link.tick();
    EXPECT_FALSE (link[2].isOutputMuted());
    EXPECT_TRUE (link[1].isOutputMuted());

    auto unsolo = valuesCommand();
    unsolo.soloed = false;
    link.send (unsolo, 0);
    // Both solos are cleared; instance 2 now plays because the solo cleared the mute it had
    // before.
    link.send (unsolo, 2);
    link.tick();
    EXPECT_FALSE (link[0].isOutputMuted());
    EXPECT_FALSE (link[1].isOutputMuted());
    EXPECT_FALSE (link[2].isOutputMuted()) << "soloing cleared its mute";

    auto mono = valuesCommand();
    mono.listenMono = true;
    // Listen-mono is per instance: setting it on instance 1 must not change the others.
    link.send (mono, 1);
    link.tick();
    EXPECT_TRUE (link[1].isOutputMono());
    EXPECT_FALSE (link[0].isOutputMono());
}

TEST (ProcessorLink, StoredSlotsAreMirroredIntoEveryInstancesStateTree)
{
    LinkedProcessors link (3);
    WholefieldInstanceState stored;
    stored.pluginID = link[1].getPluginID();
    stored.pan = 0.75f;
    // Writes slot 2 through the registry only; no instance has been told yet.
    link.registry().writeWholefieldSlot (2, { stored }, 42.0);

    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (link[i].getValueTreeState().state.getProperty ("wholefieldSlotsJson").toString().indexOf ("0.75"),
                   -1)
            << "not before the tick";

    link.tick();

    for (size_t i = 0; i < 3; ++i)
    {
        const auto text = link[i].getValueTreeState().state.getProperty ("wholefieldSlotsJson").toString();
        // The mirrored text must parse back to the registry's state, with revision 1 after this
        // first write.
        const auto slots = SharedStatusManager::deserialiseWholefieldSlotsState (text);
        EXPECT_EQ (slots.revision, 1) << i;
        ASSERT_EQ (slots.slots[2].instances.size(), 1u) << i;
        EXPECT_EQ (slots.slots[2].instances[0].pan, 0.75f);

        juce::MemoryBlock chunk;
        // The same slots must also reach the saved state chunk, read back through parseStateChunk,
        // so a project save keeps them.
        link[i].getStateInformation (chunk);
        const auto xml = AstrelAudioProcessor::parseStateChunk (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (
            SharedStatusManager::deserialiseWholefieldSlotsState (xml->getStringAttribute ("wholefieldSlotsJson"))
                .slots[2]
                .instances.size(),
            1u);
    }
}

TEST (ProcessorLink, OutputFlagsFollowSoloThroughEveryWayASoloEnds)
{
    // Whether any instance is soloed is kept by the registry as the flags change; each way
    // a solo can end must give the other instances their sound back.
    struct Case
    {
        const char* how;
        std::function<void (LinkedProcessors&)> endSolo;
    };

    // Sets one optional flag on a fresh command through a pointer to member, so each case can name
    // which flag it changes.
    const auto sendFlag =
        [] (LinkedProcessors& link, size_t index, std::optional<bool> AstrelCommand::*flag, bool value) {
            auto command = valuesCommand();
            command.*flag = value;
            link.send (command, index);
        };

    // Four ways a solo can end: clearing it, muting the soloed instance, destroying the soloed
    // processor, and removing its status from the registry directly.
    const std::vector<Case> cases {
        { "unsolo", [&] (LinkedProcessors& link) { sendFlag (link, 0, &AstrelCommand::soloed, false); } },
        { "mute the soloed instance",
          [&] (LinkedProcessors& link) { sendFlag (link, 0, &AstrelCommand::muted, true); } },
        { "the soloed instance goes",
          [] (LinkedProcessors& link) { link.processors.erase (link.processors.begin()); } },
        { "its status is removed", [] (LinkedProcessors& link) { link.registry().removeStatus (link.id (0)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        LinkedProcessors link (3);

        // Soloed twice: the second solo of the same instance must not count twice.
        sendFlag (link, 0, &AstrelCommand::soloed, true);
        sendFlag (link, 0, &AstrelCommand::soloed, true);
        link.tick();
        ASSERT_TRUE (link.registry().isAnyInstanceSoloed());
        const std::vector<AstrelAudioProcessor*> others { &link[1], &link[2] };

        for (auto* other : others)
            EXPECT_TRUE (other->isOutputMuted());

        // After the solo ends and a tick runs, the registry must report no solo and both other
        // instances must be audible again.
        c.endSolo (link);
        link.tick();
        EXPECT_FALSE (link.registry().isAnyInstanceSoloed());

        for (auto* other : others)
            EXPECT_FALSE (other->isOutputMuted());
    }
}

TEST (ProcessorLink, TheMirroredSlotsTextChangesExactlyWhenTheRevisionDoes)
{
    LinkedProcessors link (3);
    auto& registry = link.registry();

    // Reads the slots text that an instance mirrored into its state tree.
    const auto mirrored = [&link] (size_t i) {
        return link[i].getValueTreeState().state.getProperty ("wholefieldSlotsJson").toString();
    };

    WholefieldInstanceState stored;
    stored.pluginID = link.id (1);

    struct Step
    {
        const char* what;
        std::function<void()> apply;
    };

    // The steps mix writes, re-selections of the current or an empty slot, and imports; the test
    // does not say which of them raise the revision, only that text and revision move together.
    const std::vector<Step> steps {
        { "store slot 1", [&] { registry.writeWholefieldSlot (0, { stored }, 1.0); } },
        { "a tick with nothing new", [] {} },
        { "store slot 2",
          [&] {
              stored.pan = 0.5f;
              registry.writeWholefieldSlot (1, { stored }, 2.0);
          } },
        { "recall slot 1", [&] { registry.selectWholefieldSlot (0); } },
        { "recall the current slot", [&] { registry.selectWholefieldSlot (0); } },
        { "recall an empty slot", [&] { registry.selectWholefieldSlot (3); } },
        { "import an older copy", [&] { registry.importWholefieldSlotsIfNewer (WholefieldSlotsState {}); } },
        { "import a newer copy",
          [&] {
              // A copy of the current state with a higher revision and slot 3 copied from slot 1,
              // so the import must be taken and its content must show in the mirrored text.
              auto newer = registry.getWholefieldSlotsState();
              newer.revision += 5;
              newer.slots[3] = newer.slots[1];
              registry.importWholefieldSlotsIfNewer (newer);
          } },
    };

    auto revisionBefore = registry.getWholefieldSlotsRevision();
    auto textBefore = mirrored (0);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.apply();
        link.tick();

        const auto revision = registry.getWholefieldSlotsRevision();
        const auto text = mirrored (0);
        // The mirrored text changes on exactly the ticks where the revision changes, and in no
        // others.
        EXPECT_EQ (text != textBefore, revision != revisionBefore);
        EXPECT_EQ (SharedStatusManager::deserialiseWholefieldSlotsState (text).revision, revision);
        // The text must equal a fresh serialisation of the registry's current state, not just
        // carry the right revision number.
        EXPECT_EQ (text, SharedStatusManager::serialiseWholefieldSlotsState (registry.getWholefieldSlotsState()));

        // Serialised once and shared: every instance holds the very same text.
        for (size_t i = 1; i < 3; ++i)
            EXPECT_EQ (mirrored (i).getCharPointer().getAddress(), text.getCharPointer().getAddress()) << i;

        revisionBefore = revision;
        textBefore = text;
    }
}

TEST (ProcessorLink, CommandNamesAreCleanedAndMarkTheNameAsTheUsers)
{
    LinkedProcessors link (1);
    juce::AudioProcessor::TrackProperties host;
    host.name = "Host Name";
    // A host-supplied track name is used while no command has named the track.
    link[0].updateTrackProperties (host);
    EXPECT_EQ (link[0].getTrackName(), "Host Name");

    // Each pair is a sent name and the name shown: an empty name becomes "Track", surrounding
    // spaces are trimmed, and 100 characters are cut to 64.
    for (const auto& [sent, shown] : std::vector<std::pair<juce::String, juce::String>> {
             { "", "Track" },
             { "  Lead  ", "Lead" },
             { juce::String::repeatedString ("n", 100), juce::String::repeatedString ("n", 64) } })
    {
        auto rename = valuesCommand();
        rename.values.trackName = sent;
        link.send (rename);
        link.tick();
        EXPECT_EQ (link[0].getTrackName(), shown);
        EXPECT_EQ (link.registry().getStatuses().at (link[0].getPluginID()).trackName, shown);
    }

    // Once a command has named the track, the name counts as the user's, and a later host rename
    // is ignored.
    EXPECT_TRUE (link[0].wasTrackNameSetManually());
    link[0].updateTrackProperties (host);
    EXPECT_EQ (link[0].getTrackName(), juce::String::repeatedString ("n", 64)) << "the host no longer renames it";
}

TEST (ProcessorLink, MeteringIsPublishedOnlyAfterAudio)
{
    LinkedProcessors link (1);
    link.tick();
    // A tick with no audio processed must publish no metering frame for the instance.
    EXPECT_EQ (link.registry().getMeteringFrames().count (link[0].getPluginID()), 0u);

    link[0].prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // One nonzero sample gives the block something to meter.
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    link[0].processBlock (buffer, midi);
    link.tick();

    const auto frames = link.registry().getMeteringFrames();
    ASSERT_EQ (frames.count (link[0].getPluginID()), 1u);
    // The registry's frame must be the instance's latest one, matched by its sequence number.
    EXPECT_EQ (frames.at (link[0].getPluginID()).sequence, link[0].getLatestMeteringFrame().sequence);
}

TEST (ProcessorLink, AGestureLeftOpenIsClosedWhenTheInstanceGoes)
{
    // The recorder is declared outside the inner scope so it outlives the processors and can
    // record what they send while being destroyed.
    GestureRecorder recorder;

    {
        LinkedProcessors link (1);
        link[0].addListener (&recorder);
        link.send (valuesCommand (Phase::begin, 9, AstrelParameterMask::ratio));
        link.tick();
        // The ratio parameter is named "Depth", and its gesture is left open when the inner scope
        // ends.
        EXPECT_EQ (recorder.events, std::vector<juce::String> { "begin Depth" });
    }

    // Destroying the instance must close the gesture it left open, so the host sees a balanced
    // begin and end.
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "begin Depth", "end Depth" }));
}

TEST (ProcessorLink, AStalledMessageThreadPurgesNoLiveInstance)
{
    LinkedProcessors link (3);
    auto& registry = link.registry();

    auto flags = valuesCommand();
    flags.muted = true;
    flags.visible = false;
    flags.listenMono = true;
    // Instance 1 gets several non-default flags and instance 2 a solo, so any loss of status in
    // the purge would show up in the comparison below.
    link.send (flags, 1);
    flags = valuesCommand();
    flags.soloed = true;
    link.send (flags, 2);
    auto move = valuesCommand();
    move.values.pan = 0.7f;
    link.send (move, 0);

    // A status whose instance has gone, as old as the others will be.
    PluginStatus orphan;
    orphan.pluginID = "gone";
    orphan.lastUpdateMs = link.nowMs;
    // The orphan's update time equals the link's current time, so by age alone it is no staler
    // than the live statuses.
    registry.publishStatus (orphan);

    const auto order = registry.getInsertionOrder();
    const auto before = registry.getStatuses();

    // The first editor tick after a stall of a minute, before any processor has ticked.
    registry.purgeStaleStatuses (link.nowMs + 60000.0);

    const auto after = registry.getStatuses();
    ASSERT_EQ (after.size(), 3u);
    EXPECT_EQ (after.count ("gone"), 0u) << "the age rule still clears what has no instance";

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& was = before.at (link.id (i));
        const auto& is = after.at (link.id (i));
        EXPECT_EQ (is.muted, was.muted) << i;
        EXPECT_EQ (is.visible, was.visible) << i;
        EXPECT_EQ (is.listenMono, was.listenMono) << i;
        EXPECT_EQ (is.soloed, was.soloed) << i;
        // Asking for a live instance's ID must return a different ID, showing the purge kept it
        // reserved; the returned ID is released so nothing leaks.
        const auto asked = registry.reserveUniquePluginID (link.id (i));
        EXPECT_NE (asked, link.id (i)) << "the id stays reserved";
        registry.releasePluginID (asked);
    }

    EXPECT_TRUE (after.at (link.id (1)).muted && after.at (link.id (2)).soloed && ! after.at (link.id (1)).visible);
    auto expectedOrder = order;
    expectedOrder.erase (std::remove (expectedOrder.begin(), expectedOrder.end(), juce::String ("gone")),
                         expectedOrder.end());
    // The insertion order keeps the live instances in their old order with only the orphan
    // removed.
    EXPECT_EQ (registry.getInsertionOrder(), expectedOrder);

    // The queued edit still arrives.
    link.tick();
    EXPECT_NEAR (link[0].getPlainValue ("pan"), 0.7f, 1.0e-6f);
}

TEST (ProcessorLink, NonFiniteValuesNeverBecomeParameterValues)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    // Every float parameter is fed the same bad value, and start below gives each one a known
    // value in the same order.
    const char* floatIDs[] = { "pan", "ratio", "sideLowCutHz", "spotlight", "gainTrimDb" };

    const struct
    {
        const char* what;
        std::function<void (LinkedProcessors&, float)> deliver;
        // Set only for the path that also sends a valid ratio of 0.25, which must still land while
        // the bad pan is dropped.
        bool rampsRatioToAQuarter = false;
    } paths[] = {
        { "set directly",
          [&] (LinkedProcessors& link, float value) {
              for (auto* id : floatIDs)
                  link[0].setParameterPlainValue (id, value);
          } },
        { "an immediate command",
          [] (LinkedProcessors& link, float value) {
              auto command = valuesCommand();
              auto& values = command.values;
              // An immediate command sets all five values to the same non-finite number.
              values.pan = values.ratio = values.sideLowCutHz = values.spotlightPercent = values.gainTrimDb = value;
              link.send (command);
              link.tick();
          } },
        { "a ramp target",
          [] (LinkedProcessors& link, float value) {
              auto command = valuesCommand();
              command.delivery = AstrelCommandDelivery::ramped;
              command.rampMs = 100.0;
              auto& values = command.values;
              // A ramp whose targets are all non-finite; ten 16 ms ticks run past its 100 ms
              // length.
              values.pan = values.ratio = values.sideLowCutHz = values.spotlightPercent = values.gainTrimDb = value;
              link.send (command);
              link.tick (0.0);

              for (int step = 0; step < 10; ++step)
                  link.tick (16.0);
          } },
        { "a ramped recall of one value",
          [] (LinkedProcessors& link, float value) {
              auto command = valuesCommand();
              command.delivery = AstrelCommandDelivery::ramped;
              command.rampMs = 100.0;
              command.values.pan = value;
              command.values.ratio = 0.25f;
              link.send (command);
              link.tick (0.0);

              for (int step = 0; step < 10; ++step)
                  link.tick (16.0);
          },
          true },
    };

    for (const auto& path : paths)
    {
        for (const auto value : { nan, inf, -inf })
        {
            LinkedProcessors link (1);
            // Starting values differ from the defaults so a reset to default would fail the check
            // as surely as a NaN would.
            const float start[] = { -0.3f, 0.6f, 120.0f, 40.0f, -2.0f };

            for (size_t i = 0; i < std::size (floatIDs); ++i)
                link[0].setParameterPlainValue (floatIDs[i], start[i]);

            // Publishes the starting values before the bad input arrives.
            link.tick();
            path.deliver (link, value);
            // A final tick so the registry status reflects whatever the path left behind.
            link.tick();

            const auto status = link.registry().getStatuses().at (link.id (0));

            for (const auto published :
                 { status.pan, status.ratio, status.sideLowCutHz, status.spotlightPercent, status.gainTrimDb })
                EXPECT_TRUE (std::isfinite (published)) << path.what << " " << value;

            for (size_t i = 0; i < std::size (floatIDs); ++i)
            {
                const auto now = link[0].getPlainValue (floatIDs[i]);
                EXPECT_TRUE (std::isfinite (now)) << path.what << " " << value << " " << floatIDs[i];

                // Each parameter must stay within 0.05 of its start value, except ratio on the
                // one-value recall path, which must reach 0.25.
                const auto expected =
                    path.rampsRatioToAQuarter && std::strcmp (floatIDs[i], "ratio") == 0 ? 0.25f : start[i];
                EXPECT_NEAR (now, expected, 0.05f) << path.what << " " << value << " " << floatIDs[i];
            }
        }
    }
}

namespace
{
    /** Counts the times a processor tells its host that what it saves changed beyond the
        parameter changes the host saw itself. */
    struct SavedStateWatcher : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        // Only changes flagged as non-parameter state are counted; parameter value changes the
        // host already sees are ignored.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++marks;
        }

        int marks = 0;
    };
} // namespace

TEST (ProcessorLink, WhatTheHostDoesNotSeeChangeInWhatAnInstanceSavesMarksItsProject)
{
    using Format = juce::AudioProcessor::WrapperType;

    // Wraps a command set-up into a change that sends it to the link's default target, instance 0,
    // with no index given.
    const auto commandTo = [] (auto&& setUp) {
        return [setUp] (LinkedProcessors& link) {
            auto command = valuesCommand();
            setUp (command);
            link.send (command);
        };
    };

    const auto pan = commandTo ([] (AstrelCommand& command) { command.values.pan = 0.4f; });
    const auto glide = commandTo ([] (AstrelCommand& command) {
        command.values.pan = -0.4f;
        command.delivery = AstrelCommandDelivery::ramped;
        command.rampMs = 100.0;
    });
    const auto rename = commandTo ([] (AstrelCommand& command) {
        command.values.trackName = juce::String ("Lead");
        command.values.trackNameSource = TrackNameSource::user;
    });
    const auto store = [] (LinkedProcessors& link) {
        WholefieldInstanceState stored;
        stored.pluginID = link[1].getPluginID();
        stored.pan = 0.75f;
        link.registry().writeWholefieldSlot (2, { stored }, 42.0);
    };
    // A host sets parameters itself, without telling itself about them.
    const auto automation = [] (LinkedProcessors& link) { link[0].getParameters()[0]->setValue (0.2f); };
    const auto nothing = [] (LinkedProcessors&) {};

    struct Case
    {
        const char* what;
        Format format;
        std::function<void (LinkedProcessors&)> change;
        bool marks;
    };

    // Ardour keeps the value changes an LV2 reports on its own from its controls, and would
    // take the project for unchanged; VST3 hosts save the parameter changes they are told of.
    const Case cases[] = {
        { "a value set by an editor, in an LV2", Format::wrapperType_LV2, pan, true },
        { "a value set by an editor, in a VST3", Format::wrapperType_VST3, pan, false },
        { "a recall's glide, in an LV2", Format::wrapperType_LV2, glide, true },
        { "a rename", Format::wrapperType_VST3, rename, true },
        { "a Store", Format::wrapperType_VST3, store, true },
        { "the host's automation, in an LV2", Format::wrapperType_LV2, automation, false },
        { "a tick with nothing new, in an LV2", Format::wrapperType_LV2, nothing, false },
    };

    for (const auto& testCase : cases)
    {
        // The wrapper type applies to processors constructed next, so it is set just around the
        // construction and reset to undefined so later code sees no format.
        juce::AudioProcessor::setTypeOfNextNewPlugin (testCase.format);
        LinkedProcessors link (2);
        juce::AudioProcessor::setTypeOfNextNewPlugin (Format::wrapperType_Undefined);

        SavedStateWatcher watcher;
        link[0].addListener (&watcher);
        // A first tick may mark the state for its own reasons, so the count is cleared after it
        // and only the case's change is measured.
        link.tick();
        watcher.marks = 0;

        testCase.change (link);

        // Several ticks give glides, mirrored slots and renames time to be applied and reported.
        for (int tick = 0; tick < 10; ++tick)
            link.tick();

        // Only whether the project was marked at least once is compared, not how often.
        EXPECT_EQ (watcher.marks > 0, testCase.marks) << testCase.what;
        link[0].removeListener (&watcher);
    }
}
