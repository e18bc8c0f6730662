// The field across processes: this test process and AstrelFieldProcessHost processes, each
// with registries of their own, in the field this test program works in.

#include "FieldSystem.h"
#include "LinkedProcessors.h"
#include "PeerHostProcess.h"
#include "SharedFieldSegment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace
{
    class FieldAcrossProcesses : public testing::Test
    {
    protected:
        /** Runs this process's instances on the real clock until the condition holds. */
        bool tickUntil (const std::function<bool()>& condition, double timeoutMs = 10000.0)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();

            while (juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
            {
                local.tick (16.0);

                if (condition())
                    return true;

                std::this_thread::sleep_for (std::chrono::milliseconds (16));
            }

            return false;
        }

        /** Runs this process's instances until the peer reports what the condition wants, and
            returns that report; nothing if it never does. */
        std::optional<PeerReport> tickUntilPeerReports (PeerHostProcess& peer,
                                                        const std::function<bool (const PeerReport&)>& condition)
        {
            std::optional<PeerReport> last;
            const auto met = tickUntil ([&] {
                last = peer.report();
                return last && condition (*last);
            });
            return met ? last : std::nullopt;
        }

        std::vector<AstrelCommand> perform (const juce::String& name, const std::vector<AstrelTargetPatch>& patches)
        {
            return local.controller().perform (name,
                                               patches,
                                               AstrelCommandOrigin::editorAction,
                                               AstrelUndoPolicy::record,
                                               AstrelCommandDelivery::immediate);
        }

        static std::vector<AstrelTargetPatch> patchesFor (const std::vector<juce::String>& ids,
                                                          const std::function<void (AstrelTargetPatch&)>& edit)
        {
            std::vector<AstrelTargetPatch> patches;

            for (const auto& id : ids)
            {
                AstrelTargetPatch patch;
                patch.pluginID = id;
                edit (patch);
                patches.push_back (patch);
            }

            return patches;
        }

        std::vector<juce::String> everyID()
        {
            std::vector<juce::String> ids;

            for (const auto& entry : local.registry().getStatuses())
                ids.push_back (entry.first);

            return ids;
        }

        LinkedProcessors local { 2 };
    };

    bool everyPeerInstance (const PeerReport& report, const std::function<bool (const PeerInstance&)>& condition)
    {
        return ! report.instances.empty() && std::all_of (report.instances.begin(), report.instances.end(), condition);
    }
} // namespace

