// Loads the built plug-in binaries the way a host does, through JUCE's hosting classes.

#include "ExpectedAssertion.h"
#include "HostedPlugins.h"
#include "JuceCompat.h"
#include "PeerHostProcess.h"
#include "SharedStatusManager.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// After the framework: it brings the X11 headers, whose macros clash with framework names.
#include "ServerKeyboard.h"
#include "ServerPointer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Runs the instances' audio on a thread of its own, one 512-sample block of each about
        every 10.7 ms, as a host's audio thread does. */
    class HostAudioThread
    {
    public:
        explicit HostAudioThread (std::vector<juce::AudioPluginInstance*> instancesToRun)
            : instances (std::move (instancesToRun))
        {
            for (auto* instance : instances)
            {
                instance->enableAllBuses();
                instance->prepareToPlay (sampleRate, blockSize);
            }

            thread = std::thread ([this] { run(); });
        }

        ~HostAudioThread()
        {
            stop = true;
            thread.join();

            for (auto* instance : instances)
                instance->releaseResources();
        }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto blockMs = 1000.0 * blockSize / sampleRate;
            auto due = juce::Time::getMillisecondCounterHiRes();

            while (! stop)
            {
                for (auto* instance : instances)
                {
                    buffer.clear();
                    midi.clear();
                    instance->processBlock (buffer, midi);
                }

                due += blockMs;
                const auto wait = due - juce::Time::getMillisecondCounterHiRes();

                if (wait > 0.0)
                    std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int> (wait * 1000.0)));
            }
        }

        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 512;
        std::vector<juce::AudioPluginInstance*> instances;
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    /** Where the plug-in's editor puts the field and the undo button for a window size. */
    struct EditorLayout
    {
        EditorLayout (juce::Point<int> origin, int width, int height)
        {
            const auto innerWidth = width - 16;
            const auto innerHeight = height - 16;
            const auto rowY = 54;
            const auto rowHeight = innerHeight - 46;
            const auto padX = 196;
            const auto padWidth = innerWidth - 376;
            field = juce::Rectangle<float> (static_cast<float> (padX + 58),
                                            static_cast<float> (rowY + 40),
                                            static_cast<float> (padWidth - 116),
                                            static_cast<float> (rowHeight - 80))
                    + origin.toFloat();
            undoButton = origin + juce::Point<int> (8 + innerWidth - 74 + 14, 8 + 9 + 10);
            bypassAllButton = origin + juce::Point<int> (8 + 120 + 49, 8 + 7 + 12);
            nameField = origin + juce::Point<int> (8 + innerWidth - 180 + 12 + 78, rowY + 12 + 14);
        }

        juce::Point<int> dotAt (float pan, float depth) const
        {
            return juce::Point<float> (field.getX() + (pan + 1.0f) / 2.0f * field.getWidth(),
                                       field.getY() + (1.0f - depth) * field.getHeight())
                .roundToInt();
        }

        juce::Rectangle<float> field;
        juce::Point<int> undoButton, bypassAllButton, nameField;
    };

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    /** Opens an instance's editor at the screen's corner and lets it settle. */
    std::unique_ptr<juce::AudioProcessorEditor> showEditorOf (juce::AudioPluginInstance& instance, int settleMs)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            runMessageLoopFor (settleMs);
        }

        return editor;
    }

    /** Presses the server's pointer at one point, moves it in ten steps to another and lets go. */
    void dragWith (ServerPointer& pointer, juce::Point<int> from, juce::Point<int> to)
    {
        pointer.moveTo (from);
        runMessageLoopFor (30);
        pointer.setButton (true);
        runMessageLoopFor (30);

        for (int step = 1; step <= 10; ++step)
        {
            pointer.moveTo (from + (to - from) * step / 10);
            runMessageLoopFor (20);
        }

        pointer.setButton (false);
    }

    /** A parameter's value as the plug-in itself holds it, read from its state chunk. */
    float valueInsidePlugin (juce::AudioPluginInstance& instance, const std::string& parameterID)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return findValueAfter (state, "id=\"" + parameterID + "\" value=\"").getFloatValue();
    }

    float depthInsidePlugin (juce::AudioPluginInstance& instance)
    {
        return valueInsidePlugin (instance, "ratio");
    }

    /** What the host hears of one parameter: whether a value above a mark came, and the last. */
    class HeardValues : public juce::AudioProcessorParameter::Listener
    {
    public:
        void parameterValueChanged (int, float value) override
        {
            last = value;

            if (value > mark)
                sawAboveMark = true;
        }

        void parameterGestureChanged (int, bool) override {}

        float mark = 1.0f;
        std::atomic<float> last { 0.0f };
        std::atomic<bool> sawAboveMark { false };
    };

    template <typename Condition>
    bool waitUntil (Condition&& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            runMessageLoopFor (10);
        }

        return true;
    }

    /** One instance for each pan, in that order, each set there through the host; none when
        one fails to load. */
    std::vector<std::unique_ptr<juce::AudioPluginInstance>>
    instancesAtPans (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, std::vector<float> pans)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

        for (const auto pan : pans)
        {
            auto instance = createInstance (format, fileOrIdentifier);
            auto* parameter = instance != nullptr ? findParameter (*instance, "Pan") : nullptr;

            if (parameter == nullptr)
                return {};

            parameter->setValueNotifyingHost ((pan + 1.0f) / 2.0f);
            instances.push_back (std::move (instance));
        }

        return instances;
    }

    /** Three instances on a running audio thread, the first one's editor open as the master
        view. A dot is dragged up to mid-field and released, and 0 to 500 ms later undo is
        clicked: the undo, the later edit, must be what the instance and the host end with. */
    void expectTheLaterOfTwoMasterViewEditsWins (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
    {
        ServerPointer pointer;
        ASSERT_TRUE (pointer.isAvailable());

        // The three dots sit side by side at depth 0: pan -0.5, 0 and 0.5.
        const auto instances = instancesAtPans (format, fileOrIdentifier, { -0.5f, 0.0f, 0.5f });
        ASSERT_EQ (instances.size(), 3u);

        auto& edited = *instances[1];
        auto* depth = findParameter (edited, "Depth");
        ASSERT_NE (depth, nullptr);
        HeardValues heard;
        heard.mark = 0.45f;
        depth->addListener (&heard);

        {
            HostAudioThread audio ({ instances[0].get(), instances[1].get(), instances[2].get() });
            runMessageLoopFor (200);

            std::unique_ptr<juce::AudioProcessorEditor> editor (instances[0]->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            runMessageLoopFor (800);

            const EditorLayout layout (editor->getScreenPosition(), editor->getWidth(), editor->getHeight());
            const auto bottom = layout.dotAt (0.0f, 0.0f);
            const auto middle = layout.dotAt (0.0f, 0.5f);
            const int gapsMs[] = { 0, 50, 100, 200, 300, 500 };

            for (int round = 0; round < 3 && ! ::testing::Test::HasFailure(); ++round)
            {
                for (const auto gapMs : gapsMs)
                {
                    SCOPED_TRACE ("round " + std::to_string (round) + ", undo " + std::to_string (gapMs)
                                  + " ms after the release");
                    heard.sawAboveMark = false;

                    dragWith (pointer, bottom, middle);
                    runMessageLoopFor (gapMs);

                    pointer.moveTo (layout.undoButton);
                    runMessageLoopFor (20);
                    pointer.setButton (true);
                    runMessageLoopFor (60);
                    pointer.setButton (false);

                    EXPECT_TRUE (waitUntil ([&] { return std::abs (depthInsidePlugin (edited)) < 1.0e-3f; }, 1000))
                        << "the instance holds depth " << depthInsidePlugin (edited);

                    // The host heard both edits, in their order, as automation would record them.
                    EXPECT_TRUE (
                        waitUntil ([&] { return heard.sawAboveMark.load() && std::abs (heard.last.load()) < 1.0e-3f; },
                                   500))
                        << "the host heard the drag: " << heard.sawAboveMark.load() << ", last value "
                        << heard.last.load();

                    runMessageLoopFor (100);
                    EXPECT_NEAR (depthInsidePlugin (edited), 0.0f, 1.0e-3f);

                    if (::testing::Test::HasFailure())
                        break;
                }
            }

            // The plug-in's view goes before the window it is embedded in.
            editor.reset();
            runMessageLoopFor (100);
        }

        depth->removeListener (&heard);
    }

    /** What an instance saves about its track's name: the name and whether it is the user's. */
    std::pair<juce::String, juce::String> savedName (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return { findAttribute (state, "savedTrackName"), findAttribute (state, "trackNameWasSetManually") };
    }

    void nameTracks (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances,
                     std::initializer_list<const char*> names)
    {
        size_t index = 0;

        for (const auto* name : names)
        {
            juce::AudioProcessor::TrackProperties properties;
            properties.name = name;
            instances[index++]->updateTrackProperties (properties);
        }

        runMessageLoopFor (50);
    }

    /** Three instances, the first one's editor open as the master view. The middle dot is
        dragged up and the drag undone with the undo button; then the host renames its tracks
        (when it names them at all). Every instance must take its track's new name, and none
        may count its name as the user's, which it would save so. */
    void expectAnUndoneMoveToLeaveTheNamesWithTheHost (juce::AudioPluginFormat& format,
                                                       const juce::String& fileOrIdentifier,
                                                       bool hostNamesTracks)
    {
        ServerPointer pointer;
        ASSERT_TRUE (pointer.isAvailable());

        auto instances = instancesAtPans (format, fileOrIdentifier, { -0.5f, 0.0f, 0.5f });
        ASSERT_EQ (instances.size(), 3u);

        if (hostNamesTracks)
            nameTracks (instances, { "Drums", "Bass", "Keys" });

        // An LV2 instance takes the host's values with its audio.
        HostAudioThread audio ({ instances[0].get(), instances[1].get(), instances[2].get() });
        runMessageLoopFor (200);

        auto editor = showEditorOf (*instances[0], 800);
        ASSERT_NE (editor, nullptr);

        const EditorLayout layout (editor->getScreenPosition(), editor->getWidth(), editor->getHeight());
        const auto bottom = layout.dotAt (0.0f, 0.0f);
        const auto middle = layout.dotAt (0.0f, 0.5f);
        auto& moved = *instances[1];

        dragWith (pointer, bottom, middle);
        ASSERT_TRUE (waitUntil ([&] { return depthInsidePlugin (moved) > 0.3f; }, 1000)) << "the dot was dragged";

        pointer.moveTo (layout.undoButton);
        runMessageLoopFor (20);
        pointer.setButton (true);
        runMessageLoopFor (60);
        pointer.setButton (false);
        ASSERT_TRUE (waitUntil ([&] { return std::abs (depthInsidePlugin (moved)) < 1.0e-3f; }, 1000))
            << "the drag was undone";

        std::vector<const char*> expected { "Track", "Track", "Track" };

        if (hostNamesTracks)
        {
            nameTracks (instances, { "Drums 2", "Bass 2", "Keys 2" });
            expected = { "Drums 2", "Bass 2", "Keys 2" };
        }

        runMessageLoopFor (100);

        for (size_t i = 0; i < instances.size(); ++i)
        {
            const auto [name, usersOwn] = savedName (*instances[i]);
            EXPECT_EQ (name, expected[i]) << "instance " << i;
            EXPECT_EQ (usersOwn, "0") << "instance " << i;
        }

        editor.reset();
        runMessageLoopFor (100);
    }

    float panInsidePlugin (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return findValueAfter (state, "id=\"pan\" value=\"").getFloatValue();
    }

    /** Four named tracks in a row at one depth, 55 px apart, so that each name reaches past
        half-way to the next dot. The server's pointer double-clicks the second name where it
        is nearer the next dot, which resets that track to the centre, not the next one. */
    void expectADoubleClickOnANameToResetItsTrack (juce::AudioPluginFormat& format,
                                                   const juce::String& fileOrIdentifier)
    {
        ServerPointer pointer;
        ASSERT_TRUE (pointer.isAvailable());

        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

        for (int i = 0; i < 4; ++i)
        {
            instances.push_back (createInstance (format, fileOrIdentifier));
            ASSERT_NE (instances.back(), nullptr);
        }

        // Short enough that no name overlaps the next one and gives way.
        nameTracks (instances, { "Drums", "Vocal", "Piano", "Synth" });
        HostAudioThread audio ({ instances[0].get(), instances[1].get(), instances[2].get(), instances[3].get() });

        auto editor = showEditorOf (*instances[0], 500);
        ASSERT_NE (editor, nullptr);

        const EditorLayout layout (editor->getScreenPosition(), editor->getWidth(), editor->getHeight());
        const auto panStep = 2.0f * 55.0f / layout.field.getWidth();

        for (size_t i = 0; i < instances.size(); ++i)
        {
            const auto pan = -0.6f + panStep * static_cast<float> (i);
            findParameter (*instances[i], "Pan")->setValueNotifyingHost ((pan + 1.0f) / 2.0f);
            findParameter (*instances[i], "Depth")->setValueNotifyingHost (0.5f);
        }

        runMessageLoopFor (400);

        const auto panOfTheNext = panInsidePlugin (*instances[2]);
        // 30 px right of the dot, on its name, and 25 px from the next dot.
        const auto onName = layout.dotAt (-0.6f + panStep, 0.5f) + juce::Point<int> (30, 0);
        pointer.moveTo (onName);
        runMessageLoopFor (30);

        for (int click = 0; click < 2; ++click)
        {
            pointer.setButton (true);
            runMessageLoopFor (30);
            pointer.setButton (false);
            runMessageLoopFor (30);
        }

        EXPECT_TRUE (waitUntil ([&] { return std::abs (depthInsidePlugin (*instances[1])) < 1.0e-3f; }, 1000))
            << "the named track was not reset; its depth is " << depthInsidePlugin (*instances[1]);
        EXPECT_NEAR (panInsidePlugin (*instances[1]), 0.0f, 1.0e-3f);
        EXPECT_FLOAT_EQ (panInsidePlugin (*instances[2]), panOfTheNext) << "the next track moved";
        EXPECT_NEAR (depthInsidePlugin (*instances[2]), 0.5f, 1.0e-3f) << "the next track moved";

        editor.reset();
        runMessageLoopFor (100);
    }

    void clickWith (ServerPointer& pointer, juce::Point<int> at)
    {
        pointer.moveTo (at);
        runMessageLoopFor (30);
        pointer.setButton (true);
        runMessageLoopFor (30);
        pointer.setButton (false);
        runMessageLoopFor (60);
    }

    /** Two instances, the first one's editor open in a host window that has the keyboard.
        JUCE's hosting hands the keyboard on to the plug-in's window itself, so that keys reach
        it; a dot dragged with the server's pointer leaves the keyboard where the host put it, a
        click on the inspector's name lets letters typed rename the instance, and Return leaves
        the keyboard where it was. */
    void expectTheKeyboardToStayWhereTheHostPutsIt (juce::AudioPluginFormat& format,
                                                    const juce::String& fileOrIdentifier)
    {
        ServerPointer pointer;
        ServerKeyboard keyboard;
        ASSERT_TRUE (pointer.isAvailable());
        ASSERT_TRUE (keyboard.isAvailable());

        const auto instances = instancesAtPans (format, fileOrIdentifier, { -0.5f, 0.0f });
        ASSERT_EQ (instances.size(), 2u);

        runMessageLoopFor (200);

        auto editor = showEditorOf (*instances[0], 800);
        ASSERT_NE (editor, nullptr);
        keyboard.focusOn (reinterpret_cast<::Window> (editor->getWindowHandle()));
        runMessageLoopFor (100);
        const auto hostsChoice = keyboard.focus();

        const EditorLayout layout (editor->getScreenPosition(), editor->getWidth(), editor->getHeight());
        auto& moved = *instances[1];

        dragWith (pointer, layout.dotAt (0.0f, 0.0f), layout.dotAt (0.0f, 0.5f));
        ASSERT_TRUE (waitUntil ([&] { return std::abs (depthInsidePlugin (moved) - 0.5f) < 0.02f; }, 1000))
            << "the dot was dragged up to mid-field";
        runMessageLoopFor (100);
        EXPECT_EQ (keyboard.focus(), hostsChoice) << "the drag moved the keyboard";

        clickWith (pointer, layout.nameField);

        for (const KeySym key : std::initializer_list<KeySym> { XK_l, XK_e, XK_a, XK_d, XK_Return })
        {
            keyboard.press ({ key });
            runMessageLoopFor (20);
        }

        // The inspector shows the dot that was dragged.
        EXPECT_TRUE (waitUntil ([&] { return savedName (moved).first == "lead"; }, 1000))
            << "the instance is named " << savedName (moved).first;
        EXPECT_EQ (keyboard.focus(), hostsChoice) << "Return moved the keyboard";

        editor.reset();
        runMessageLoopFor (100);
    }
} // namespace

// The VST3 and the LV2 are binaries of their own, each with its own registry; the field joins
// them. In the VST3's editor, the LV2's dot is dragged and Bypass All is pressed.
namespace
{
    /** What a host hears from a plug-in that says its saved state changed: a parameter it
        changed itself, or a change of its other state. */
    struct SavedChangeListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++stateChanges;
        }

        std::atomic<int> parameterChanges { 0 }, stateChanges { 0 };
    };
} // namespace

