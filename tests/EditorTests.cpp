/*
 * Tests the plugin editor by driving real components on a desktop window: its layout, the size it
 * reopens at, the About panel, top-bar actions, refresh timing, instance names, mouse drags,
 * keyboard undo and tooltips. Most tests build an EditorRig, which holds two editors over three
 * linked processors. Calling tick() advances the processors on the test's own clock and then runs
 * each editor's runTick, so every check happens after a whole refresh. A TemporaryHome is always
 * created before any editor opens. This points HOME at a fresh folder, so the editor's settings
 * file is never one a user or another test wrote.
 */
#include "Environment.h"
#include "FieldSystem.h"
#include "GuiHarness.h"
#include "InstanceDisplayNames.h"
#include "KeyNames.h"
#include "LinkedProcessors.h"
#include "PluginEditor.h"
#include "SharedFieldSegment.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
    using Rect = juce::Rectangle<int>;

    // Builds the editor through the processor, the way a host does. The processor's createEditor
    // hands back a plain pointer, which is then narrowed to the concrete editor type.
    std::unique_ptr<AstrelAudioProcessorEditor> openEditor (AstrelAudioProcessor& processor)
    {
        // Ownership passes to the caller here, so the processor keeps no handle to the editor.
        // Tests can therefore close an editor just by resetting the unique_ptr.
        auto* editor = processor.createEditor();
        auto* astrelEditor = dynamic_cast<AstrelAudioProcessorEditor*> (editor);
        // This uses EXPECT and not ASSERT because gtest's fatal assertions can only sit in
        // functions that return void. A failed cast is recorded, and a null pointer is handed
        // back.
        EXPECT_NE (astrelEditor, nullptr);
        return std::unique_ptr<AstrelAudioProcessorEditor> (astrelEditor);
    }

    /** Runs the message loop for a while, so that deferred calls and posted messages run. */
    void runMessageLoop (int milliseconds)
    {
        // Runs the dispatch loop for at most this many milliseconds. Messages and deferred calls
        // posted before or during that time get handled.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Counts the host notifications that say state other than parameters changed. */
    struct HostNotifications : juce::AudioProcessorListener
    {
        // Registers itself as soon as it is built, so it counts from the very next change. Tests
        // declare it after their LinkedProcessors, so it is destroyed and unregistered before the
        // processor it listens to.
        explicit HostNotifications (juce::AudioProcessor& p)
            : processor (p)
        {
            processor.addListener (this);
        }
        ~HostNotifications() override { processor.removeListener (this); }

        // Parameter changes are ignored on purpose. Only notifications that mark non-parameter
        // state are counted below.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        // A single audioProcessorChanged call counts at most once, and only when
        // nonParameterStateChanged is set. A size change that leaves the stored state as it was
        // should therefore leave the count alone.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++count;
        }

        juce::AudioProcessor& processor;
        int count = 0;
    };

    /** Gives each test a home folder of its own, so that the editor's settings file is real
        but never one a user or another test wrote. Where the settings do not follow $HOME
        (Windows keeps them in the user's application data), the file there is put aside for
        the test and put back afterwards. */
    class TemporaryHome
    {
    public:
        // Remembers the caller's HOME before overwriting it, so the destructor can put it back. If
        // HOME was unset, the optional stays empty and the destructor unsets it again.
        TemporaryHome()
        {
            if (const auto* home = std::getenv ("HOME"))
                previousHome = home;

            // A fresh Uuid in the folder name keeps separate tests and separate runs from sharing
            // a home.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("astrel-editor-home-" + juce::Uuid().toString());
            folder.createDirectory();
            Environment::set ("HOME", folder.getFullPathName().toStdString());

            // Asked only after HOME is changed. On platforms where the settings follow HOME, this
            // path already lies inside the new folder.
            settings = AstrelAudioProcessorEditor::makeSettingsFileOptions().getDefaultFile();

            // Otherwise the real file elsewhere would be read by the editor. Its bytes are kept in
            // memory and the file is removed, so the test starts as if nothing had been saved.
            if (! settings.isAChildOf (folder) && settings.existsAsFile())
            {
                settings.loadFileAsData (previousSettings);
                settings.deleteFile();
            }
        }

        // Undoes the constructor in reverse: first HOME, then the folder. Deleting the folder also
        // removes a settings file that lived inside it.
        ~TemporaryHome()
        {
            if (previousHome)
                Environment::set ("HOME", *previousHome);
            else
                Environment::unset ("HOME");

            folder.deleteRecursively();

            // A settings file outside the folder is the shared one. The test's version is removed,
            // and the saved bytes are written back only if some were kept.
            if (! settings.isAChildOf (folder))
            {
                settings.deleteFile();

                if (previousSettings.getSize() > 0)
                    settings.replaceWithData (previousSettings.getData(), previousSettings.getSize());
            }
        }

        // Where the editor reads and writes its sizes for this test, whether or not that is inside
        // the temporary folder.
        juce::File settingsFile() const { return settings; }

        /** Writes keys into the settings file the way an earlier session of the editor would. */
        void writeSettings (const std::vector<std::pair<const char*, const char*>>& values) const
        {
            // Uses the editor's own file options, so the keys and the format are the ones the
            // editor will read when it opens.
            juce::PropertiesFile file (settingsFile(), AstrelAudioProcessorEditor::makeSettingsFileOptions());

            for (const auto& [key, value] : values)
                file.setValue (key, juce::String (value));

            // Fails the test at once if the file cannot be written. Otherwise a size-restore case
            // would silently test defaults instead.
            ASSERT_TRUE (file.save());
        }

        // Reopens the file from disk each time. The value returned is what the editor actually
        // saved, not something cached in memory.
        juce::String readSetting (const char* key) const
        {
            juce::PropertiesFile file (settingsFile(), AstrelAudioProcessorEditor::makeSettingsFileOptions());
            return file.getValue (key);
        }

    private:
        std::optional<std::string> previousHome;
        juce::File folder, settings;
        juce::MemoryBlock previousSettings;
    };

    // True only when the component takes clicks itself and also lets its children take them. The
    // About tests use this to tell an open panel from a closed one.
    bool takesClicks (const juce::Component& component)
    {
        bool self = false, children = false;
        component.getInterceptsMouseClicks (self, children);
        return self && children;
    }

    // Maps the child's bounds into the editor's coordinates before taking the centre. The
    // simulated mouse events work in editor space.
    juce::Point<float> centreIn (const juce::Component& child, const juce::Component& editor)
    {
        return editor.getLocalArea (&child, child.getLocalBounds()).toFloat().getCentre();
    }

    /** Two editors on the desktop over three linked processors, ticked on the test's clock. */
    struct EditorRig
    {
        // The first tick lets every processor publish its status before either editor refreshes.
        // An editor does nothing until its own instance has published, so without this the first
        // refresh would have nothing to show.
        EditorRig()
        {
            linked.tick();

            // Both editors read time from the test clock. Anything timed, such as glides, settle
            // times, stale frames and purges, follows linked.nowMs and not the wall clock.
            for (auto* editor : { editorA.get(), editorB.get() })
                editor->clock = [this] { return linked.nowMs; };

            refresh();
        }

        /** One processor tick, then one refresh of both editors. */
        void tick (double advanceMs = 16.0)
        {
            // The default 16 ms matches one frame. Glide and timeout tests count ticks with that
            // step.
            linked.tick (advanceMs);
            refresh();
        }

        void refresh()
        {
            // Editor B can be closed mid-test, and the loop then skips it.
            for (auto* editor : { editorA.get(), editorB.get() })
                if (editor != nullptr)
                    editor->runTick (linked.nowMs);
        }

        /** Puts one editor on the screen, as the window the user works in. Two windows at the
            same place would cover each other, so the other one leaves the screen. */
        DesktopComponent& show (AstrelAudioProcessorEditor& editor)
        {
            // Only one DesktopComponent exists at a time. Resetting before creating the new one
            // takes the old window off the screen first, so the two are never on screen together.
            if (shownEditor != &editor)
            {
                shown.reset();
                shown = std::make_unique<DesktopComponent> (editor, editor.getWidth(), editor.getHeight());
                shownEditor = &editor;
            }

            return *shown;
        }

        void clickOn (AstrelAudioProcessorEditor& editor, const juce::Component& child)
        {
            auto& screen = show (editor);
            const auto centre = centreIn (child, editor);
            screen.click (centre.x, centre.y);
        }

        // Gives pans by instance index: the first value goes to id(0), the second to id(1), and so
        // on. Instances beyond the list are left as they are.
        void setPans (std::initializer_list<float> pans)
        {
            std::vector<AstrelTargetPatch> patches;
            size_t index = 0;

            for (auto pan : pans)
            {
                AstrelTargetPatch patch;
                patch.pluginID = linked.id (index++);
                patch.values.pan = pan;
                patches.push_back (patch);
            }

            // UndoPolicy none keeps this set-up out of the undo history. Tests that later check
            // canUndo() or the newest description only see steps made through the editors.
            linked.controller().perform ("Test Pans",
                                         patches,
                                         AstrelCommandOrigin::inspector,
                                         AstrelUndoPolicy::none,
                                         AstrelCommandDelivery::immediate);
            // Processors apply the immediate command and editors refresh, so the new pans are
            // visible to the checks that follow.
            tick();
        }

        // Reads the processor's actual parameter, not the editor's view of it. The tests can then
        // tell what reached the audio side.
        float pan (size_t index) { return linked[index].getPlainValue ("pan"); }

        /** Closes editor B the way a host closes a window: off the screen, then deleted. */
        void closeEditorB()
        {
            // The desktop window holding editor B is torn down before the editor itself, so a
            // shown component is never deleted out from under it.
            if (shownEditor == editorB.get())
            {
                shown.reset();
                shownEditor = nullptr;
            }

            editorB.reset();
        }

        // Member order matters. The home is built before the editors open and read their settings,
        // and it is destroyed last. The editors, being declared after linked, are destroyed before
        // the processors they belong to.
        TemporaryHome home;
        LinkedProcessors linked { 3 };
        std::unique_ptr<AstrelAudioProcessorEditor> editorA = openEditor (linked[0]);
        std::unique_ptr<AstrelAudioProcessorEditor> editorB = openEditor (linked[1]);
        std::unique_ptr<DesktopComponent> shown;
        AstrelAudioProcessorEditor* shownEditor = nullptr;
    };
} // namespace