TEST_F (FieldAcrossProcesses, AnotherProcesssInstancesAreInstancesHereAndTakeOurCommands)
{
    ASSERT_TRUE (local.registry().isInField());
    PeerHostProcess peer (3);
    ASSERT_EQ (peer.ids.size(), 3u);

    ASSERT_TRUE (tickUntil ([&] { return local.registry().getStatuses().size() == 5; }));

    for (const auto& id : peer.ids)
        EXPECT_TRUE (local.registry().isRemoteInstance (id));

    EXPECT_FALSE (local.registry().isRemoteInstance (local.id (0)));
    ASSERT_TRUE (tickUntilPeerReports (peer, [] (const PeerReport& report) { return report.instancesSeen == 5; }));

    // Bypass All, from here, bypasses the other process's instances in that process.
    perform ("Bypass All", patchesFor (everyID(), [] (AstrelTargetPatch& patch) { patch.values.bypass = true; }));
    const auto bypassed = tickUntilPeerReports (peer, [] (const PeerReport& report) {
        return everyPeerInstance (report, [] (const PeerInstance& instance) { return instance.bypass; });
    });
    ASSERT_TRUE (bypassed);
    EXPECT_TRUE (tickUntil ([&] { return local.registry().areAllBypassed(); }));

    // A solo there counts here: our instances fall silent, and its neighbours there too.
    const auto soloedID = juce::String (peer.ids[1]);
    perform ("Solo", patchesFor ({ soloedID }, [] (AstrelTargetPatch& patch) { patch.soloed = true; }));
    const auto soloed = tickUntilPeerReports (peer, [&] (const PeerReport& report) {
        return report.anySoloed && everyPeerInstance (report, [&] (const PeerInstance& instance) {
                   return instance.outputMuted == (instance.id != soloedID.toStdString());
               });
    });
    EXPECT_TRUE (soloed);
    EXPECT_TRUE (tickUntil ([&] { return local[0].isOutputMuted() && local[1].isOutputMuted(); }));

    // A drag of one of its dots: the gesture's updates merge on the way, and the last one
    // arrives.
    auto& controller = local.controller();
    const auto draggedID = juce::String (peer.ids[0]);
    const auto gesture = controller.beginGesture ("Move", { draggedID }, AstrelCommandOrigin::masterPad, 1);

    for (int step = 1; step <= 200; ++step)
        controller.updateGesture (gesture, patchesFor ({ draggedID }, [step] (AstrelTargetPatch& patch) {
                                      patch.values.pan = -1.0f + static_cast<float> (step) * 0.005f;
                                  }));

    controller.endGesture (gesture,
                           patchesFor ({ draggedID }, [] (AstrelTargetPatch& patch) { patch.values.pan = 0.25f; }));
    const auto moved = tickUntilPeerReports (peer, [&] (const PeerReport& report) {
        return std::any_of (report.instances.begin(), report.instances.end(), [&] (const PeerInstance& instance) {
            return instance.id == draggedID.toStdString() && std::abs (instance.pan - 0.25f) < 1.0e-4f;
        });
    });
    EXPECT_TRUE (moved);

    // Undo here takes the drag back there.
    ASSERT_TRUE (local.undo().undo());
    EXPECT_TRUE (tickUntilPeerReports (peer, [&] (const PeerReport& report) {
        return std::any_of (report.instances.begin(), report.instances.end(), [&] (const PeerInstance& instance) {
            return instance.id == draggedID.toStdString() && std::abs (instance.pan) < 1.0e-4f;
        });
    }));
}

// Every editor of the field lists the instances in one order, the order they were made in:
// ours made before the other process, its own, then one made here afterwards.
TEST_F (FieldAcrossProcesses, EveryRegistryListsTheInstancesInTheOrderTheyWereMade)
{
    PeerHostProcess peer (2);
    ASSERT_EQ (peer.ids.size(), 2u);
    auto later = std::make_unique<AstrelAudioProcessor>();

    const std::vector<std::string> expected { local.id (0).toStdString(),
                                              local.id (1).toStdString(),
                                              peer.ids[0],
                                              peer.ids[1],
                                              later->getPluginID().toStdString() };
    const auto listedHere = [this] {
        std::vector<std::string> ids;

        for (const auto& id : local.registry().getInsertionOrder())
            ids.push_back (id.toStdString());

        return ids;
    };

    EXPECT_TRUE (tickUntil ([&] {
        later->runTick (local.nowMs);
        return listedHere() == expected && peer.order() == expected;
    })) << "here and there the list differs from the order the instances were made in";
}

