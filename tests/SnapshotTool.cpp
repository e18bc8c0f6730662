// Writes PNG snapshots of Astrel's components in their main states to a folder, so that a
// reviewer can look at them:  AstrelSnapshots [folder]   (default: ./snapshots)

#include "AboutComponent.h"
#include "AstrelKnob.h"
#include "CorrelationMeterComponent.h"
#include "InspectorComponent.h"
#include "MasterSidebarComponent.h"
#include "MasterXYPadComponent.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "StereoOutputMeterComponent.h"
#include "TopBarComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    /** Paints a component over the editor's dark background at twice the size, so details show. */
    void write (juce::Component& component, int width, int height, const juce::File& folder, const juce::String& name)
    {
        // Bounds are set before painting so the component lays itself out at the requested logical
        // size. The image is then made twice as large in each direction, for example 112 by 112
        // pixels for a 56 by 56 knob.
        component.setBounds (0, 0, width, height);
        juce::Image image (juce::Image::ARGB, width * 2, height * 2, true);

        {
            // The Graphics context lives only inside this block, so all drawing has ended before
            // the image is encoded below.
            juce::Graphics g (image);
            // The fill comes before the transform and so covers the whole doubled image. Any area
            // the component leaves transparent shows this colour.
            g.fillAll (juce::Colour (0xff14060f));
            // From here on, every coordinate the component paints is doubled, so it fills the
            // doubled image exactly.
            g.addTransform (juce::AffineTransform::scale (2.0f));
            // Passing true ignores the component's own alpha level. The call also paints the child
            // components.
            component.paintEntireComponent (g, true);
        }

        auto file = folder.getChildFile (name + ".png");
        // A JUCE FileOutputStream writes from the end of an existing file. Without this delete, a
        // rerun would append a second PNG to the old bytes instead of replacing them.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        // Each written path is printed on its own line, so the output lists every snapshot in the
        // order it was made.
        std::cout << file.getFullPathName() << "\n";
    }

    // One knob object is reused for every knob snapshot. Each state is therefore set by the calls
    // just before its write, and earlier settings such as the range carry over.
    void knobs (const juce::File& folder)
    {
        AstrelKnob knob;
        knob.setRange (0.0, 2000.0);

        for (const auto& [value, name] :
             { std::pair { 0.0, "knob-minimum" }, { 700.0, "knob-partway" }, { 2000.0, "knob-maximum" } })
        {
            // dontSendNotification changes the shown value without calling any listener.
            knob.setValue (value, juce::dontSendNotification);
            write (knob, 56, 56, folder, name);
        }

        // The range changes to -12 to 12 and the arc is anchored at 0.0. Zero and -4.5 then show
        // the centred arc with no offset and with an offset below the anchor.
        knob.setRange (-12.0, 12.0);
        knob.setArcMode (AstrelKnob::ArcMode::fromCentre, 0.0);
        knob.setValue (0.0, juce::dontSendNotification);
        write (knob, 56, 56, folder, "knob-centred-at-centre");
        knob.setValue (-4.5, juce::dontSendNotification);
        write (knob, 56, 56, folder, "knob-centred-below");

        // The disabled snapshot keeps the -4.5 value and the centred arc from the previous step,
        // so only the enabled state differs.
        knob.setEnabled (false);
        write (knob, 56, 56, folder, "knob-disabled");
    }

    void meters (const juce::File& folder)
    {
        StereoOutputMeterComponent output;
        output.setPeaks (0.0f, 0.0f);
        write (output, 78, 120, folder, "output-meter-silent");
        // The left peak is 1.0, which is 0 dB. The right peak is the gain for -12 dB, about 0.251.
        output.setPeaks (1.0f, juce::Decibels::decibelsToGain (-12.0f));
        write (output, 78, 120, folder, "output-meter-full-and-minus-12");

        CorrelationMeterComponent correlation;
        // This is painted before any setState call, so it shows the meter's default state.
        write (correlation, 140, 40, folder, "correlation-invalid");
        correlation.setState (0.8f, 0.8f, true, true);
        write (correlation, 140, 40, folder, "correlation-positive");
        correlation.setState (-0.6f, -0.6f, true, true);
        write (correlation, 140, 40, folder, "correlation-negative");
    }

    void topBars (const juce::File& folder)
    {
        // Slot 0 is only stored. Slot 1 is also current and modified, so one bar shows several
        // slot states side by side.
        TopBarComponent bar;
        bar.slotButtons[0].setStored (true);
        bar.slotButtons[1].setStored (true);
        bar.slotButtons[1].setCurrent (true);
        bar.slotButtons[1].setModified (true);
        bar.listenMonoButton.setActive (true);
        bar.undoButton.setEnabled (true);
        write (bar, 984, 38, folder, "top-bar");

        bar.setStoreArmed (true);
        write (bar, 984, 38, folder, "top-bar-armed");
        // Disarming right after the armed snapshot keeps the armed look out of the flash and
        // compact snapshots.
        bar.setStoreArmed (false);

        // The flash start is the current millisecond counter, so the snapshot painted at once is
        // taken at the start of the flash.
        bar.slotButtons[0].setFlashStartMs (juce::Time::getMillisecondCounterHiRes());
        write (bar, 984, 38, folder, "top-bar-flash");
        // The same state, flash start included, is painted at a narrower width of 560.
        write (bar, 560, 38, folder, "top-bar-compact");
    }

    void pads (const juce::File& folder)
    {
        // Each row holds both the status fields and the metering fields of one instance. The loop
        // below splits them into two maps under the same id.
        struct Dot
        {
            const char* id;
            const char* name;
            float pan, ratio, midRms, sideRms, chaos;
            bool bypass;
        };

        const Dot dots[] = { { "a", "Kick", 0.0f, 0.1f, 0.5f, 0.0f, 0.0f, false },
                             { "b", "Lead Vocal", -0.37f, 0.45f, 0.25f, 0.05f, 0.08f, false },
                             { "c", "Overheads", 0.6f, 0.8f, 0.12f, 0.2f, 0.3f, false },
                             { "d", "Pad (bypassed)", -0.75f, 0.7f, 0.08f, 0.1f, 0.15f, true } };

        SharedStatusManager::StatusMap statuses;
        SharedStatusManager::MeteringMap frames;

        for (const auto& dot : dots)
        {
            PluginStatus status;
            status.pluginID = dot.id;
            status.trackName = dot.name;
            status.pan = dot.pan;
            status.ratio = dot.ratio;
            status.bypass = dot.bypass;
            // Both maps use the dot's id as the key. This is how the pad can pair each status with
            // its metering frame.
            statuses[dot.id] = status;

            MeteringFrame frame;
            frame.midRms = dot.midRms;
            frame.sideRms = dot.sideRms;
            frame.chaos = dot.chaos;
            frames[dot.id] = frame;
        }

        // Every snapshot gets a new pad built on the given selection. All of them share the same
        // metering frames.
        const auto render =
            [&] (SelectionModel& selection, const SharedStatusManager::StatusMap& table, const juce::String& name) {
                MasterXYPadComponent pad (selection);
                pad.setBounds (0, 0, 1000, 560);
                pad.setStatuses (table);
                pad.setMeteringFrames (frames);

                // The glow buffer is stepped twelve times before painting. The snapshot therefore
                // shows it after repeated updates rather than after one.
                for (int step = 0; step < 12; ++step)
                    pad.updateChaosGlowBuffer();

                write (pad, 1000, 560, folder, name);
            };

        SelectionModel empty ({});
        // The empty status table gives a pad with no instances, even though metering frames are
        // still supplied.
        render (empty, {}, "pad-empty");
        render (empty, statuses, "pad-four-instances");

        SelectionModel single ("b");
        render (single, statuses, "pad-single-selection");

        SelectionModel bypassed ("d");
        render (bypassed, statuses, "pad-selected-bypassed");

        // The solo flag is set on a copy, so statuses stays unsoloed for the spread previews
        // below.
        auto soloed = statuses;
        soloed["c"].soloed = true;
        render (empty, soloed, "pad-solo");

        // The spread previews reuse one pad and change only the preview mode between the two
        // writes. The glow buffer is not stepped for them.
        SelectionModel several ({});
        several.setSelection ({ "a", "b", "c" });
        MasterXYPadComponent pad (several);
        pad.setBounds (0, 0, 1000, 560);
        pad.setStatuses (statuses);
        pad.setMeteringFrames (frames);
        pad.setSpreadPreviewMode (MasterXYPadComponent::SelectionSpreadMode::radial);
        write (pad, 1000, 560, folder, "pad-spread-radial");
        pad.setSpreadPreviewMode (MasterXYPadComponent::SelectionSpreadMode::panOnly);
        write (pad, 1000, 560, folder, "pad-spread-pan");
    }

    void aboutPanels (const juce::File& folder)
    {
        AboutComponent about ("Astrel",
                              "2D Stereo Panning",
                              "Developed by Orlimund Audio",
                              "Free software under the GPL-3.0",
                              "orlimund.audio/astrel");
        about.refresh();
        write (about, 1000, 560, folder, "about");
        write (about, 600, 560, folder, "about-narrow");
        // The notice text passed to refresh is what separates these two snapshots from the plain
        // about panel.
        about.refresh ("Instances in other processes are not shown here: the shared field is full (256 processes).");
        write (about, 1000, 560, folder, "about-field-full");
        write (about, 600, 560, folder, "about-field-full-narrow");
    }

    void sidebars (const juce::File& folder)
    {
        // The registry is the shared SharedStatusManager instance. Statuses published here stay in
        // it until they are removed at the end of this function.
        juce::SharedResourcePointer<SharedStatusManager> registry;
        std::vector<juce::String> ids;

        const auto join = [&] (const juce::String& name) {
            PluginStatus status;
            // The id comes from the count before the push, so the first join yields sidebar-1 and
            // the sixth yields sidebar-6.
            status.pluginID = "sidebar-" + juce::String (ids.size() + 1);
            status.trackName = name;
            registry->publishStatus (status);
            ids.push_back (status.pluginID);
        };

        // The flag is a pointer to one of AstrelCommand's optional booleans. Only that field is
        // filled in, and the command is sent to the instance at the given index in ids.
        const auto setFlag = [&] (size_t index, std::optional<bool> AstrelCommand::*flag, bool value) {
            AstrelCommand command;
            command.targetPluginID = ids[index];
            command.*flag = value;
            registry->dispatchCommand (command);
        };

        // A new sidebar is built for every snapshot. It reads the registry's statuses at that
        // moment, so it reflects every join and command made so far.
        const auto render = [&] (SelectionModel& selection,
                                 int height,
                                 const juce::String& name,
                                 const juce::String& scrollTo = {},
                                 const SharedStatusManager::FieldNotice& notice = {}) {
            MasterSidebarComponent sidebar (selection);
            sidebar.setBounds (0, 0, 180, height);
            sidebar.pendingScrollID = scrollTo;
            sidebar.setStatuses (registry->getStatuses());
            sidebar.setFieldNotice (notice);
            write (sidebar, 180, height, folder, name);
        };

        SelectionModel none ({});
        render (none, 320, "sidebar-empty");

        // The whitespace-only name and the very long name test how row labels cope with blank and
        // overlong text.
        for (const auto* name : { "Kick", "Snare", "Bass DI", "Lead Vocal", "   ", "Overheads Left And Right Room" })
            join (name);

        render (none, 320, "sidebar-rows");
        // These two snapshots differ from sidebar-rows only in the FieldNotice passed to the
        // sidebar.
        render (none, 320, "sidebar-some-not-shared", {}, { {}, 12 });
        render (none, 320, "sidebar-not-in-field", {}, { "Instances in other processes are not shown here.", 0 });

        SelectionModel two ({});
        // Indexes 1 and 3 are sidebar-2, named Snare, and sidebar-4, named Lead Vocal.
        two.setSelection ({ ids[1], ids[3] });
        render (two, 320, "sidebar-selected");

        // Kick and Bass DI become muted and Lead Vocal becomes soloed. The blank-named row and the
        // long-named row are hidden.
        setFlag (0, &AstrelCommand::muted, true);
        setFlag (2, &AstrelCommand::muted, true);
        setFlag (3, &AstrelCommand::soloed, true);
        setFlag (4, &AstrelCommand::visible, false);
        setFlag (5, &AstrelCommand::visible, false);
        SelectionModel mixed ({});
        mixed.setSelection ({ ids[3], ids[5] }); // 5 hidden: selected only until the editor's first reconcile
        render (mixed, 320, "sidebar-muted-soloed-hidden");

        // The first added track is named Track 7 with id sidebar-7, because six ids already exist.
        // After the loop there are 24 rows.
        for (int i = 0; i < 18; ++i)
            join ("Track " + juce::String (ids.size() + 1));

        SelectionModel last ({});
        last.setSelection ({ ids.back() });
        // Passing the last id, sidebar-24, as the scroll target should bring the bottom row into
        // view within the 320-pixel height.
        render (last, 320, "sidebar-scrolled-to-last", ids.back());

        // This removes every status this function published, so none of them remain in the shared
        // registry.
        for (const auto& id : ids)
            registry->removeStatus (id);
    }
    void inspectors (const juce::File& folder)
    {
        SharedStatusManager::StatusMap statuses;
        // The statuses map is captured by reference, so later changes to statuses show up in the
        // next show call.
        const auto add = [&] (const char* id,
                              const char* name,
                              float pan,
                              float ratio,
                              float cutoff,
                              bool mono,
                              float spotlight,
                              float gain) {
            PluginStatus status;
            status.pluginID = id;
            status.trackName = name;
            status.pan = pan;
            status.ratio = ratio;
            status.sideLowCutHz = cutoff;
            status.monoBass = mono;
            status.spotlightPercent = spotlight;
            status.gainTrimDb = gain;
            statuses[id] = status;
        };

        add ("own", "Lead Vocal", -0.37f, 0.45f, 120.0f, true, 35.0f, 3.46f);
        add ("b", "Overheads", 0.6f, 0.8f, 0.0f, false, 0.0f, -0.04f);

        // The id "own" matches the first added status, which the inspector treats as its own
        // instance.
        InspectorComponent inspector ("own");
        inspector.setSize (180, 498);
        const auto show = [&] (SelectionModel::IDSet ids,
                               const juce::String& name,
                               std::optional<float> radial = {},
                               std::optional<float> panOnly = {}) {
            inspector.updateFromSelection (ids, statuses, radial, panOnly);
            write (inspector, 180, 498, folder, name);
        };

        inspector.updateFromSelection ({ "own" }, statuses, {}, {});
        // The meters are set once here and not set again. Every later inspector snapshot paints
        // these same readings.
        inspector.outputMeter.setPeaks (0.7f, juce::Decibels::decibelsToGain (-9.0f));
        inspector.correlationMeter.setState (0.62f, 0.62f, true, true);
        show ({ "own" }, "inspector-single-mono-on");
        show ({ "b" }, "inspector-single-bass-protect-off");

        // The status of b changes after its first snapshot. It is now hidden and has an 80 Hz
        // cutoff, while monoBass stays false.
        statuses["b"].visible = false;
        statuses["b"].sideLowCutHz = 80.0f;
        show ({ "b" }, "inspector-single-hidden-mono-off");
        // The id "gone" has no entry in statuses, which gives the no-status case.
        show ({ "gone" }, "inspector-single-no-status");

        // The first multi snapshot passes radial 0.64 and panOnly 0.4. The next one repeats the
        // same selection with both values left empty.
        show ({ "own", "b" }, "inspector-multi-two", 0.64f, 0.4f);
        show ({ "own", "b" }, "inspector-multi-no-proportion");
        show ({}, "inspector-none-selected");

        statuses["own"].visible = false;
        show ({}, "inspector-none-selected-own-hidden");
    }

    /** The whole editor over several instances, with a stored slot, metering and selections. */
    void editors (const juce::File& folder)
    {
        // The editor keeps its size in the user's settings file; this one goes to a scratch home.
        const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // getNonexistentChildFile picks a folder name not yet in use, so no existing directory is
        // reused or deleted.
        const auto scratchHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getNonexistentChildFile ("astrel-snapshot-home", "");
        scratchHome.createDirectory();
        // Passing 1 to setenv overwrites HOME. It is restored only after the block below, once the
        // editor and processors are gone.
        setenv ("HOME", scratchHome.getFullPathName().toRawUTF8(), 1);

        {
            struct Track
            {
                const char* name;
                float pan, ratio, sideLowCutHz, spotlight, gainTrimDb, peak, correlation, chaos;
                bool bypass;
            };

            const Track tracks[] = {
                { "Kick", 0.0f, 0.08f, 120.0f, 0.0f, 0.0f, 0.9f, 0.98f, 0.02f, false },
                { "Lead Vocal", -0.12f, 0.3f, 0.0f, 35.0f, 1.5f, 0.7f, 0.85f, 0.1f, false },
                { "Overheads", 0.55f, 0.82f, 180.0f, 0.0f, -3.0f, 0.5f, 0.4f, 0.35f, false },
                { "Rhythm Guitar", -0.7f, 0.55f, 90.0f, 60.0f, 0.0f, 0.6f, 0.7f, 0.2f, false },
                { "Strings (bypassed)", 0.75f, 0.45f, 0.0f, 0.0f, 0.0f, 0.3f, 0.2f, 0.15f, true }
            };

            std::vector<std::unique_ptr<AstrelAudioProcessor>> processors;
            auto nowMs = juce::Time::getMillisecondCounterHiRes();

            for (const auto& track : tracks)
            {
                auto processor = std::make_unique<AstrelAudioProcessor>();
                processor->setParameterPlainValue ("pan", track.pan);
                processor->setParameterPlainValue ("ratio", track.ratio);
                processor->setParameterPlainValue ("sideLowCutHz", track.sideLowCutHz);
                processor->setParameterPlainValue ("spotlight", track.spotlight);
                processor->setParameterPlainValue ("gainTrimDb", track.gainTrimDb);
                // The bypass parameter takes 1 for on and 0 for off.
                processor->setParameterPlainValue ("bypass", track.bypass ? 1.0f : 0.0f);
                // Each processor runs one tick after its parameters are set and before the
                // registry is used below.
                processor->runTick (nowMs);
                processors.push_back (std::move (processor));
            }

            // The registry is taken from the first processor and is used for all five. The rename
            // covers every processor in a single recorded, immediate command.
            auto& registry = processors.front()->getSharedStatusManager();
            std::vector<AstrelTargetPatch> names;

            for (size_t i = 0; i < processors.size(); ++i)
            {
                AstrelTargetPatch patch;
                patch.pluginID = processors[i]->getPluginID();
                // processors[i] and tracks[i] stay paired because both were filled in the same
                // order.
                patch.values.trackName = juce::String (tracks[i].name);
                names.push_back (patch);
            }

            registry.getCommandController().perform ("Rename",
                                                     names,
                                                     AstrelCommandOrigin::inspector,
                                                     AstrelUndoPolicy::record,
                                                     AstrelCommandDelivery::immediate);

            // nowMs is captured by reference, so each round moves the shared timestamp forward.
            // The frames are derived from the table. Kick, with peak 0.9 and correlation 0.98,
            // gets peakRight 0.72, midRms 0.27 and sideRms 0.27 times 0.02, which is 0.0054.
            const auto publishAll = [&] {
                nowMs = juce::Time::getMillisecondCounterHiRes();

                for (size_t i = 0; i < processors.size(); ++i)
                {
                    processors[i]->runTick (nowMs);
                    MeteringFrame frame;
                    frame.peakLeft = tracks[i].peak;
                    frame.peakRight = tracks[i].peak * 0.8f;
                    frame.correlation = tracks[i].correlation;
                    frame.correlationValid = true;
                    frame.midRms = tracks[i].peak * 0.3f;
                    frame.sideRms = tracks[i].peak * 0.3f * (1.0f - tracks[i].correlation);
                    frame.chaos = tracks[i].chaos;
                    frame.timestampMs = nowMs;
                    registry.publishMeteringFrame (processors[i]->getPluginID(), frame);
                }
            };

            publishAll();
            std::unique_ptr<AstrelAudioProcessorEditor> editor (
                dynamic_cast<AstrelAudioProcessorEditor*> (processors[1]->createEditor()));
            editor->storeWholefieldSlot (0);
            editor->storeWholefieldSlot (2);

            // Each of the twelve rounds publishes fresh frames and then ticks the editor with the
            // same timestamp.
            const auto refresh = [&] {
                for (int step = 0; step < 12; ++step)
                {
                    publishAll();
                    editor->runTick (nowMs);
                }
            };

            refresh();
            write (*editor, 1000, 560, folder, "editor-single-selection");

            // Kick, Overheads and Rhythm Guitar are selected, which leaves out the editor's own
            // instance.
            editor->getSelectionModel().setSelection (
                { processors[0]->getPluginID(), processors[2]->getPluginID(), processors[3]->getPluginID() });
            refresh();
            write (*editor, 1000, 560, folder, "editor-three-selected");

            editor->getSelectionModel().setSelection ({});
            // The size is set before refresh, so the ticks run at the larger size before write
            // paints it.
            editor->setSize (1400, 800);
            refresh();
            write (*editor, 1400, 800, folder, "editor-nothing-selected-large");

            editor->setSize (1000, 560);
            // The about label's click handler is called directly to open the panel. No refresh
            // follows it.
            editor->getAboutLabel().onClick();
            write (*editor, 1000, 560, folder, "editor-about-open");

            // The editor is destroyed first because a JUCE editor must be deleted before the
            // processor it edits.
            editor.reset();
            processors.clear();
        }

        setenv ("HOME", previousHome.toRawUTF8(), 1);
        // Deleting the scratch home also removes the settings file the editor wrote there.
        scratchHome.deleteRecursively();
    }
} // namespace

int main (int argc, char** argv)
{
    // The JUCE GUI subsystems must be initialised before any component is created. They stay alive
    // until main returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory. An absolute path is used as
    // given.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "snapshots");

    // createDirectory also succeeds when the folder already exists, so reruns write into the same
    // folder.
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // The snapshot groups run in a fixed order. Their PNG paths are printed in that order.
    knobs (folder);
    meters (folder);
    topBars (folder);
    aboutPanels (folder);
    pads (folder);
    sidebars (folder);
    inspectors (folder);
    editors (folder);
    return 0;
}