// Edits made in another process's editor reach an instance of each format in this host, and
// each instance tells the host so, as it would an edit in its own editor: the host's project
// is marked modified and asks to be saved. A VST3 host saves the parameter changes it is told
// of; an LV2 reports its values as a change of its state too, since Ardour keeps the changes
// an LV2 makes itself from its controls.
TEST (HostedBothFormats, EditsFromAnotherProcessTellTheHostTheProjectChanged)
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const juce::File lv2Bundle (ASTREL_LV2_BUNDLE);
    auto vst3Instance = createInstance (vst3, vst3Bundle().getFullPathName());
    auto lv2Instance = createInstance (lv2, JuceCompat::lv2PluginToFind (lv2, lv2Bundle, lv2Uri));
    ASSERT_NE (vst3Instance, nullptr);
    ASSERT_NE (lv2Instance, nullptr);

    SavedChangeListener vst3Heard, lv2Heard;
    vst3Instance->addListener (&vst3Heard);
    lv2Instance->addListener (&lv2Heard);

    // Until an editor of it is open, JUCE's VST3 wrapper runs the plug-in's message loop on a
    // thread of its own, and its request to mark the project modified reaches the host from
    // there; JUCE's hosting notes that in a debug assertion and copes, as Ardour does.
    const ExpectedAssertion requestFromThePlugInsOwnThread ({ "juce_VST3PluginFormat.cpp:3635",      // JUCE 7.0.5
                                                              "juce_VST3PluginFormatImpl.h:3511" }); // JUCE 8.0.12

    {
        // An LV2 sends its news to the host from its audio callback.
        HostAudioThread audio ({ vst3Instance.get(), lv2Instance.get() });
        PeerHostProcess peer (1);
        ASSERT_EQ (peer.ids.size(), 1u);
        ASSERT_TRUE (waitUntil (
            [&] {
                const auto report = peer.report();
                return report && report->instancesSeen >= 3;
            },
            10000))
            << "the other process never saw this host's instances";

        const auto vst3ID = savedPluginID (*vst3Instance).toStdString();
        const auto lv2ID = savedPluginID (*lv2Instance).toStdString();

        struct Edit
        {
            std::string line, answer;
            SavedChangeListener& heard;
            bool asParameter;
        };

        const Edit edits[] = {
            { "set " + vst3ID + " pan -0.37", "set", vst3Heard, true },
            { "set " + lv2ID + " pan 0.42", "set", lv2Heard, false },
            { "rename " + vst3ID + " Lead", "renamed", vst3Heard, false },
            { "rename " + lv2ID + " Bass", "renamed", lv2Heard, false },
            { "store 2", "stored", vst3Heard, false },
            { "store 3", "stored", lv2Heard, false },
        };

        for (const auto& edit : edits)
        {
            runMessageLoopFor (100);
            edit.heard.parameterChanges = 0;
            edit.heard.stateChanges = 0;
            ASSERT_TRUE (peer.send (edit.line, edit.answer)) << edit.line;
            auto& heard = edit.asParameter ? edit.heard.parameterChanges : edit.heard.stateChanges;
            EXPECT_TRUE (waitUntil ([&] { return heard > 0; }, 3000)) << edit.line << ": the host heard nothing";
        }

        runMessageLoopFor (100);
    }

    vst3Instance->removeListener (&vst3Heard);
    lv2Instance->removeListener (&lv2Heard);

    EXPECT_NEAR (panInsidePlugin (*vst3Instance), -0.37f, 1.0e-3f);
    EXPECT_NEAR (panInsidePlugin (*lv2Instance), 0.42f, 1.0e-3f);
    EXPECT_EQ (savedName (*vst3Instance).first, "Lead");
    EXPECT_EQ (savedName (*lv2Instance).first, "Bass");

    for (auto* instance : { vst3Instance.get(), lv2Instance.get() })
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        // The text as the chunk's XML holds it, entities and all.
        const auto element =
            juce::XmlDocument::parse ("<slots text=\"" + findAttribute (state, "wholefieldSlotsJson") + "\"/>");
        ASSERT_NE (element, nullptr);
        const auto slots = SharedStatusManager::deserialiseWholefieldSlotsState (element->getStringAttribute ("text"));
        EXPECT_TRUE (slots.slots[2].hasLayout && slots.slots[3].hasLayout)
            << instance->getPluginDescription().pluginFormatName << " saved no stored slots";
    }
}