TEST_F (FieldAcrossProcesses, SlotsStoredHereReachTheOtherProcessAndItsInstancesGlide)
{
    PeerHostProcess peer (2);
    ASSERT_TRUE (tickUntil ([&] { return local.registry().getStatuses().size() == 4; }));

    std::vector<WholefieldInstanceState> layout;

    for (const auto& [id, status] : local.registry().getStatuses())
    {
        WholefieldInstanceState stored;
        stored.pluginID = id;
        stored.trackName = status.trackName;
        stored.pan = 0.5f;
        layout.push_back (stored);
    }

    local.registry().writeWholefieldSlot (2, layout, 1.0);
    const auto revision = local.registry().getWholefieldSlotsRevision();
    EXPECT_TRUE (
        tickUntilPeerReports (peer, [&] (const PeerReport& report) { return report.slotsRevision == revision; }));

    // Recalled here, as the top bar does it: a glide of every instance.
    std::vector<AstrelTargetPatch> patches;

    for (const auto& stored : layout)
        patches.push_back (patchesFor ({ stored.pluginID }, [&] (AstrelTargetPatch& patch) {
                               patch.values = AstrelInstanceValues::of (stored);
                           }).front());

    local.controller().perform ("Recall Slot 3",
                                patches,
                                AstrelCommandOrigin::slotRecall,
                                AstrelUndoPolicy::record,
                                AstrelCommandDelivery::ramped);
    EXPECT_TRUE (tickUntilPeerReports (peer, [] (const PeerReport& report) {
        return everyPeerInstance (report, [] (const PeerInstance& instance) {
            return std::abs (instance.pan - 0.5f) < 1.0e-4f;
        });
    }));
}

TEST_F (FieldAcrossProcesses, AKilledProcessLeavesAndAStoppedOneStays)
{
    PeerHostProcess stopped (1), killed (2);
    ASSERT_TRUE (tickUntil ([&] { return local.registry().getStatuses().size() == 5; }));

    stopped.pause();
    killed.kill();
    killed.reap();

    EXPECT_TRUE (tickUntil ([&] { return local.registry().getStatuses().size() == 3; }, 1000.0));

    // Stopped for longer than a quiet instance is kept within a process, it is still there.
    tickUntil ([] { return false; }, SharedStatusManager::staleStatusTimeoutMs + 1000.0);
    const auto statuses = local.registry().getStatuses();
    EXPECT_EQ (statuses.size(), 3u);
    EXPECT_EQ (statuses.count (stopped.ids.front()), 1u);
}