//==============================================================================
TEST (EditorShell, LaysOutTheDefaultWindowToThePixel)
{
    // Opening with no stored size gives 1000 by 560. All the panel rectangles below follow from 8
    // px margins.
    TemporaryHome home;
    LinkedProcessors linked (1);
    auto editor = openEditor (linked[0]);

    ASSERT_EQ (editor->getBounds(), Rect (0, 0, 1000, 560));
    // The top bar spans the width minus two margins: 1000 - 16 = 984.
    EXPECT_EQ (editor->getTopBar().getBounds(), Rect (8, 8, 984, 38));
    ASSERT_NE (editor->getXYPad(), nullptr);
    // The pad starts at 196 = 8 + 180 + 8, just past the sidebar. Its width 608 = 812 - 8 - 196 is
    // what the inspector leaves. Its height 498 = 560 - 54 - 8.
    EXPECT_EQ (editor->getXYPad()->getBounds(), Rect (196, 54, 608, 498));
    ASSERT_NE (editor->getSidebar(), nullptr);
    EXPECT_EQ (editor->getSidebar()->getBounds(), Rect (8, 54, 180, 498));
    ASSERT_NE (editor->getInspector(), nullptr);
    // The inspector keeps 180 px at the right edge: 812 = 1000 - 8 - 180.
    EXPECT_EQ (editor->getInspector()->getBounds(), Rect (812, 54, 180, 498));
    // The About link sits 8 px inside the pad's left edge and 24 px above the pad's bottom: 528 =
    // 552 - 24.
    EXPECT_EQ (editor->getAboutLabel().getBounds(), Rect (204, 528, 100, 20));
    EXPECT_EQ (editor->getAboutLabel().getText(), "About");
    ASSERT_NE (editor->getAboutPanel(), nullptr);
    // The About panel covers the whole editor, but it starts hidden.
    EXPECT_EQ (editor->getAboutPanel()->getBounds(), Rect (0, 0, 1000, 560));
    EXPECT_FALSE (editor->getAboutPanel()->isVisible());

    // Child index is paint order. A lower index for the pad means the link is drawn over it.
    EXPECT_LT (editor->getIndexOfChildComponent (editor->getXYPad()),
               editor->getIndexOfChildComponent (&editor->getAboutLabel()))
        << "the link sits above the pad";

    // Only the pad grows. The sidebar and inspector keep 180 px, so the pad becomes 2400 - 196 -
    // 188 = 2008 wide and 1200 - 62 = 1138 tall.
    editor->setSize (2400, 1200);
    EXPECT_EQ (editor->getTopBar().getBounds(), Rect (8, 8, 2384, 38));
    EXPECT_EQ (editor->getXYPad()->getBounds(), Rect (196, 54, 2008, 1138));
    EXPECT_EQ (editor->getInspector()->getBounds(), Rect (2212, 54, 180, 1138));
    EXPECT_EQ (editor->getAboutLabel().getBounds(), Rect (204, 1168, 100, 20));
}

//==============================================================================
namespace
{
    /** One opening: what the state tree and the settings file hold (nullptr: absent), and the
        size the editor must open at. */
    struct SizeRestoreCase
    {
        // Used only to print and name the instantiated case.
        const char* name;
        // The state-tree keys, as a saved project carries them. A null pointer means the property
        // is never set.
        const char* stateMasterWidth;
        const char* stateMasterHeight;
        const char* stateSingleWidth;
        const char* stateSingleHeight;
        // The settings-file keys, as an earlier session would have left them. A null pointer means
        // the key is not written; an empty string is written as empty.
        const char* fileMasterWidth;
        const char* fileMasterHeight;
        const char* fileSingleWidth;
        const char* fileSingleHeight;
        // The size the editor must open at, and still have after its deferred second application.
        int expectedWidth;
        int expectedHeight;
        // When true, the state values are stored as strings rather than parsed integers. This
        // exercises parsing of text such as overlong or blank numbers.
        bool stateAsText = false; // as a restored project brings it, rather than as a number
    };

    // Lets gtest print a failing parameter by its case name instead of as raw bytes.
    std::ostream& operator<< (std::ostream& stream, const SizeRestoreCase& c)
    {
        return stream << c.name;
    }

    class EditorSizeRestore : public ::testing::TestWithParam<SizeRestoreCase>
    {
    };
} // namespace

// Writes the settings file first, then sets the state tree, then opens the editor, because the
// editor reads both as it opens. The expected values in the table fit a master size clamped to
// 1000..2400 by 560..1200. A single-view width, wherever it comes from, becomes a master width 368
// larger: 800 gives 1168, and 631 gives 999, which is raised to 1000.
TEST_P (EditorSizeRestore, OpensAtTheRememberedSize)
{
    const auto& c = GetParam();
    TemporaryHome home;

    std::vector<std::pair<const char*, const char*>> settings;

    // Only present values are written. A case with no file values leaves no settings file at all.
    for (const auto& [key, value] : { std::pair { "masterViewWidth", c.fileMasterWidth },
                                      { "masterViewHeight", c.fileMasterHeight },
                                      { "singleViewWidth", c.fileSingleWidth },
                                      { "singleViewHeight", c.fileSingleHeight } })
        if (value != nullptr)
            settings.emplace_back (key, value);

    // Skipping the write keeps "nothing stored" honest: the file does not exist rather than
    // existing empty.
    if (! settings.empty())
        home.writeSettings (settings);

    LinkedProcessors linked (1);
    auto& state = linked[0].getValueTreeState().state;

    // The state tree uses the same names with an "editor" prefix. As numbers they go through
    // getIntValue, so "3000" is stored as 3000. As text the raw string is kept, so the editor must
    // parse it itself.
    for (const auto& [key, value] : { std::pair { "editorMasterViewWidth", c.stateMasterWidth },
                                      { "editorMasterViewHeight", c.stateMasterHeight },
                                      { "editorSingleViewWidth", c.stateSingleWidth },
                                      { "editorSingleViewHeight", c.stateSingleHeight } })
        if (value != nullptr)
            state.setProperty (key,
                               c.stateAsText ? juce::var (value) : juce::var (juce::String (value).getIntValue()),
                               nullptr);

    // Several table cases show how the sources rank. A complete master pair in the state tree
    // beats the file. A half pair such as width 1300 with no height is skipped, and the file's
    // 1500 by 800 is used. An overlong number such as 4294967296 clamps to 2400 instead of
    // wrapping around to a small width.
    auto editor = openEditor (linked[0]);
    EXPECT_EQ (editor->getWidth(), c.expectedWidth);
    EXPECT_EQ (editor->getHeight(), c.expectedHeight);

    // The deferred second application keeps the same size.
    runMessageLoop (30);
    EXPECT_EQ (editor->getWidth(), c.expectedWidth);
    EXPECT_EQ (editor->getHeight(), c.expectedHeight);
}