TEST (HostedBothFormats, OneEditorDrivesTheInstancesOfBothBuilds)
{
    ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const juce::File lv2Bundle (ASTREL_LV2_BUNDLE);
    auto instances = instancesAtPans (vst3, vst3Bundle().getFullPathName(), { -0.5f, 0.0f });
    auto lv2Instances = instancesAtPans (lv2, JuceCompat::lv2PluginToFind (lv2, lv2Bundle, lv2Uri), { 0.5f });
    ASSERT_EQ (instances.size(), 2u);
    ASSERT_EQ (lv2Instances.size(), 1u);
    auto& lv2Instance = *lv2Instances.front();
    instances.push_back (std::move (lv2Instances.front()));

    {
        HostAudioThread audio ({ instances[0].get(), instances[1].get(), instances[2].get() });
        runMessageLoopFor (300);

        auto editor = showEditorOf (*instances[0], 800);
        ASSERT_NE (editor, nullptr);
        const EditorLayout layout (editor->getScreenPosition(), editor->getWidth(), editor->getHeight());

        dragWith (pointer, layout.dotAt (0.5f, 0.0f), layout.dotAt (0.5f, 0.5f));
        EXPECT_TRUE (waitUntil ([&] { return std::abs (depthInsidePlugin (lv2Instance) - 0.5f) < 0.02f; }, 2000))
            << "the LV2 instance holds depth " << depthInsidePlugin (lv2Instance);

        pointer.moveTo (layout.bypassAllButton);
        runMessageLoopFor (20);
        pointer.setButton (true);
        runMessageLoopFor (60);
        pointer.setButton (false);

        for (const auto& instance : instances)
            EXPECT_TRUE (waitUntil ([&] { return valueInsidePlugin (*instance, "bypass") >= 0.5f; }, 2000))
                << instance->getPluginDescription().pluginFormatName << " instance not bypassed";

        editor.reset();
        runMessageLoopFor (100);
    }
}