TEST_F (FieldAcrossProcesses, WhatChangesOfAnInstanceReachesAnotherRegistryOnTheNextExchange)
{
    // Another registry of this process, as another plug-in format's would be. An instance whose
    // metering alone moves is published only now and then, unless an editor in the field shows
    // it; a change of anything else goes out on the very next exchange.
    SharedStatusManager other;
    const auto id = local.id (0);
    const auto seenThere = [&]() -> std::optional<PluginStatus> {
        other.refreshFromField (local.nowMs);
        const auto statuses = other.getStatuses();
        const auto entry = statuses.find (id);
        return entry != statuses.end() ? std::optional (entry->second) : std::nullopt;
    };
    const auto meteringThere = [&] {
        const auto frames = other.getMeteringFrames();
        const auto frame = frames.find (id);
        return frame != frames.end() ? frame->second.midRms : -1.0f;
    };
    ASSERT_TRUE (tickUntil ([&] { return seenThere().has_value(); }));

    std::uint64_t commandSequence = 0;

    const auto publishMidRms = [&] (float midRms) {
        MeteringFrame frame;
        frame.midRms = midRms;
        frame.timestampMs = local.nowMs;
        local.registry().publishMeteringFrame (id, frame);
    };

    struct Change
    {
        const char* what;
        std::function<void()> make;
        std::function<bool (const PluginStatus&)> isSeen;
    };

    const Change changes[] = {
        { "a value the host sets",
          [&] { local[0].setParameterPlainValue ("pan", 0.375f); },
          [] (const PluginStatus& status) { return std::abs (status.pan - 0.375f) < 1.0e-6f; } },
        { "the host's name for the track",
          [&] {
              juce::AudioProcessor::TrackProperties properties;
              properties.name = "Vocals";
              local[0].updateTrackProperties (properties);
          },
          [] (const PluginStatus& status) { return status.trackName == "Vocals"; } },
        { "a command taken and confirmed",
          [&] {
              AstrelCommand command;
              command.phase = AstrelCommandPhase::oneShot;
              command.values.gainTrimDb = 3.0f;
              local.send (command);
              commandSequence = local.sequence;
          },
          [&] (const PluginStatus& status) { return status.appliedCommandSequence == commandSequence; } },
        { "metering, while an editor in the other registry shows it",
          [&] {
              other.editorOpened();
              publishMidRms (0.25f);
          },
          [&] (const PluginStatus&) { return std::abs (meteringThere() - 0.25f) < 1.0e-6f; } },
        { "metering again, the editor still open",
          [&] { publishMidRms (0.125f); },
          [&] (const PluginStatus&) { return std::abs (meteringThere() - 0.125f) < 1.0e-6f; } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        change.make();

        // An instance publishes its status on its tick, after the exchange that tick began with.
        local.tick();
        local.tick();
        const auto status = seenThere();
        ASSERT_TRUE (status.has_value());
        EXPECT_TRUE (change.isSeen (*status));
    }

    other.editorClosed();
}

//==============================================================================
namespace
{
    /** Waits on the real clock, without ticking anything here, until the condition holds. */
    bool waitUntil (const std::function<bool()>& condition, double timeoutMs = 20000.0)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
        {
            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return false;
    }

    /** Processes of this test's own, in a field of their own. */
    std::vector<std::string> fieldOfItsOwn (const char* what)
    {
        return { "ASTREL_FIELD=" + std::string (what) + "-" + std::to_string (FieldSystem::currentProcessID()) };
    }

    /** Removes what a field of the test's own leaves behind: its processes are killed, and
        their endpoints stay until somebody looks. */
    struct EndpointsRemovedAtTheEnd
    {
        ~EndpointsRemovedAtTheEnd() { SharedFieldSegment::removeField (SharedFieldSegment::fieldNameFor (value)); }

        std::string value;
    };

    bool seesInstances (PeerHostProcess& host, size_t count)
    {
        const auto report = host.report();
        return report && report->instancesSeen == count;
    }
} // namespace

// A process of the user's that gets hold of the field's memory can neither cut it short under
// the hosts in it nor, by scribbling over its header and removing its endpoints, keep a host
// started afterwards out of it for long.
TEST_F (FieldAcrossProcesses, NoProcessCanCutTheFieldShortOrKeepLaterHostsOutOfIt)
{
    PeerHostProcess peer (3);
    ASSERT_EQ (peer.ids.size(), 3u);
    ASSERT_TRUE (tickUntil ([&] { return local.registry().getStatuses().size() == 5; }));

#if JUCE_WINDOWS
    // A section has no call that changes its size at all: there is nothing to try.
    const std::string refusals = "truncations refused 0";
#else
    const std::string refusals = "truncations refused 2";
#endif

    PipedProcess damage (ASTREL_FIELD_PEER, { "damage" });
    EXPECT_EQ (damage.readLine (20000).value_or (""), refusals);
    damage.reap();

    PeerHostProcess later (1);
    ASSERT_EQ (later.ids.size(), 1u);
    EXPECT_TRUE (tickUntil ([&] { return local.registry().getStatuses().size() == 6; }));
    EXPECT_TRUE (tickUntilPeerReports (peer, [] (const PeerReport& report) { return report.instancesSeen == 6; }));
    EXPECT_TRUE (tickUntilPeerReports (later, [] (const PeerReport& report) { return report.instancesSeen == 6; }));
}

// A faulty process fills an instance's inbox with entries no post could have made (ready, with
// an order the field has not handed out yet); the host that owns the instance frees them
// within a second or so, and a move sent from here reaches it afterwards.
TEST_F (FieldAcrossProcesses, AnInboxJammedByAnotherProcessIsFreedByItsOwner)
{
    namespace L = SharedFieldRecords::Layout;
    PeerHostProcess peer (1);
    ASSERT_EQ (peer.ids.size(), 1u);
    ASSERT_TRUE (tickUntil ([&] { return local.registry().getStatuses().size() == 3; }));

    const auto endpoints = SharedFieldMemory::findEndpoints (SharedFieldSegment::fieldNameFromEnvironment());
    ASSERT_FALSE (endpoints.empty());
    const auto memory = SharedFieldMemory::receive (endpoints.front(), SharedFieldSegment::segmentSize);
    ASSERT_NE (memory, nullptr);
    auto& layout = *static_cast<L::Segment*> (memory->address());

    L::Inbox* inbox = nullptr;

    for (int i = 0; i < SharedFieldSegment::maxInstances && inbox == nullptr; ++i)
    {
        const auto& record = layout.records[i];
        std::array<std::uint64_t, SharedFieldRecords::instanceWords> words {};

        for (size_t w = 0; w < words.size(); ++w)
            words[w] = record.payload[w].load();

        SharedFieldRecords::InstanceImage image;
        SharedFieldRecords::fromWords (words.data(), image);
        const auto instance = SharedFieldRecords::unpackInstance (image);

        if ((record.owner.load() & 1u) != 0 && instance && instance->status.pluginID == juce::String (peer.ids[0]))
            inbox = &layout.inboxes[i];
    }

    ASSERT_NE (inbox, nullptr);

    for (auto& entry : inbox->entries)
    {
        entry.order.store (layout.header.nextCommandOrder.load() + 1000000);
        entry.state.store (L::makeEntryWord (L::entryReady, 7, L::entryGenerationOf (entry.state.load())));
    }

    const auto everyEntryFree = [&] {
        return std::all_of (std::begin (inbox->entries), std::end (inbox->entries), [] (const L::InboxEntry& entry) {
            return L::entryStateOf (entry.state.load()) == L::entryFree;
        });
    };

    EXPECT_TRUE (tickUntil (everyEntryFree, 5000.0));

    perform ("Move",
             patchesFor ({ juce::String (peer.ids[0]) }, [] (AstrelTargetPatch& patch) { patch.values.pan = 0.75f; }));
    EXPECT_TRUE (tickUntilPeerReports (peer, [] (const PeerReport& report) {
        return everyPeerInstance (report, [] (const PeerInstance& instance) {
            return std::abs (instance.pan - 0.75f) < 1.0e-4f;
        });
    }));
}

// Memory with no header, as a creator that died before writing it leaves behind, is passed by
// every host that starts after it, and they still find one another.
TEST (FieldOfProcesses, UnsoundMemoryLeftBeforeAnyHostStartsDoesNotSplitTheField)
{
    const auto field = fieldOfItsOwn ("unsound");
    const EndpointsRemovedAtTheEnd cleanUp { field.front().substr (std::strlen ("ASTREL_FIELD=")) };
    PipedProcess unsound (ASTREL_FIELD_PEER, { "unsound" }, field);
    ASSERT_EQ (unsound.readLine (20000).value_or (""), "ready");

    PeerHostProcess first (2, field), second (2, field);
    ASSERT_EQ (first.ids.size() + second.ids.size(), 4u);
    EXPECT_TRUE (waitUntil ([&] { return seesInstances (first, 4) && seesInstances (second, 4); }));
}

// A host that runs every plug-in in a process of its own fills the field's registries; a host
// that finds them all taken works alone, says why, and joins once a process leaves. Its
// instances beyond the free records are shown only at home, and every process is told how many.
TEST (FieldOfProcesses, HoldsAProcessPerInstanceAndTakesOneMoreOnceThereIsRoom)
{
    const auto field = fieldOfItsOwn ("crowd");
    const EndpointsRemovedAtTheEnd cleanUp { field.front().substr (std::strlen ("ASTREL_FIELD=")) };
    std::vector<std::unique_ptr<PipedProcess>> peers;

    const auto answer = [] (PipedProcess& process) {
        std::vector<std::string> lines;

        while (const auto line = process.readLine (20000))
        {
            if (*line == "done")
                break;

            lines.push_back (*line);
        }

        return lines;
    };

    for (int i = 0; i < SharedFieldSegment::maxRegistries; ++i)
    {
        peers.push_back (std::make_unique<PipedProcess> (ASTREL_FIELD_PEER, std::vector<std::string> {}, field));
        ASSERT_TRUE (peers.back()->isRunning()) << "peer " << i << " did not start";
        ASSERT_EQ (answer (*peers.back()), std::vector<std::string> { "ready " + std::to_string (i) })
            << "peer " << i << (peers.back()->hasEnded() ? " ended" : " is still running");
    }

    // Four instances each: every record of the field is taken.
    for (size_t i = 0; i < peers.size(); ++i)
    {
        peers[i]->writeLine ("publish " + std::to_string (i + 1) + " 4");
        ASSERT_EQ (answer (*peers[i]), std::vector<std::string> { "published 4" });
    }

    PeerHostProcess host (6, field);
    ASSERT_EQ (host.ids.size(), 6u);
    const auto notice = host.notice();
    ASSERT_TRUE (notice.has_value());
    EXPECT_FALSE (notice->inField);
    EXPECT_NE (notice->problem.find ("the shared field is full"), std::string::npos) << notice->problem;

    peers.back()->kill();
    peers.back()->reap();
    peers.pop_back();

    EXPECT_TRUE (waitUntil ([&] {
        const auto now = host.notice();
        return now && now->inField && now->unshownInstances == 2 && now->problem.empty();
    }));
    EXPECT_TRUE (waitUntil ([&] { return seesInstances (host, peers.size() * 4 + 6); }));

    peers.front()->writeLine ("read");
    EXPECT_EQ (answer (*peers.front()).size(), (peers.size() - 1) * 4 + 4);
}

#if ! JUCE_WINDOWS
// Where the user has no folder of their own for the field (no login session), it goes in a
// folder made for them in the shared temporary folder. Another user who makes that folder
// first cannot keep the user's hosts apart: it is passed over for one in their home.
TEST (FieldOfProcesses, AFolderAnotherUserMadeFirstIsPassedOver)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root";

    const auto scratch = juce::File::createTempFile ("squat"), home = juce::File::createTempFile ("home");
    ASSERT_TRUE (scratch.createDirectory() && home.createDirectory());
    ASSERT_EQ (chmod (scratch.getFullPathName().toRawUTF8(), 01777), 0);

    const auto taken = scratch.getChildFile ("astrel-" + juce::String (static_cast<int> (geteuid())));
    const auto takenPath = taken.getFullPathName().toStdString();

    if (const auto child = fork(); child == 0)
    {
        const bool made = setgid (65534) == 0 && setuid (65534) == 0 && mkdir (takenPath.c_str(), 0777) == 0
                          && chmod (takenPath.c_str(), 0777) == 0;
        _exit (made ? 0 : 1);
    }
    else
    {
        int status = -1;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_EQ (status, 0) << "the other user could not make the folder";
    }

    auto field = fieldOfItsOwn ("squat");
    field.insert (field.end(),
                  { "XDG_RUNTIME_DIR=",
                    "TMPDIR=" + scratch.getFullPathName().toStdString(),
                    "HOME=" + home.getFullPathName().toStdString() });

    {
        PeerHostProcess first (1, field), second (1, field);
        ASSERT_EQ (first.ids.size() + second.ids.size(), 2u);
        EXPECT_TRUE (waitUntil ([&] { return seesInstances (first, 2) && seesInstances (second, 2); }));
        EXPECT_EQ (taken.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        if (! juce::File ("/run/user/" + juce::String (static_cast<int> (geteuid()))).isDirectory())
        {
            EXPECT_GT (home.getChildFile (".cache/astrel-" + juce::String (static_cast<int> (geteuid())))
                           .getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                       0);
        }
    }

    scratch.deleteRecursively();
    home.deleteRecursively();
}
#endif