// One case per line.
// clang-format off
INSTANTIATE_TEST_SUITE_P (
    Rules,
    EditorSizeRestore,
    ::testing::Values (
        SizeRestoreCase { "nothingStored", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1000, 560 },
        SizeRestoreCase { "stateTreeClamped", "3000", "100", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2400, 560 },
        SizeRestoreCase { "stateTreeBeatsFile", "1300", "700", nullptr, nullptr, "1500", "800", nullptr, nullptr, 1300, 700 },
        SizeRestoreCase { "stateSingleView", nullptr, nullptr, "800", "700", "1500", "800", nullptr, nullptr, 1168, 700 },
        SizeRestoreCase { "stateSingleViewNarrow", nullptr, nullptr, "631", "2000", nullptr, nullptr, nullptr, nullptr, 1000, 1200 },
        SizeRestoreCase { "stateHalfPairSkipped", "1300", nullptr, nullptr, nullptr, "1500", "800", nullptr, nullptr, 1500, 800 },
        SizeRestoreCase { "fileMaster", nullptr, nullptr, nullptr, nullptr, "1234", "777", nullptr, nullptr, 1234, 777 },
        SizeRestoreCase { "fileLeadingDigits", nullptr, nullptr, nullptr, nullptr, "1300px", "abc", nullptr, nullptr, 1300, 560 },
        SizeRestoreCase { "fileAboveMaximum", nullptr, nullptr, nullptr, nullptr, "9000", "5000", nullptr, nullptr, 2400, 1200 },
        SizeRestoreCase { "fileSingle500", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "500", "700", 1000, 700 },
        SizeRestoreCase { "fileSingle800", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "800", "700", 1168, 700 },
        SizeRestoreCase { "fileSingle5000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "5000", "700", 2400, 700 },
        SizeRestoreCase { "fileMasterEmptyHalf", nullptr, nullptr, nullptr, nullptr, "1500", "", "800", "600", 1168, 600 },
        SizeRestoreCase { "fileMasterMissingHalf", nullptr, nullptr, nullptr, nullptr, nullptr, "800", nullptr, nullptr, 1000, 560 },
        SizeRestoreCase { "fileWidthPast32Bits", nullptr, nullptr, nullptr, nullptr, "4294967296", "700", nullptr, nullptr, 2400, 700 },
        SizeRestoreCase { "fileWidthPast64Bits", nullptr, nullptr, nullptr, nullptr, "99999999999999999999999", "4294967896", nullptr, nullptr, 2400, 1200 },
        SizeRestoreCase { "stateTextPast32Bits", "4294967296", "700", nullptr, nullptr, "1500", "800", nullptr, nullptr, 2400, 700, true },
        SizeRestoreCase { "stateTextNegativePast32Bits", "-4294967296", "-1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1000, 560, true },
        SizeRestoreCase { "stateTextSinglePast32Bits", nullptr, nullptr, "4294967296", "700", nullptr, nullptr, nullptr, nullptr, 2400, 700, true },
        SizeRestoreCase { "stateTextBlankIsAbsent", "  ", " \t ", nullptr, nullptr, "1500", "800", nullptr, nullptr, 1500, 800, true },
        SizeRestoreCase { "stateTextBlankHalfSkipped", "   ", "700", "800", "700", nullptr, nullptr, nullptr, nullptr, 1168, 700, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

//==============================================================================
TEST (EditorShell, WritesNothingWhileOpeningAndTheSizeAfterwards)
{
    // Opens with nothing stored anywhere, so the only writes that can happen are the editor's own.
    TemporaryHome home;
    LinkedProcessors linked (1);
    auto& state = linked[0].getValueTreeState().state;
    // Declared after the processors, so it stops listening before they are destroyed.
    HostNotifications notifications (linked[0]);

    auto editor = openEditor (linked[0]);
    // Lets any deferred size application during opening run before the checks.
    runMessageLoop (30);

    // Opening must not record the default size, neither in the project, nor in the file, nor as a
    // host notification.
    EXPECT_FALSE (state.hasProperty ("editorMasterViewWidth"));
    EXPECT_FALSE (state.hasProperty ("editorMasterViewHeight"));
    EXPECT_FALSE (home.settingsFile().exists());
    EXPECT_EQ (notifications.count, 0);

    // A size set by the user is written in three places at once: the state tree, the settings
    // file, and one non-parameter change for the host.
    editor->setSize (1200, 700);
    EXPECT_EQ (static_cast<int> (state["editorMasterViewWidth"]), 1200);
    EXPECT_EQ (static_cast<int> (state["editorMasterViewHeight"]), 700);
    EXPECT_EQ (home.readSetting ("masterViewWidth"), "1200");
    EXPECT_EQ (home.readSetting ("masterViewHeight"), "700");
    EXPECT_EQ (notifications.count, 1);

    // Going back to the default is still a change of the stored size, so it counts a second time.
    editor->setSize (1000, 560);
    EXPECT_EQ (notifications.count, 2);

    // Below the minimum the stored size stays the clamped one, so the host hears nothing new.
    editor->setSize (900, 500);
    EXPECT_EQ (static_cast<int> (state["editorMasterViewWidth"]), 1000);
    EXPECT_EQ (static_cast<int> (state["editorMasterViewHeight"]), 560);
    EXPECT_EQ (notifications.count, 2);

    // The stored size is already 1000 by 560, so this call adds no notification.
    editor->setSize (1000, 560);
    EXPECT_EQ (notifications.count, 2);

    // The size saved in one project is what the next editor of a new project opens at.
    editor->setSize (1444, 888);
    // The editor is closed before the new project opens, so the new editor reads what the old one
    // last wrote to the settings file.
    editor.reset();
    LinkedProcessors another (1);
    // With no stored width, the state tree holds no full pair, and the size must come from the
    // settings file.
    another[0].getValueTreeState().state.removeProperty ("editorMasterViewWidth", nullptr);
    auto reopened = openEditor (another[0]);
    // 1444 by 888 lies inside the limits, so it comes back unchanged.
    EXPECT_EQ (reopened->getBounds(), Rect (0, 0, 1444, 888));
}

TEST (EditorShell, AboutLinkOpensThePanelAndAClickOutsideTheCardClosesIt)
{
    TemporaryHome home;
    LinkedProcessors linked (1);
    auto editor = openEditor (linked[0]);
    DesktopComponent shown (*editor, 1000, 560);
    auto& panel = *editor->getAboutPanel();

    // A click on the link is what opens the panel. No API call is made.
    const auto link = centreIn (editor->getAboutLabel(), *editor);
    shown.click (link.x, link.y);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (takesClicks (panel));
    EXPECT_EQ (panel.getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (panel.getVersionLabel().getText().startsWith ("Version "));
    // Checks z-order against every other child. Always-on-top children, such as the tooltip
    // window, are excluded because they stay above regardless.
    for (auto* child : editor->getChildren())
    {
        if (child != &panel && ! child->isAlwaysOnTop())
        {
            EXPECT_LT (editor->getIndexOfChildComponent (child), editor->getIndexOfChildComponent (&panel))
                << "it covers everything";
        }
    }

    // A click inside the card leaves it open; one outside closes it.
    const auto card = panel.getCardBounds().getCentre();
    shown.click (card.x, card.y);
    EXPECT_TRUE (panel.isVisible());

    // (20, 20) lies outside the card, so this click closes the panel.
    shown.click (20.0f, 20.0f);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (takesClicks (panel));

    // With the panel closed the top bar takes clicks again.
    const auto store = centreIn (editor->getTopBar().storeButton, *editor);
    // Arming Store through a real click proves the hidden panel no longer swallows clicks meant
    // for the top bar.
    shown.click (store.x, store.y);
    EXPECT_TRUE (editor->getTopBar().isStoreArmed());
}

// An editor whose registry finds every place in the field taken says so: its list's heading
// and the About panel say why, and once there is room they say nothing more.
TEST (EditorShell, AFieldWithNoRoomIsNamedInTheListAndTheAboutPanel)
{
    // Builds a shared field whose registry table is already full, then checks the editor explains
    // why its instance is not in the field.
    TemporaryHome home;
    // The process id in the value keeps this field apart from ones that other test processes
    // create at the same time.
    const auto value = "full-" + juce::String (FieldSystem::currentProcessID());
    const auto name = SharedFieldSegment::fieldNameFor (value);
    // The keeper holds the segment open for the whole test, so it lives on while the processors
    // come and go.
    const auto keeper = SharedFieldSegment::open (name);
    ASSERT_NE (keeper, nullptr);
    const auto endpoints = SharedFieldMemory::findEndpoints (name);
    ASSERT_FALSE (endpoints.empty());
    // Maps the segment directly, so the test can rewrite registry slots under the processors.
    const auto memory = SharedFieldMemory::receive (endpoints.front(), SharedFieldSegment::segmentSize);
    ASSERT_NE (memory, nullptr);

    // Every registry slot held by a live process: this one.
    namespace L = SharedFieldRecords::Layout;
    auto& layout = *static_cast<L::Segment*> (memory->address());

    // Each slot claims to belong to this live process, so no slot looks abandoned and free to take
    // over.
    for (auto& slot : layout.registries)
        slot.state.store (L::makeRegistryWord (L::registryLive, 1, FieldSystem::currentProcessID()));

    // The header must agree that every registry is used. Otherwise a joining registry could take
    // an unused one.
    layout.header.registriesUsed.store (SharedFieldSegment::maxRegistries);

    // Saves the variable's current value, or an empty one, so it can be put back when the test
    // ends.
    const std::string programField = std::getenv ("ASTREL_FIELD") != nullptr ? std::getenv ("ASTREL_FIELD") : "";
    ASSERT_TRUE (Environment::set ("ASTREL_FIELD", value.toStdString()));

    {
        // The inner scope closes the editor and processors before ASTREL_FIELD is restored at the
        // end.
        LinkedProcessors linked (1);
        linked.tick();
        auto editor = openEditor (linked[0]);
        DesktopComponent shown (*editor, 1000, 560);
        editor->runTick (linked.nowMs);

        auto& sidebar = *editor->getSidebar();
        // A point near the right end of the list's heading, where the tooltip about the field is
        // shown.
        const auto heading = juce::Point<float> (static_cast<float> (sidebar.getWidth()) - 30.0f, 12.0f);
        EXPECT_FALSE (linked.registry().isInField());
        EXPECT_TRUE (sidebar.getTooltipAt (heading).contains ("the shared field is full"))
            << sidebar.getTooltipAt (heading);

        // The About panel repeats the reason in its field label, so a user sees it in both places.
        const auto link = centreIn (editor->getAboutLabel(), *editor);
        shown.click (link.x, link.y);
        EXPECT_TRUE (editor->getAboutPanel()->getFieldLabel().getText().contains ("the shared field is full"));
        shown.click (20.0f, 20.0f);

        // A slot comes free; the registry joins within a second or so.
        layout.registries[0].state.store (L::makeRegistryWord (L::registryFree, 1, 0));
        // Polls for up to 5 seconds. Each tick gives the registry a chance to notice the freed
        // slot and join.
        const auto start = juce::Time::getMillisecondCounterHiRes();

        while (! linked.registry().isInField() && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
        {
            juce::Thread::sleep (20);
            linked.tick();
        }

        // One more refresh lets the editor catch up with the joined registry, and then both
        // messages must be empty.
        editor->runTick (linked.nowMs);
        EXPECT_TRUE (linked.registry().isInField());
        EXPECT_EQ (sidebar.getTooltipAt (heading), "");

        shown.click (link.x, link.y);
        EXPECT_EQ (editor->getAboutPanel()->getFieldLabel().getText(), "");
    }

    // ASTREL_FIELD is restored so that later tests in this process do not join the full field.
    Environment::set ("ASTREL_FIELD", programField);
}

TEST (EditorShell, AKnobShowsItsTooltipWhenThePointerRestsOnIt)
{
    TemporaryHome home;
    LinkedProcessors linked (1);
    auto editor = openEditor (linked[0]);
    DesktopComponent shown (*editor, 1000, 560);

    // Tooltips show only while the window is the active one (on Windows, the foreground one).
    if (auto* peer = editor->getPeer())
    {
        // Brings the window forward and gives it focus, because tooltips appear only for the
        // active window.
        peer->toFront (true);
        peer->grabFocus();
    }

    // The editor owns its tooltip window as a child. The lambda finds it by type among the
    // children.
    const auto tipWindow = [&editor]() -> juce::TooltipWindow* {
        for (auto* child : editor->getChildren())
            if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child))
                return tip;

        return nullptr;
    };

    auto& knob = editor->getInspector()->gainTrim.knob;
    ASSERT_TRUE (knob.getTooltip().isNotEmpty());
    const auto centre = centreIn (knob, *editor);
    // Two moves one pixel apart make a real mouse movement that ends at the centre, which the
    // tooltip window treats as the pointer coming to rest.
    shown.move (centre.x - 1.0f, centre.y);
    shown.move (centre.x, centre.y);
    // Gives the tooltip window time to notice the resting pointer and show itself.
    runMessageLoop (1500);

    auto* tip = tipWindow();
    ASSERT_NE (tip, nullptr) << "the editor has a tooltip window";
    EXPECT_TRUE (tip->isVisible());
    EXPECT_TRUE (tip->isAlwaysOnTop());
    const auto pointer = centre.roundToInt();
    // getConstrainedPoint gives the nearest point of the tip to the pointer. Under 40 px means the
    // tip appears beside the pointer, not somewhere else on the screen.
    EXPECT_LT (tip->getBounds().getConstrainedPoint (pointer).getDistanceFrom (pointer), 40) << "next to the pointer";

    // Once the pointer leaves the window, the tip must hide within a short run of the loop.
    shown.leave();
    runMessageLoop (300);
    EXPECT_FALSE (tip->isVisible());
}

//==============================================================================
TEST (EditorActions, BypassAllIsOneUndoableStepAcrossEditors)
{
    EditorRig rig;
    auto& barA = rig.editorA->getTopBar();
    auto& barB = rig.editorB->getTopBar();
    // The rig's set-up records no undo steps, so Undo starts disabled.
    EXPECT_FALSE (barA.undoButton.isEnabled());

    rig.clickOn (*rig.editorA, barA.bypassAllButton);
    EXPECT_TRUE (barA.bypassAllButton.isActive());
    EXPECT_TRUE (barA.undoButton.isEnabled());
    // One click makes one step, even though it changes three instances.
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Bypass All");

    // Processors apply the command on their tick. Only after that can their bypass values and
    // editor B be checked.
    rig.tick();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_GE (rig.linked[i].getPlainValue ("bypass"), 0.5f) << i;

    EXPECT_TRUE (barB.bypassAllButton.isActive()) << "the other editor follows on its tick";
    EXPECT_TRUE (barB.undoButton.isEnabled());

    rig.clickOn (*rig.editorB, barB.undoButton);
    rig.tick();

    for (size_t i = 0; i < 3; ++i)
        EXPECT_LT (rig.linked[i].getPlainValue ("bypass"), 0.5f) << i;

    EXPECT_FALSE (barA.bypassAllButton.isActive());
    // After a single undo nothing is left to undo. This proves all three bypasses were recorded
    // together.
    EXPECT_FALSE (rig.linked.undo().canUndo()) << "one click, one step";
    EXPECT_TRUE (barA.redoButton.isEnabled());

    // With everything bypassed the button unbypasses, again as one step.
    rig.clickOn (*rig.editorA, barA.bypassAllButton);
    rig.tick();
    rig.clickOn (*rig.editorA, barA.bypassAllButton);
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Unbypass All");
    rig.tick();
    EXPECT_LT (rig.linked[2].getPlainValue ("bypass"), 0.5f);
}

TEST (EditorActions, ListenMonoFollowsTheClickAndEndsWhenAnyEditorCloses)
{
    EditorRig rig;
    auto& barA = rig.editorA->getTopBar();

    rig.clickOn (*rig.editorA, barA.listenMonoButton);
    EXPECT_TRUE (barA.listenMonoButton.isActive());
    rig.tick();

    // Listen mono is published on every instance's status at once, not only on the clicked
    // editor's own instance.
    for (const auto& [id, status] : rig.linked.registry().getStatuses())
        EXPECT_TRUE (status.listenMono) << id;

    EXPECT_TRUE (rig.linked[2].isOutputMono());
    EXPECT_TRUE (rig.editorB->getTopBar().listenMonoButton.isActive());
    // Monitoring changes leave the undo history untouched.
    EXPECT_FALSE (rig.linked.undo().canUndo()) << "monitoring is not an edit";

    // Closing editor B switches it off on every instance, and A shows that.
    rig.closeEditorB();

    // Closing an editor clears listen mono in the registry straight away, without waiting for a
    // tick. The processors' outputs follow on the next tick.
    for (const auto& [id, status] : rig.linked.registry().getStatuses())
        EXPECT_FALSE (status.listenMono) << id;

    rig.tick();
    EXPECT_FALSE (rig.linked[2].isOutputMono());
    EXPECT_FALSE (barA.listenMonoButton.isActive());
}

TEST (EditorActions, StoreThenRecallGlidesBackAsOneUndoStep)
{
    EditorRig rig;
    // Distinct pans let the recall be checked instance by instance.
    rig.setPans ({ -0.5f, 0.1f, 0.6f });
    auto& barA = rig.editorA->getTopBar();
    auto& barB = rig.editorB->getTopBar();

    rig.clickOn (*rig.editorA, barA.storeButton);
    EXPECT_TRUE (barA.isStoreArmed());
    // The slot's index is zero-based, and its label is one-based, which is why the recall later
    // reads "Recall Slot 2".
    rig.clickOn (*rig.editorA, barA.slotButtons[1]);
    EXPECT_FALSE (barA.isStoreArmed());

    const auto slots = rig.linked.registry().getWholefieldSlotsState();
    ASSERT_TRUE (slots.slots[1].hasLayout);
    EXPECT_EQ (slots.currentSlotIndex, 1);
    ASSERT_EQ (slots.slots[1].instances.size(), 3u);
    // Instances are stored in joining order, not in id order.
    EXPECT_EQ (slots.slots[1].instances[0].pluginID, rig.linked.id (0)) << "listed in the order the instances joined";
    EXPECT_FALSE (rig.linked.undo().canUndo()) << "storing is not an edit";
    // The slots are also written into the instance's saved state. A project reload can then bring
    // them back.
    EXPECT_TRUE (rig.linked[0].getValueTreeState().state.getProperty ("wholefieldSlotsJson").toString().isNotEmpty());

    // Editor B learns of the stored slot only through its own refresh.
    rig.tick();
    auto& slotB = barB.slotButtons[1];
    EXPECT_TRUE (slotB.isStored());
    EXPECT_TRUE (slotB.isCurrent());
    EXPECT_FALSE (slotB.isModified());
    EXPECT_FALSE (barB.slotButtons[0].isStored());

    // Moving any instance away from the stored layout marks the slot modified in both editors.
    rig.setPans ({ 0.9f, -0.9f, 0.0f });
    EXPECT_TRUE (slotB.isModified());
    EXPECT_TRUE (barA.slotButtons[1].isModified());

    rig.clickOn (*rig.editorB, slotB);
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Recall Slot 2");

    // The instances glide back over 450 ms; meanwhile the slot is current and not modified.
    bool sawMidway = false;

    // Ticks 16 to 432 ms, which is 27 ticks, all inside the 450 ms glide. Instance 0 moves from
    // 0.9 towards -0.5, so some pan between them must be seen.
    for (double elapsed = 16.0; elapsed <= 432.0; elapsed += 16.0)
    {
        rig.tick();
        EXPECT_TRUE (slotB.isCurrent()) << elapsed;
        EXPECT_FALSE (slotB.isModified()) << elapsed;
        sawMidway = sawMidway || (rig.pan (0) < 0.8f && rig.pan (0) > -0.4f);
    }

    EXPECT_TRUE (sawMidway) << "the recall is a glide, not a jump";
    // At 432 ms instance 0 must still be short of its target: above -0.4975.
    EXPECT_GT (rig.pan (0), -0.5f + 0.0025f) << "not there before 450 ms";

    // Four more ticks reach 496 ms, past the 450 ms glide, so every pan must have arrived.
    for (int i = 0; i < 4; ++i)
        rig.tick();

    EXPECT_NEAR (rig.pan (0), -0.5f, 0.0001f);
    EXPECT_NEAR (rig.pan (1), 0.1f, 0.0001f);
    EXPECT_NEAR (rig.pan (2), 0.6f, 0.0001f);
    EXPECT_FALSE (slotB.isModified());

    // One undo step takes all three back to where they were before the recall.
    rig.clickOn (*rig.editorA, barA.undoButton);

    // 40 ticks are 640 ms, enough for any glide back from the undo to finish.
    for (int i = 0; i < 40; ++i)
        rig.tick();

    EXPECT_NEAR (rig.pan (0), 0.9f, 0.0001f);
    EXPECT_NEAR (rig.pan (1), -0.9f, 0.0001f);
    EXPECT_NEAR (rig.pan (2), 0.0f, 0.0001f);
    EXPECT_FALSE (rig.linked.undo().canUndo());
    // After the undo the pans differ from the slot, so it shows as modified again.
    EXPECT_TRUE (slotB.isModified());
}

TEST (EditorActions, ARecallThatFallsShortShowsModifiedOnlyAfterItsSettleTime)
{
    EditorRig rig;
    rig.setPans ({ -0.5f, 0.1f, 0.6f });
    // Stores directly, without arming, so the only undoable step later is the recall.
    rig.editorA->storeWholefieldSlot (0);
    rig.setPans ({ 0.5f, 0.5f, 0.5f });

    const auto clickMs = rig.linked.nowMs;
    rig.clickOn (*rig.editorA, rig.editorA->getTopBar().slotButtons[0]);
    auto& slot = rig.editorA->getTopBar().slotButtons[0];

    // The third instance never takes its commands: it stays away from the stored layout.
    const auto tickAllButTheThird = [&] (double atMs) {
        rig.linked.nowMs = atMs;
        rig.linked[0].runTick (atMs);
        rig.linked[1].runTick (atMs);
        rig.refresh();
    };

    // Up to 630 ms after the click, a recall that has not arrived yet still counts as under way.
    for (double at = clickMs + 16.0; at < clickMs + 630.0; at += 16.0)
    {
        tickAllButTheThird (at);
        EXPECT_FALSE (slot.isModified()) << at - clickMs;
    }

    // At 630 ms the settle time has passed. The slot stays current but shows as modified, because
    // the third pan never matched.
    tickAllButTheThird (clickMs + 630.0);
    EXPECT_TRUE (slot.isCurrent());
    EXPECT_TRUE (slot.isModified());
}

TEST (EditorActions, StoreWithoutInstancesOnlyDisarms)
{
    TemporaryHome home;
    LinkedProcessors linked (1);
    auto editor = openEditor (linked[0]);
    // Removing the editor's own status leaves the field with no instances to store.
    linked[0].getSharedStatusManager().removeStatus (linked.id (0));

    editor->getTopBar().setStoreArmed (true);
    // A store request with nothing to store only disarms. It writes no layout and leaves the
    // revision at zero.
    editor->storeWholefieldSlot (2);
    EXPECT_FALSE (editor->getTopBar().isStoreArmed());
    EXPECT_FALSE (linked.registry().getWholefieldSlotsState().slots[2].hasLayout);
    EXPECT_EQ (linked.registry().getWholefieldSlotsRevision(), 0);
}

//==============================================================================
TEST (EditorRefresh, AnInstanceSilentForTenSecondsLeavesEveryEditor)
{
    EditorRig rig;
    const auto ownID = rig.linked.id (0);
    const auto staleID = rig.linked.id (2);

    // Its instance has gone from the process without taking its status along; a live
    // instance, however long silent, keeps its id reserved and is never purged.
    rig.linked.registry().releasePluginID (staleID);
    rig.editorA->getSelectionModel().setSelection ({ ownID, staleID });
    rig.editorB->getSelectionModel().setSelection ({ staleID });

    // The rig's last tick was the stale instance's last publish, so its silence is counted from
    // here.
    const auto lastPublishMs = rig.linked.nowMs;
    // Ticks instances 0 and 1 at a chosen time, so the third stays silent however far the clock
    // moves.
    const auto tickAllButTheThird = [&] (double atMs) {
        rig.linked.nowMs = atMs;
        rig.linked[0].runTick (atMs);
        rig.linked[1].runTick (atMs);
        rig.refresh();
    };

    // 9999 ms after its last publish, the stale instance is still listed, selected and drawn.
    tickAllButTheThird (lastPublishMs + 9999.0);
    EXPECT_EQ (rig.linked.registry().getStatuses().count (staleID), 1u);
    EXPECT_TRUE (rig.editorB->getSelectionModel().isSelected (staleID));
    EXPECT_EQ (rig.editorA->getXYPad()->getSelectedVisibleDotPositionsFromCurrentStatus().size(), 2u);

    // At 10001 ms it is purged from the registry. Each editor also drops it from its selection,
    // its pad and its list.
    tickAllButTheThird (lastPublishMs + 10001.0);
    EXPECT_EQ (rig.linked.registry().getStatuses().count (staleID), 0u);
    EXPECT_EQ (rig.editorA->getSelectionModel().getSelectedIDs(), SelectionModel::IDSet { ownID });
    EXPECT_TRUE (rig.editorB->getSelectionModel().getSelectedIDs().empty());
    EXPECT_EQ (rig.editorA->getXYPad()->getSelectedVisibleDotPositionsFromCurrentStatus().size(), 1u);

    for (auto* editor : { rig.editorA.get(), rig.editorB.get() })
    {
        // Three instances minus the purged one leaves two rows in each list.
        ASSERT_EQ (editor->getSidebar()->rows.size(), 2);

        for (auto* row : editor->getSidebar()->rows)
            EXPECT_NE (row->id(), staleID);
    }
}

TEST (EditorRefresh, NothingIsRefreshedBeforeTheOwnInstanceHasPublished)
{
    TemporaryHome home;
    LinkedProcessors linked (2);
    auto editor = openEditor (linked[0]);
    editor->clock = [&linked] { return linked.nowMs; };
    // The editor's own instance has no status, as if it had not published yet.
    linked.registry().removeStatus (linked.id (0));

    // A recorded bypass on instance 1 is exactly the kind of change an editor would normally show.
    linked.controller().perform ("Bypass",
                                 { [&] {
                                     AstrelTargetPatch p;
                                     p.pluginID = linked.id (1);
                                     p.values.bypass = true;
                                     return p;
                                 }() },
                                 AstrelCommandOrigin::inspector,
                                 AstrelUndoPolicy::record,
                                 AstrelCommandDelivery::immediate);
    linked[1].runTick (linked.nowMs + 16.0);
    // With no own status, the refresh shows neither the bypass nor the undo step.
    editor->runTick (linked.nowMs + 16.0);
    EXPECT_FALSE (editor->getTopBar().bypassAllButton.isActive());
    EXPECT_FALSE (editor->getTopBar().undoButton.isEnabled());

    // The tick publishes the own instance, and from then on the editor shows the history.
    linked.tick();
    editor->runTick (linked.nowMs);
    EXPECT_TRUE (editor->getTopBar().undoButton.isEnabled());
}

//==============================================================================
namespace
{
    // One instance in a display-name case: its track name and where that name came from.
    struct JoiningInstance
    {
        const char* name;
        TrackNameSource source;
    };

    struct DisplayNameCase
    {
        const char* description;
        // Instances are published in this order, which is the registry's insertion order.
        std::vector<JoiningInstance> joined; // in joining order
        std::vector<const char*> expected;
    };
} // namespace

TEST (EditorDisplayNames, UnnamedInstancesAreNumberedAsTheyJoinAroundTheGivenNames)
{
    constexpr auto none = TrackNameSource::none;
    constexpr auto host = TrackNameSource::host;
    constexpr auto user = TrackNameSource::user;

    // Traces: Kick (host), Track, Snare, Track gives Kick, Track, Snare, Track 2. A name other
    // than "Track" is kept even when nothing gave it. A user's "Track 2" makes the next unnamed
    // instance skip to "Track 3". Blank names count as unnamed.
    const std::vector<DisplayNameCase> cases {
        { "all unnamed",
          { { "Track", none }, { "Track", none }, { "Track", none } },
          { "Track", "Track 2", "Track 3" } },
        { "named ones keep their names",
          { { "Kick", host }, { "Track", none }, { "Snare", none }, { "Track", none } },
          { "Kick", "Track", "Snare", "Track 2" } },
        { "a given number is skipped",
          { { "Track", none }, { "Track 2", user }, { "Track", none } },
          { "Track", "Track 2", "Track 3" } },
        { "a given \"Track\" is skipped", { { "Track", host }, { "Track", none } }, { "Track", "Track 2" } },
        { "a \"Track\" given later takes no number away",
          { { "Track", none }, { "Track", user } },
          { "Track", "Track" } },
        { "an empty name is unnamed", { { "", none }, { "   ", none } }, { "Track", "Track 2" } },
        { "one instance alone", { { "Track", none } }, { "Track" } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        // A fresh registry per case, so names from one case cannot leak into the next.
        SharedStatusManager registry;

        // Ids that sort against the joining order, so that the map's own order cannot pass.
        for (size_t i = 0; i < testCase.joined.size(); ++i)
        {
            PluginStatus status;
            // Ids "z", "y", "x", and so on sort the opposite way to the joining order.
            status.pluginID = juce::String::charToString (static_cast<juce::juce_wchar> ('z' - i));
            status.trackName = testCase.joined[i].name;
            status.trackNameSource = testCase.joined[i].source;
            registry.publishStatus (status);
        }

        auto statuses = registry.getStatuses();
        // Renames the copies in place. The registry's own statuses are not passed in.
        InstanceDisplayNames::apply (statuses);
        const auto order = registry.getInsertionOrder();
        ASSERT_EQ (order.size(), testCase.expected.size());

        // Results are read in insertion order. A numbering that followed the map's sorting would
        // fail here.
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ (statuses[order[i]].trackName, juce::String (testCase.expected[i])) << "instance " << i;
    }
}

TEST (EditorDisplayNames, ListPadAndInspectorShowDistinctNamesAndTheSavedNamesStayTrack)
{
    EditorRig rig;
    auto& editor = *rig.editorA;

    // Besides returning the names, this checks that the list and the pad show the same name for
    // each instance.
    const auto shownNames = [&] {
        std::vector<juce::String> fromList, fromPad;

        for (auto* row : editor.getSidebar()->rows)
            fromList.push_back (row->label.getText());

        for (const auto& id : rig.linked.registry().getInsertionOrder())
            fromPad.push_back (editor.getXYPad()->getStatuses().at (id).trackName);

        EXPECT_EQ (fromList, fromPad);
        return fromList;
    };

    // Selecting one instance and ticking makes the inspector show it. Its name field is then read.
    const auto inspectorNameOf = [&] (size_t index) {
        editor.getSelectionModel().selectOnly (rig.linked.id (index));
        rig.tick();
        return editor.getInspector()->nameEditor.getText();
    };

    // The numbering follows this insertion order, so the test first pins it down.
    ASSERT_EQ (rig.linked.registry().getInsertionOrder(),
               (std::vector<juce::String> { rig.linked.id (0), rig.linked.id (1), rig.linked.id (2) }));
    EXPECT_EQ (shownNames(), (std::vector<juce::String> { "Track", "Track 2", "Track 3" }));
    EXPECT_EQ (inspectorNameOf (1), juce::String ("Track 2"));
    EXPECT_EQ (inspectorNameOf (2), juce::String ("Track 3"));

    // Only the view numbers them: the instances, the registry and the saved state keep "Track".
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (rig.linked[i].getTrackName(), juce::String ("Track"));
        EXPECT_EQ (rig.linked.registry().getStatuses().at (rig.linked.id (i)).trackName, juce::String ("Track"));

        // The saved state is parsed back to check the stored name. A project saved now would
        // reload as plain "Track".
        juce::MemoryBlock chunk;
        rig.linked[i].getStateInformation (chunk);
        const auto xml = AstrelAudioProcessor::parseStateChunk (chunk.getData(), static_cast<int> (chunk.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("savedTrackName"), juce::String ("Track"));
    }

    // A user who names an instance "Track", and a host that calls its track so, both win over
    // the numbering; the numbers already shown stay where they are.
    editor.getInspector()->onTrackNameChanged (rig.linked.id (1), "Track");
    // After the rename, instance 1 shows "Track". Instance 2 keeps the "Track 3" it already had,
    // rather than moving up to 2.
    rig.tick();
    EXPECT_EQ (shownNames(), (std::vector<juce::String> { "Track", "Track", "Track 3" }));
    EXPECT_EQ (inspectorNameOf (0), juce::String ("Track"));

    juce::AudioProcessor::TrackProperties host;
    host.name = "Track";
    // A name from the host counts as given, just like a user's, so instance 2 loses its number as
    // well.
    rig.linked[2].updateTrackProperties (host);
    rig.tick();
    EXPECT_EQ (shownNames(), (std::vector<juce::String> { "Track", "Track", "Track" }));
    EXPECT_EQ (inspectorNameOf (2), juce::String ("Track"));
}

//==============================================================================
namespace
{
    // The bool parameter says whether the newer chunk loads first. The same expectations hold both
    // ways.
    class EditorSavedProject : public ::testing::TestWithParam<bool>
    {
    };
} // namespace

TEST_P (EditorSavedProject, BringsBackTheSlotsAndTheSizeWithTheNewestRevisionWinning)
{
    // The result must not depend on which instance the host restores first.
    const auto newerChunkLoadsFirst = GetParam();
    TemporaryHome home;
    juce::MemoryBlock olderChunk, newerChunk;
    juce::String savedIDs[2];
    std::int32_t newestRevision = 0;

    {
        LinkedProcessors linked (2);
        auto editor = openEditor (linked[0]);
        editor->clock = [&linked] { return linked.nowMs; };
        // The chosen size is stored in the project, so the reopened editor must find it there.
        editor->setSize (1300, 700);

        editor->storeWholefieldSlot (0);
        linked.tick();
        // Instance 0's chunk is taken after slot 0 only. Instance 1's chunk is taken later, after
        // slot 2 too, at a higher revision.
        linked[0].getStateInformation (olderChunk);

        editor->storeWholefieldSlot (2);
        linked.tick();
        linked[1].getStateInformation (newerChunk);
        newestRevision = linked.registry().getWholefieldSlotsRevision();
        savedIDs[0] = linked.id (0);
        savedIDs[1] = linked.id (1);
    }

    // Another process: a registry of its own, and no settings file to fall back on.
    home.settingsFile().deleteFile();
    LinkedProcessors linked (2);
    // A revision of zero shows this is a fresh registry with no slots of its own.
    ASSERT_EQ (linked.registry().getWholefieldSlotsRevision(), 0) << "the old registry went away";

    if (newerChunkLoadsFirst)
    {
        linked[1].setStateInformation (newerChunk.getData(), static_cast<int> (newerChunk.getSize()));
        linked[0].setStateInformation (olderChunk.getData(), static_cast<int> (olderChunk.getSize()));
    }
    else
    {
        linked[0].setStateInformation (olderChunk.getData(), static_cast<int> (olderChunk.getSize()));
        linked[1].setStateInformation (newerChunk.getData(), static_cast<int> (newerChunk.getSize()));
    }

    linked.tick();
    // Loading the chunks brings back the saved ids, so the slots' instance lists still match.
    EXPECT_EQ (linked.id (0), savedIDs[0]);
    EXPECT_EQ (linked.id (1), savedIDs[1]);

    auto editor = openEditor (linked[0]);
    editor->clock = [&linked] { return linked.nowMs; };
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 1300, 700));

    // The refresh takes in what the loaded chunks brought. The newer revision wins, so slots 0 and
    // 2 are both present and slot 2 is current.
    editor->runTick (linked.nowMs);
    const auto slots = linked.registry().getWholefieldSlotsState();
    EXPECT_EQ (slots.revision, newestRevision);
    EXPECT_EQ (slots.currentSlotIndex, 2);
    ASSERT_TRUE (slots.slots[2].hasLayout);
    EXPECT_EQ (slots.slots[2].instances.size(), 2u);

    const auto& buttons = editor->getTopBar().slotButtons;
    EXPECT_TRUE (buttons[0].isStored());
    EXPECT_FALSE (buttons[1].isStored());
    EXPECT_TRUE (buttons[2].isStored());
    EXPECT_TRUE (buttons[2].isCurrent());
    EXPECT_FALSE (buttons[2].isModified());
}

INSTANTIATE_TEST_SUITE_P (LoadOrder, EditorSavedProject, ::testing::Bool());

//==============================================================================
namespace
{
    // The pad gives a dot's position in its own coordinates. Adding the pad's position turns it
    // into editor coordinates.
    juce::Point<float> dotInEditor (AstrelAudioProcessorEditor& editor, const PluginStatus& status)
    {
        auto& pad = *editor.getXYPad();
        return pad.dotPositionFor (status) + pad.getPosition().toFloat();
    }
} // namespace

TEST (EditorEndToEnd, DraggingADotMovesThatInstanceAndEveryEditorAndUndoBringsItBack)
{
    EditorRig rig;
    rig.setPans ({ -0.5f, 0.1f, 0.6f });
    const auto movedID = rig.linked.id (2);
    // Editor B has the moved instance selected, so its pad can report where that dot is shown.
    rig.editorB->getSelectionModel().selectOnly (movedID);

    auto& screen = rig.show (*rig.editorA);
    const auto start = dotInEditor (*rig.editorA, rig.linked.registry().getStatuses()[movedID]);
    // Pressing on the dot starts the drag. Four steps of (-10, -25) end 40 px left and 100 px up.
    screen.press (start.x, start.y);

    for (int step = 1; step <= 4; ++step)
        screen.drag (start.x - 10.0f * static_cast<float> (step), start.y - 25.0f * static_cast<float> (step));

    screen.release (start.x - 40.0f, start.y - 100.0f);
    EXPECT_EQ (rig.editorA->getSelectionModel().getSelectedIDs(), SelectionModel::IDSet { movedID });
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Move Dot");

    // Turns the release point, in pad coordinates, into the pan and ratio the drag should have
    // sent.
    const auto expected = rig.editorA->getXYPad()->panAndRatioAt (
        { start.x - 40.0f - static_cast<float> (rig.editorA->getXYPad()->getX()),
          start.y - 100.0f - static_cast<float> (rig.editorA->getXYPad()->getY()) });
    rig.tick();
    EXPECT_NEAR (rig.linked[2].getPlainValue ("pan"), expected.x, 0.001f);
    EXPECT_NEAR (rig.linked[2].getPlainValue ("ratio"), expected.y, 0.001f);
    // A ratio above 0.1 shows that the upward drag changed the ratio as well as the pan.
    EXPECT_GT (expected.y, 0.1f);
    EXPECT_NEAR (rig.pan (0), -0.5f, 0.0001f) << "only the dragged instance moves";

    // Editor B, which has that instance selected, shows the new place on its pad and inspector.
    const auto shownInB = rig.editorB->getXYPad()->getSelectedVisibleDotPositionsFromCurrentStatus();
    ASSERT_EQ (shownInB.count (movedID), 1u);
    // Within half a pixel, editor B draws the dot where the pointer let go in editor A.
    EXPECT_NEAR (shownInB.at (movedID).x, start.x - 40.0f - static_cast<float> (rig.editorB->getXYPad()->getX()), 0.5f);
    EXPECT_EQ (rig.editorB->getInspector()->panReadout.value.getText(),
               InspectorComponent::formatPan (rig.linked[2].getPlainValue ("pan")));

    rig.clickOn (*rig.editorB, rig.editorB->getTopBar().undoButton);
    rig.tick();
    EXPECT_NEAR (rig.linked[2].getPlainValue ("pan"), 0.6f, 0.0001f);
    // setPans never set a ratio, so undo returns it to 0.
    EXPECT_NEAR (rig.linked[2].getPlainValue ("ratio"), 0.0f, 0.0001f);
    EXPECT_EQ (rig.editorA->getInspector()->panReadout.value.getText(), InspectorComponent::formatPan (0.6f));
}

TEST (EditorEndToEnd, ARenameCommittedByAPressOnTheDotKeepsItsOwnStepBeforeTheDrag)
{
    EditorRig rig;
    rig.setPans ({ -0.5f, 0.1f, 0.6f });
    const auto id = rig.linked.id (0);
    auto& inspector = *rig.editorA->getInspector();
    ASSERT_EQ (inspector.getShownInstanceId(), id);

    // The name is being typed when the shown instance's own dot is pressed: the pad opens its
    // drag first, then the editor ends the name edit, which commits the rename.
    auto& screen = rig.show (*rig.editorA);
    // Focuses the name field and types the new name, without committing it.
    const auto field = centreIn (inspector.nameEditor, *rig.editorA);
    screen.click (field.x, field.y);
    ASSERT_TRUE (inspector.nameEditor.hasKeyboardFocus (true));
    inspector.nameEditor.setText ("Lead", false);

    const auto start = dotInEditor (*rig.editorA, rig.linked.registry().getStatuses()[id]);
    screen.press (start.x, start.y);

    for (int step = 1; step <= 4; ++step)
        screen.drag (start.x + 20.0f * static_cast<float> (step), start.y);

    screen.release (start.x + 80.0f, start.y);
    rig.tick();

    // The rename comes first and the drag second, each as its own step. So the first undo below
    // takes back only the move.
    EXPECT_EQ (rig.linked.undo().getUndoManager().getUndoDescriptions().joinIntoString (", "), "Move Dot, Rename");
    EXPECT_EQ (rig.linked[0].getTrackName(), "Lead");
    EXPECT_GT (rig.pan (0), -0.4f);

    rig.linked.undo().undo();
    rig.tick();
    EXPECT_NEAR (rig.pan (0), -0.5f, 0.0001f);
    // The name stays after the first undo, which proves the rename was not folded into the drag's
    // step.
    EXPECT_EQ (rig.linked[0].getTrackName(), "Lead");

    rig.linked.undo().undo();
    rig.tick();
    EXPECT_EQ (rig.linked[0].getTrackName(), "Track");
    EXPECT_NEAR (rig.pan (0), -0.5f, 0.0001f);
}

TEST (EditorEndToEnd, InspectorKnobDragIsOneUndoStepOnTheShownInstance)
{
    EditorRig rig;
    auto& inspector = *rig.editorA->getInspector();
    ASSERT_EQ (inspector.getShownInstanceId(), rig.linked.id (0));

    auto& screen = rig.show (*rig.editorA);
    // The knob drag starts on the inspector's Bass Protect knob for instance 0, the instance the
    // inspector shows.
    const auto knob = centreIn (inspector.bassProtect.knob, *rig.editorA);
    screen.press (knob.x, knob.y);

    for (int step = 1; step <= 5; ++step)
        screen.drag (knob.x, knob.y - 12.0f * static_cast<float> (step));

    // A refresh in the middle of the drag changes nothing of it.
    rig.tick();
    screen.release (knob.x, knob.y - 60.0f);

    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Inspector Bass Protect");
    rig.tick();
    const auto cutoff = rig.linked[0].getPlainValue ("sideLowCutHz");
    EXPECT_GT (cutoff, 1.0f);
    // The cutoff the processor received matches what the knob shows, within half a hertz.
    EXPECT_NEAR (cutoff, static_cast<float> (inspector.bassProtect.knob.getValue()), 0.5f);
    // Only the shown instance changes. Instance 1 keeps a cutoff of 0.
    EXPECT_FLOAT_EQ (rig.linked[1].getPlainValue ("sideLowCutHz"), 0.0f);

    rig.clickOn (*rig.editorA, rig.editorA->getTopBar().undoButton);
    rig.tick();
    EXPECT_FLOAT_EQ (rig.linked[0].getPlainValue ("sideLowCutHz"), 0.0f);
}

TEST (EditorActions, InspectorEditsBecomeNamedUndoSteps)
{
    EditorRig rig;
    auto& inspector = *rig.editorA->getInspector();
    const auto id = rig.linked.id (0);

    rig.clickOn (*rig.editorA, inspector.monoBassButton);
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Inspector Mono Bass");
    rig.tick();
    EXPECT_GE (rig.linked[0].getPlainValue ("monoBass"), 0.5f);

    // Two leading spaces and 70 characters: the name is trimmed, then cut to 64 characters.
    inspector.onTrackNameChanged (id, "  " + juce::String::repeatedString ("x", 70));
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Rename");
    rig.tick();
    EXPECT_EQ (rig.linked[0].getTrackName(), juce::String::repeatedString ("x", 64));
    EXPECT_TRUE (rig.linked[0].wasTrackNameSetManually());

    // A blank name falls back to "Track".
    inspector.onTrackNameChanged (id, "   ");
    rig.tick();
    EXPECT_EQ (rig.linked[0].getTrackName(), "Track");

    // Without an instance nothing is sent, and a knob released without one records nothing.
    const auto stepsBefore = rig.linked.undo().getUndoManager().getUndoDescriptions().size();
    // Calls with an empty id stand for edits without an instance. They must add no undo step.
    inspector.onTrackNameChanged ({}, "Nobody");
    inspector.onMonoBassChanged ({}, false);
    inspector.spotlight.onDragStarted (id);
    inspector.spotlight.onChanged (id, 40.0f);
    // A drag that starts with an id but ends without one records nothing, and it still closes the
    // controller's gesture.
    inspector.spotlight.onDragEnded ({}, 40.0f);
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Rename");
    EXPECT_EQ (rig.linked.undo().getUndoManager().getUndoDescriptions().size(), stepsBefore);
    EXPECT_EQ (rig.linked.controller().getActiveGestureId(), 0u);

    // The value given at drag end, -4.5, is what gets recorded. The -3 sent mid-drag is not.
    inspector.gainTrim.onDragStarted (id);
    inspector.gainTrim.onChanged (id, -3.0f);
    inspector.gainTrim.onDragEnded (id, -4.5f);
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Inspector Gain Trim");
    rig.tick();
    EXPECT_NEAR (rig.linked[0].getPlainValue ("gainTrimDb"), -4.5f, 0.001f);
}

TEST (EditorActions, ShowCurrentInstanceShowsSelectsAndScrollsToTheOwnInstance)
{
    EditorRig rig;
    const auto own = rig.linked.id (0);
    // Hiding the editor's own instance empties the selection. The inspector then offers a button
    // to bring it back.
    AstrelTargetPatch hide;
    hide.pluginID = own;
    hide.visible = false;
    rig.linked.controller().perform ("Hide Instance",
                                     { hide },
                                     AstrelCommandOrigin::instanceList,
                                     AstrelUndoPolicy::none,
                                     AstrelCommandDelivery::immediate);
    rig.tick();

    auto& inspector = *rig.editorA->getInspector();
    EXPECT_TRUE (rig.editorA->getSelectionModel().getSelectedIDs().empty());
    ASSERT_TRUE (inspector.selectThisTrackButton.isVisible());
    EXPECT_EQ (inspector.selectThisTrackButton.getButtonText(), "SHOW & SELECT THIS TRACK");

    // One click shows the instance, selects it, and scrolls the list to its row, all without an
    // undo step.
    rig.clickOn (*rig.editorA, inspector.selectThisTrackButton);
    EXPECT_TRUE (rig.linked.registry().getStatuses()[own].visible);
    EXPECT_EQ (rig.editorA->getSelectionModel().getSelectedIDs(), SelectionModel::IDSet { own });
    EXPECT_EQ (inspector.getShownInstanceId(), own);
    EXPECT_TRUE (rig.editorA->getSidebar()->pendingScrollID.isEmpty()) << "its row was there to scroll to";
    EXPECT_FALSE (rig.linked.undo().canUndo());

    // The selection survives the next refresh, so the instance really is visible again.
    rig.tick();
    EXPECT_EQ (rig.editorA->getSelectionModel().getSelectedIDs(), SelectionModel::IDSet { own });
}

TEST (EditorRefresh, InspectorMetersShowOnlyAFreshFrameOfTheOneSelectedInstance)
{
    EditorRig rig;
    auto& inspector = *rig.editorA->getInspector();
    const auto id = rig.linked.id (0);
    // Publishes a metering frame for instance 0 with a chosen correlation and timestamp.
    const auto publish = [&] (float correlation, double stampMs) {
        MeteringFrame frame;
        frame.peakLeft = 0.5f;
        frame.peakRight = 0.25f;
        frame.correlation = correlation;
        frame.correlationValid = true;
        frame.timestampMs = stampMs;
        rig.linked.registry().publishMeteringFrame (id, frame);
    };

    auto now = rig.linked.nowMs;
    publish (0.8f, now);
    rig.editorA->runTick (now);
    EXPECT_TRUE (inspector.correlationMeter.isValid());
    EXPECT_FLOAT_EQ (inspector.correlationMeter.getDisplayed(), 0.8f) << "the first value is shown at once";
    EXPECT_GT (inspector.outputMeter.getLevelLeft(), 0.0f);

    now += 100.0;
    publish (-0.2f, now);
    rig.editorA->runTick (now);
    // The target falls from 0.8 to -0.2, a step of 1.0. After 100 ms, with a one-step exponential
    // approach, the shown value is 0.8 - (1 - e^-1), about 0.168.
    EXPECT_NEAR (inspector.correlationMeter.getDisplayed(), 0.8f - 1.0f * (1.0f - std::exp (-1.0f)), 0.0001f);

    // Without a new frame, the last one is now 151 ms old. That is too old to show, so the meter
    // turns invalid and its target drops to 0.
    now += 151.0;
    rig.editorA->runTick (now);
    EXPECT_FALSE (inspector.correlationMeter.isValid()) << "a frame 151 ms old is not shown";
    EXPECT_FLOAT_EQ (inspector.correlationMeter.getTarget(), 0.0f);

    publish (0.5f, now);
    // A fresh frame is published, but with two instances selected the inspector shows no meters at
    // all.
    rig.editorA->getSelectionModel().setSelection ({ id, rig.linked.id (1) });
    rig.editorA->runTick (now);
    EXPECT_FALSE (inspector.correlationMeter.isValid()) << "two selected: no meter";
    EXPECT_FLOAT_EQ (inspector.outputMeter.getLevelLeft(), 0.0f);
}

TEST (EditorShell, AClickOutsideTheInspectorEndsTheNameEdit)
{
    EditorRig rig;
    auto& inspector = *rig.editorA->getInspector();
    auto& screen = rig.show (*rig.editorA);

    const auto field = centreIn (inspector.nameEditor, *rig.editorA);
    screen.click (field.x, field.y);
    ASSERT_TRUE (inspector.nameEditor.hasKeyboardFocus (true));

    // A second click in the field (placing the caret) is the inspector's business alone.
    screen.click (field.x + 10.0f, field.y);
    EXPECT_TRUE (inspector.nameEditor.hasKeyboardFocus (true));

    // A point 4 px inside the pad's top-left corner, away from any dot.
    const auto padCorner =
        rig.editorA->getXYPad()->getBounds().toFloat().getTopLeft() + juce::Point<float> (4.0f, 4.0f);
    screen.click (padCorner.x, padCorner.y);
    EXPECT_FALSE (inspector.nameEditor.hasKeyboardFocus (true));
    // The field also stops wanting focus, so a later click elsewhere cannot bring the edit back.
    EXPECT_FALSE (inspector.nameEditor.getWantsKeyboardFocus());
}

TEST (EditorEndToEnd, TheInspectorSpreadKnobSpreadsTheSelectionOnThePad)
{
    EditorRig rig;
    rig.setPans ({ -0.5f, 0.1f, 0.6f });
    // Two dots are selected, so the inspector's spread knob is shown and enabled.
    rig.editorA->getSelectionModel().setSelection ({ rig.linked.id (0), rig.linked.id (2) });
    rig.tick();

    auto& inspector = *rig.editorA->getInspector();
    ASSERT_TRUE (inspector.spread.knob.isVisible());
    ASSERT_TRUE (inspector.spread.knob.isEnabled());

    auto& screen = rig.show (*rig.editorA);
    const auto knob = centreIn (inspector.spread.knob, *rig.editorA);
    // Dragging the knob down 60 px draws the selected dots in towards their centre.
    screen.press (knob.x, knob.y);

    for (int step = 1; step <= 6; ++step)
        screen.drag (knob.x, knob.y + 10.0f * static_cast<float> (step));

    screen.release (knob.x, knob.y + 60.0f);
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Constellation Spread");
    EXPECT_TRUE (rig.editorA->getTopBar().undoButton.isEnabled());
    // Releasing ends the spread gesture, so the pad is no longer spreading.
    EXPECT_FALSE (rig.editorA->getXYPad()->isSpreadActive());

    rig.tick();
    const auto left = rig.pan (0), right = rig.pan (2);
    EXPECT_GT (left, -0.5f) << "drawn in towards the centre";
    EXPECT_LT (right, 0.6f);
    // The centre of -0.5 and 0.6 is 0.05, and the spread keeps it there.
    EXPECT_NEAR ((left + right) / 2.0f, 0.05f, 0.001f) << "about the constellation's centre";
    EXPECT_NEAR (rig.pan (1), 0.1f, 0.0001f) << "not selected";

    rig.clickOn (*rig.editorA, rig.editorA->getTopBar().undoButton);
    rig.tick();
    EXPECT_NEAR (rig.pan (0), -0.5f, 0.0001f);
    EXPECT_NEAR (rig.pan (2), 0.6f, 0.0001f);
}

TEST (EditorShell, ClosingDuringAKnobDragEndsTheGestureAsAnUndoStep)
{
    EditorRig rig;
    const auto id = rig.linked.id (1);
    auto& inspector = *rig.editorB->getInspector();
    // Starts a knob gesture through the callbacks directly. No mouse is involved.
    inspector.bassProtect.onDragStarted (id);
    inspector.bassProtect.onChanged (id, 250.0f);
    EXPECT_NE (rig.linked.controller().getActiveGestureId(), 0u);

    // Closing the editor must end its open gesture and keep it as one named step with the last
    // value sent.
    rig.closeEditorB();
    EXPECT_EQ (rig.linked.controller().getActiveGestureId(), 0u);
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Inspector Bass Protect");

    rig.tick();
    // The committed 250 Hz reaches instance 1 on the next tick.
    EXPECT_NEAR (rig.linked[1].getPlainValue ("sideLowCutHz"), 250.0f, 0.01f);
}

TEST (EditorEndToEnd, AKnobDragWhoseInstanceLeavesTheInspectorIsCommittedAsSent)
{
    EditorRig rig;
    auto& inspector = *rig.editorA->getInspector();
    ASSERT_EQ (inspector.getShownInstanceId(), rig.linked.id (0));

    auto& screen = rig.show (*rig.editorA);
    const auto knob = centreIn (inspector.gainTrim.knob, *rig.editorA);
    // Dragging the gain trim knob up sends values to instance 0 while the button is held.
    screen.press (knob.x, knob.y);

    for (int step = 1; step <= 4; ++step)
        screen.drag (knob.x, knob.y - 12.0f * static_cast<float> (step));

    rig.tick();
    const auto sent = rig.linked[0].getPlainValue ("gainTrimDb");
    ASSERT_GT (sent, 0.05f);

    // Another instance becomes the shown one while the mouse is still down.
    rig.editorA->getSelectionModel().selectOnly (rig.linked.id (2));
    EXPECT_EQ (inspector.getShownInstanceId(), rig.linked.id (2));
    EXPECT_EQ (rig.linked.controller().getActiveGestureId(), 0u) << "the drag's gesture is closed";
    EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Inspector Gain Trim");

    screen.drag (knob.x, knob.y - 80.0f);
    screen.release (knob.x, knob.y - 80.0f);
    rig.tick();
    // Further drag events after the switch send nothing to either instance.
    EXPECT_FLOAT_EQ (rig.linked[0].getPlainValue ("gainTrimDb"), sent) << "nothing more reaches the old instance";
    EXPECT_FLOAT_EQ (rig.linked[2].getPlainValue ("gainTrimDb"), 0.0f) << "nor the new one";

    rig.linked.undo().undo();
    rig.tick();
    // The single step recorded for the drag takes instance 0 back to 0.
    EXPECT_FLOAT_EQ (rig.linked[0].getPlainValue ("gainTrimDb"), 0.0f);
}

TEST (EditorEndToEnd, ACompassTrimAfterARecallStartsFromTheRecalledLayout)
{
    EditorRig rig;
    rig.setPans ({ -0.2f, 0.1f, 0.4f });
    auto& bar = rig.editorA->getTopBar();
    // Arms Store and then clicks Slot 1. Slot 1 then holds the pans -0.2, 0.1 and 0.4.
    rig.clickOn (*rig.editorA, bar.storeButton);
    rig.clickOn (*rig.editorA, bar.slotButtons[0]);

    auto& pad = *rig.editorA->getXYPad();
    auto& screen = rig.show (*rig.editorA);
    // The compass centre, moved from pad coordinates into the editor's.
    const auto compass = rig.editorA->getLocalPoint (&pad, pad.getCompassBounds().getCentre());

    // Right by 75 px once the axis is decided: every pan times 1.5.
    const auto trimPansByHalf = [&] {
        // The first 4 px decide the axis. The further 75 px then scale the pans, for example -0.2
        // × 1.5 = -0.3.
        screen.press (compass.x, compass.y);
        screen.drag (compass.x + 4.0f, compass.y);
        screen.drag (compass.x + 79.0f, compass.y);
        screen.release (compass.x + 79.0f, compass.y);

        // Three ticks let the trim reach the processors.
        for (int i = 0; i < 3; ++i)
            rig.tick();
    };

    trimPansByHalf();
    EXPECT_NEAR (rig.pan (0), -0.3f, 0.001f);

    // Recalling the slot glides back to the stored pans. 40 ticks, or 640 ms, cover the glide.
    rig.clickOn (*rig.editorA, bar.slotButtons[0]);

    for (int i = 0; i < 40; ++i)
        rig.tick();

    ASSERT_NEAR (rig.pan (0), -0.2f, 0.001f);

    // A second trim must scale from the recalled -0.2 and 0.4, giving -0.3 and 0.6.
    trimPansByHalf();
    EXPECT_NEAR (rig.pan (0), -0.3f, 0.001f) << "from the recalled pans, not the earlier baseline";
    EXPECT_NEAR (rig.pan (2), 0.6f, 0.001f);
}

//==============================================================================
namespace
{
    /** Keys as the window gets them from the windowing system: to the focused component, and
        up through its parents until one takes them. */
    void pressKey (juce::Component& window, const juce::KeyPress& key)
    {
        // Goes through the window's peer, so the key follows the real route: focus first, then the
        // parents.
        ASSERT_NE (window.getPeer(), nullptr);
        window.getPeer()->handleKeyPress (key);
    }

    void typeText (juce::Component& window, const juce::String& text)
    {
        // Sends each character as its own key press, carrying the character as its text as well.
        for (const auto character : text)
            pressKey (window, juce::KeyPress (static_cast<int> (character), {}, character));
    }

    // The command modifier is Command on macOS and Ctrl elsewhere. There is no text character, as
    // with a real shortcut.
    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);

    /** The names the list shows, row by row. */
    std::vector<juce::String> listedNames (AstrelAudioProcessorEditor& editor)
    {
        std::vector<juce::String> names;

        for (auto* row : editor.getSidebar()->rows)
            names.push_back (row->label.getText());

        return names;
    }

    using Names = std::vector<juce::String>;
} // namespace

TEST (EditorDisplayNames, AShownNumberStaysWithItsInstanceThroughRenameHideJoinAndLeave)
{
    EditorRig rig;
    auto& editor = *rig.editorA;
    auto& screen = rig.show (editor);
    auto& processors = rig.linked.processors;

    // Adds one processor to the linked set. The tick lets it publish and the editors refresh.
    const auto join = [&] {
        processors.push_back (std::make_unique<AstrelAudioProcessor>());
        rig.tick();
    };

    for (int i = 0; i < 3; ++i)
        join();

    // Three more instances join, and each unnamed one takes the next number in joining order.
    ASSERT_EQ (listedNames (editor), (Names { "Track", "Track 2", "Track 3", "Track 4", "Track 5", "Track 6" }));

    // "Track 2" renamed in the inspector.
    const auto& rows = editor.getSidebar()->rows;
    // Clicking a row's name selects that instance, so the inspector shows instance 1.
    rig.clickOn (editor, rows[1]->label);
    ASSERT_EQ (editor.getInspector()->getShownInstanceId(), rig.linked.id (1));
    rig.clickOn (editor, editor.getInspector()->nameEditor);
    ASSERT_TRUE (editor.getInspector()->nameEditor.hasKeyboardFocus (true));
    typeText (editor, "Bass");
    ASSERT_EQ (editor.getInspector()->nameEditor.getText(), "Bass");
    pressKey (editor, juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoop (30); // the text field reports Return through the message queue
    rig.tick();
    EXPECT_EQ (listedNames (editor), (Names { "Track", "Bass", "Track 3", "Track 4", "Track 5", "Track 6" }));

    // "Track 3" hidden from the list.
    rig.clickOn (editor, rows[2]->dot);
    rig.tick();
    EXPECT_FALSE (rig.linked.registry().getStatuses().at (rig.linked.id (2)).visible);
    EXPECT_EQ (listedNames (editor), (Names { "Track", "Bass", "Track 3", "Track 4", "Track 5", "Track 6" }));

    // "Track 5" dragged, and the drag undone.
    const auto start = dotInEditor (editor, rig.linked.registry().getStatuses().at (rig.linked.id (4)));
    screen.press (start.x, start.y);
    screen.drag (start.x + 20.0f, start.y - 20.0f);
    screen.release (start.x + 40.0f, start.y - 40.0f);
    ASSERT_EQ (rig.linked.undo().getUndoDescription(), "Move Dot");
    pressKey (editor, undoKey);
    rig.tick();
    EXPECT_EQ (listedNames (editor), (Names { "Track", "Bass", "Track 3", "Track 4", "Track 5", "Track 6" }));

    // "Track 4" leaves, and a new instance takes the number it left.
    processors.erase (processors.begin() + 3);
    rig.tick();
    EXPECT_EQ (listedNames (editor), (Names { "Track", "Bass", "Track 3", "Track 5", "Track 6" }));
    // The newcomer takes the lowest free number, "Track 4", and is listed last because it joined
    // last.
    join();
    EXPECT_EQ (listedNames (editor), (Names { "Track", "Bass", "Track 3", "Track 5", "Track 6", "Track 4" }));

    // The rename undone: the instance shows the number it had.
    ASSERT_EQ (rig.linked.undo().getUndoDescription(), "Rename");
    // Undoing the rename brings back "Track 2", the number instance 1 had before.
    pressKey (editor, undoKey);
    rig.tick();
    EXPECT_EQ (listedNames (editor), (Names { "Track", "Track 2", "Track 3", "Track 5", "Track 6", "Track 4" }));

    // The pad and the other editor show the same names.
    for (auto* other : { rig.editorA.get(), rig.editorB.get() })
    {
        const auto padStatuses = other->getXYPad()->getStatuses();
        const auto order = rig.linked.registry().getInsertionOrder();
        Names onPad;

        for (const auto& id : order)
            onPad.push_back (padStatuses.at (id).trackName);

        EXPECT_EQ (onPad, listedNames (editor));
        EXPECT_EQ (listedNames (*other), listedNames (editor));
    }
}

//==============================================================================
TEST (EditorKeys, UndoAndRedoFromTheKeyboardOnceThePadOrTheListHasBeenPressed)
{
    EditorRig rig;
    auto& editor = *rig.editorA;
    auto& screen = rig.show (editor);
    // Ticks before reading, so that a key's undo or redo has reached instance 0.
    const auto bypassed = [&] {
        rig.tick();
        return rig.linked[0].getPlainValue ("bypass") >= 0.5f;
    };

    // One recorded step, Bypass All, gives the undo keys something to act on.
    rig.clickOn (editor, editor.getTopBar().bypassAllButton);
    ASSERT_TRUE (bypassed());

    using Mods = juce::ModifierKeys;
    const auto command = Mods::commandModifier, shift = Mods::shiftModifier, alt = Mods::altModifier;

    struct KeyCase
    {
        const char* description;
        juce::KeyPress key;
        bool bypassedAfter;
    };

    // Each key is checked against the bypass state that should follow. 'z' alone, and 'z' with
    // Alt, must leave it as it was.
    const KeyCase keys[] = {
        { "undo", undoKey, false },
        { "redo with Shift", juce::KeyPress ('z', command | shift, 0), true },
        { "undo again", undoKey, false },
        { "redo with Y", juce::KeyPress ('y', command, 0), true },
        { "Z alone", juce::KeyPress ('z', {}, 'z'), true },
        { "with Alt as well", juce::KeyPress ('z', command | alt, 0), true },
    };

    auto& pad = *editor.getXYPad();
    auto& list = *editor.getSidebar();
    // A point 6 px inside the empty field, and one 20 px above the list's bottom, below its rows.
    const auto emptyField =
        editor.getLocalPoint (&pad, pad.getFieldArea().getTopLeft() + juce::Point<float> (6.0f, 6.0f));
    const auto belowTheRows = editor.getLocalPoint (&list, juce::Point<float> (90.0f, list.getHeight() - 20.0f));

    // Selects the own instance so its knob shows, then gives that knob the focus.
    const auto focusAKnob = [&] {
        editor.getSelectionModel().selectOnly (rig.linked.id (0));
        rig.tick();
        editor.getInspector()->gainTrim.knob.grabKeyboardFocus();
        ASSERT_TRUE (editor.getInspector()->gainTrim.knob.hasKeyboardFocus (false));
    };

    for (const auto& [place, at] : { std::pair ("pad", emptyField), std::pair ("list", belowTheRows) })
    {
        // The focus starts elsewhere: on a knob, which has no use for these keys either.
        focusAKnob();
        // A press on the empty pad or the empty list moves the focus to the editor. From then on
        // the editor gets the keys.
        screen.click (at.x, at.y);
        EXPECT_TRUE (editor.hasKeyboardFocus (false)) << place;

        for (const auto& key : keys)
        {
            SCOPED_TRACE (std::string (place) + ": " + key.description);
            pressKey (editor, key.key);
            EXPECT_EQ (bypassed(), key.bypassedAfter);
        }
    }

    // Keys pressed while a knob has the focus reach the editor as well.
    focusAKnob();
    // The undo key still reaches the editor while the knob is focused, because the knob passes it
    // up.
    pressKey (editor, undoKey);
    EXPECT_FALSE (bypassed());
    pressKey (editor, juce::KeyPress ('y', command, 0));
    EXPECT_TRUE (bypassed());
}

TEST (EditorKeys, ANameBeingTypedKeepsTheUndoKeys)
{
    EditorRig rig;
    auto& editor = *rig.editorA;
    rig.show (editor);
    rig.clickOn (editor, editor.getTopBar().bypassAllButton);
    rig.tick();

    auto& field = editor.getInspector()->nameEditor;
    rig.clickOn (editor, field);
    ASSERT_TRUE (field.hasKeyboardFocus (true));
    // With text typed in the name field, the undo keys belong to the field and not to the editor's
    // history.
    typeText (editor, "Lead");

    for (const auto& key :
         { undoKey,
           juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0),
           juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0) })
    {
        pressKey (editor, key);
        rig.tick();
        // The history still ends at Bypass All, and nothing was undone that could be redone.
        EXPECT_EQ (rig.linked.undo().getUndoDescription(), "Bypass All") << key.getTextDescription();
        EXPECT_FALSE (rig.linked.undo().canRedo()) << key.getTextDescription();
        EXPECT_GE (rig.linked[0].getPlainValue ("bypass"), 0.5f) << key.getTextDescription();
    }

    // Focus stays in the field, so typing can go on.
    EXPECT_TRUE (field.hasKeyboardFocus (true)) << "still typing";
}

//==============================================================================
namespace
{
    /** What the editor's tooltip window shows for the place under the pointer. */
    struct TooltipProbe
    {
        // The probe shows editor A, then finds its tooltip window. The screen reference stays
        // valid only until the rig shows another editor.
        explicit TooltipProbe (EditorRig& rigToUse)
            : rig (rigToUse)
            , editor (*rig.editorA)
            , screen (rig.show (editor))
        {
            // Tooltips show only while the window is the active one (on Windows, the foreground
            // one).
            if (auto* peer = editor.getPeer())
            {
                // The window is brought forward, as in the knob test, so tooltips can appear.
                peer->toFront (true);
                peer->grabFocus();
            }

            for (auto* child : editor.getChildren())
                if (auto* found = dynamic_cast<juce::TooltipWindow*> (child))
                    window = found;
        }

        // Moves the pointer there and asks the tooltip window what it would show for the component
        // under the pointer. No waiting is needed.
        juce::String at (juce::Point<float> position)
        {
            screen.move (position.x - 1.0f, position.y);
            screen.move (position.x, position.y);
            auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

            // If there is no tooltip window or no component under the pointer, a marker text is
            // returned instead of a tooltip.
            if (window == nullptr || under == nullptr)
                return "(nothing under the pointer)";

            const auto tip = window->getTipFor (*under);
            // Every tip read is kept, so the end of the test can check key names across all of
            // them.
            seen.add (tip);
            return tip;
        }

        juce::String over (const juce::Component& component) { return at (centreIn (component, editor)); }

        EditorRig& rig;
        AstrelAudioProcessorEditor& editor;
        DesktopComponent& screen;
        juce::TooltipWindow* window = nullptr;
        juce::StringArray seen;
    };
} // namespace

TEST (EditorTooltips, EveryControlWithAnActionSaysWhatItDoes)
{
    EditorRig rig;
    TooltipProbe tips (rig);
    ASSERT_NE (tips.window, nullptr);
    auto& editor = *rig.editorA;
    auto& bar = editor.getTopBar();
    const auto& row = *editor.getSidebar()->rows[0];
    auto& pad = *editor.getXYPad();

    // The expected shortcut texts use the platform's key names: Command on macOS, Ctrl elsewhere.
    const juce::String undoKeys = KeyNames::macNames ? "(Command-Z)" : "(Ctrl+Z)";
    const juce::String redoKeys = KeyNames::macNames ? "(Shift-Command-Z)" : "(Ctrl+Shift+Z)";

    struct Expected
    {
        const char* place;
        juce::String tip;
        juce::String contains;
    };

    // Checks only that each tip contains the given text, so wording around it can change.
    const auto check = [] (const std::vector<Expected>& cases) {
        for (const auto& c : cases)
            EXPECT_TRUE (c.tip.contains (c.contains))
                << c.place << ": \"" << c.tip << "\" lacks \"" << c.contains << "\"";
    };

    check ({
        { "listen mono", tips.over (bar.listenMonoButton), "mono" },
        { "Bypass All", tips.over (bar.bypassAllButton), "Bypass every track" },
        { "Store", tips.over (bar.storeButton), "Store the field" },
        { "an empty slot", tips.over (bar.slotButtons[1]), "Slot 2 is empty" },
        { "undo without a step", tips.over (bar.undoButton), "Nothing to undo" },
        { "redo without a step", tips.over (bar.redoButton), "Nothing to redo" },
        { "a list dot", tips.over (row.dot), "Hide this track" },
        { "a list name", tips.over (row.label), "select this track" },
        { "a list M", tips.over (row.muteButton), "Mute this track" },
        { "a list S", tips.over (row.soloButton), "Solo this track" },
        { "the compass",
          tips.at (editor.getLocalPoint (&pad, pad.getCompassBounds().getCentre())),
          "Trim the whole field" },
        { "the About link", tips.over (editor.getAboutLabel()), "About Astrel" },
        { "the inspector's Mono Bass", tips.over (editor.getInspector()->monoBassButton), "mono" },
    });

    // A point 40 px above the field's centre lies on empty field, which has no tooltip.
    EXPECT_EQ (
        tips.at (editor.getLocalPoint (&pad, pad.getFieldArea().getCentre() + juce::Point<float> (0.0f, -40.0f))),
        juce::String())
        << "the field itself has none";

    // The texts follow what a click would do now.
    editor.storeWholefieldSlot (1);
    rig.clickOn (editor, bar.bypassAllButton);
    rig.clickOn (editor, row.muteButton);
    rig.clickOn (editor, row.dot);
    rig.tick();

    // The undo tip names Bypass All, so the mute and hide clicks made no undo steps.
    check ({
        { "a stored slot", tips.over (bar.slotButtons[1]), "Slot 2 holds a layout" },
        { "undo with a step", tips.over (bar.undoButton), "Undo Bypass All " + undoKeys },
        { "a muted M", tips.over (editor.getSidebar()->rows[0]->muteButton), "Unmute this track" },
        { "a hidden dot", tips.over (editor.getSidebar()->rows[0]->dot), "Show this track" },
    });

    // While Store is armed, the slot tips say what a click would store.
    rig.clickOn (editor, bar.storeButton);
    check ({
        { "an empty slot while armed", tips.over (bar.slotButtons[0]), "Store the field in Slot 1" },
        { "a stored slot while armed", tips.over (bar.slotButtons[1]), "replacing its layout" },
    });
    // A second click disarms Store before going on.
    rig.clickOn (editor, bar.storeButton);

    // Undoing Bypass All leaves a step to redo, and the redo tip then names it.
    rig.clickOn (editor, bar.undoButton);
    rig.tick();
    check ({ { "redo with a step", tips.over (bar.redoButton), "Redo Bypass All " + redoKeys } });

    // Opens the About panel to read its link's tip.
    rig.clickOn (editor, editor.getAboutLabel());
    auto& link = editor.getAboutPanel()->getLinkLabel();
    check ({ { "the About panel's link", tips.over (link), "https://orlimund.audio/plugins/astrel" } });

    // The keys are named as the platform's keyboards label them.
    const auto allTips = tips.seen.joinIntoString ("\n");
    // Outside macOS, the tips name Alt and Ctrl. Only macOS names the Option and Command keys.
    EXPECT_EQ (allTips.contains ("Alt-click"), ! KeyNames::macNames) << allTips;
    EXPECT_EQ (allTips.contains ("Ctrl-scroll"), ! KeyNames::macNames) << allTips;

    if (! KeyNames::macNames)
    {
        for (const auto* macName : { "Option", "Command" })
            EXPECT_FALSE (allTips.contains (macName)) << allTips;
    }
}