// Under JUCE's LV2 hosting the server's keys do not reach the plug-in's embedded window, so
// only the VST3 is typed on; the embedded editor's own tests cover the window without a host.
TEST (HostedVST3, TheKeyboardStaysWhereTheHostPutsIt)
{
    juce::VST3PluginFormat format;
    expectTheKeyboardToStayWhereTheHostPutsIt (format, vst3Bundle().getFullPathName());
}

TEST (HostedVST3, AnUndoneMoveLeavesTheTrackNamesWithTheHost)
{
    juce::VST3PluginFormat format;
    expectAnUndoneMoveToLeaveTheNamesWithTheHost (format, vst3Bundle().getFullPathName(), true);
}

TEST (HostedLV2, AnUndoneMoveLeavesTheTracksUnnamed)
{
    juce::LV2PluginFormat format;
    const juce::File bundle (ASTREL_LV2_BUNDLE);
    expectAnUndoneMoveToLeaveTheNamesWithTheHost (format, JuceCompat::lv2PluginToFind (format, bundle, lv2Uri), false);
}

TEST (HostedLV2, TheLaterOfTwoMasterViewEditsWins)
{
    juce::LV2PluginFormat format;
    const juce::File bundle (ASTREL_LV2_BUNDLE);
    expectTheLaterOfTwoMasterViewEditsWins (format, JuceCompat::lv2PluginToFind (format, bundle, lv2Uri));
}

TEST (HostedVST3, TheLaterOfTwoMasterViewEditsWins)
{
    juce::VST3PluginFormat format;
    expectTheLaterOfTwoMasterViewEditsWins (format, vst3Bundle().getFullPathName());
}

TEST (HostedVST3, ADoubleClickOnATracksNameResetsThatTrack)
{
    juce::VST3PluginFormat format;
    expectADoubleClickOnANameToResetItsTrack (format, vst3Bundle().getFullPathName());
}
