/*
 * The editor lays out a top bar, an instance list, the pad and the inspector, and keeps them in
 * step with a registry of every instance's status, which it polls on a timer. Each tick first
 * dispatches queued window events. It then either refreshes only the undo buttons and meters, when
 * nothing it showed has changed, or takes fresh statuses and metering frames and pushes them to
 * the pad, the list, the selection model and the inspector. User actions become patches addressed
 * by plugin ID and go through the registry's command controller, after which the undo buttons are
 * refreshed. The window's size is read from the project state, then from the user's settings file,
 * and written back on every resize unless saving is suspended.
 */
#include "PluginEditor.h"

#include "AstrelParameters.h"
#include "AstrelUndoController.h"
#include "EmbeddedWindowFocus.h"
#include "InstanceDisplayNames.h"
#include "JuceCompat.h"
#include "KeyNames.h"
#include "PluginProcessor.h"
#include "QueuedWindowEvents.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace
{
    // Property names in the processor's state tree; the keys below name the same sizes in the
    // user's settings file.
    const juce::Identifier masterWidthProperty ("editorMasterViewWidth");
    const juce::Identifier masterHeightProperty ("editorMasterViewHeight");
    const juce::Identifier singleWidthProperty ("editorSingleViewWidth");
    const juce::Identifier singleHeightProperty ("editorSingleViewHeight");
    // This property holds the slots as serialised text, which the constructor imports.
    const juce::Identifier slotsJsonProperty ("wholefieldSlotsJson");

    const char* const masterWidthKey = "masterViewWidth";
    const char* const masterHeightKey = "masterViewHeight";
    const char* const singleWidthKey = "singleViewWidth";
    const char* const singleHeightKey = "singleViewHeight";

    const char* const aboutFooterText = "Free software under the GNU GPL, version 3";
    const char* const aboutLinkText = "orlimund.audio/plugins/astrel";

    // Both clamps keep a size within the editor's own resize limits.
    int clampWidth (int width) noexcept
    {
        return juce::jlimit (AstrelAudioProcessorEditor::minimumWidth, AstrelAudioProcessorEditor::maximumWidth, width);
    }

    int clampHeight (int height) noexcept
    {
        return juce::jlimit (AstrelAudioProcessorEditor::minimumHeight,
                             AstrelAudioProcessorEditor::maximumHeight,
                             height);
    }

    /** Leading digits of a stored text, after an optional sign; text without digits reads 0.
        Numbers past the range of an int stop at its ends, so they are clamped like any other
        size instead of wrapping round. */
    int parseStoredSize (const juce::String& text)
    {
        // The limit is one past the largest int, so a negative number can still reach the smallest
        // int, which is −(max + 1).
        constexpr juce::int64 limit = juce::int64 { std::numeric_limits<int>::max() } + 1;
        // Leading and trailing white space is trimmed before the sign is read.
        auto p = text.trim().getCharPointer();
        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 value = 0;

        // Reading stops at the first non-digit, so "640px" reads 640. The value saturates at the
        // limit, so a very long run of digits cannot overflow.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = std::min (limit, value * 10 + static_cast<juce::int64> (*p - '0'));

        // A positive number saturated at max + 1 is clamped back down to the largest int.
        return static_cast<int> (juce::jlimit (juce::int64 { std::numeric_limits<int>::min() },
                                               juce::int64 { std::numeric_limits<int>::max() },
                                               negative ? -value : value));
    }

    /** A size from the state tree: text as from a restored project, or a number as the editor
        writes it. */
    int readStoredSize (const juce::var& value)
    {
        // Text is parsed by hand. Any other value is read as a double and clamped to the int range
        // before the cast, since casting an out-of-range double to int is undefined.
        if (value.isString())
            return parseStoredSize (value.toString());

        const auto number = static_cast<double> (value);

        if (std::isnan (number))
            return 0;

        return static_cast<int> (juce::jlimit (static_cast<double> (std::numeric_limits<int>::min()),
                                               static_cast<double> (std::numeric_limits<int>::max()),
                                               number));
    }

    // An empty map gives false, so the listen-mono toggle then switches mono on.
    bool allInListenMono (const SharedStatusManager::StatusMap& statuses)
    {
        return ! statuses.empty() && std::all_of (statuses.begin(), statuses.end(), [] (const auto& entry) {
            return entry.second.listenMono;
        });
    }

    // Each value has its own tolerance, and mono bass must match exactly. A pan that moved by
    // 0.002 still counts as unchanged, while one that moved by 0.003 does not.
    bool differsFromStored (const WholefieldInstanceState& stored, const PluginStatus& status)
    {
        return std::abs (status.pan - stored.pan) > 0.0025f || std::abs (status.ratio - stored.ratio) > 0.0025f
               || std::abs (status.sideLowCutHz - stored.sideLowCutHz) > 0.25f || status.monoBass != stored.monoBass
               || std::abs (status.spotlightPercent - stored.spotlightPercent) > 0.025f
               || std::abs (status.gainTrimDb - stored.gainTrimDb) > 0.0025f;
    }

    // A slot without a layout is never modified. Stored instances that are no longer registered
    // are ignored, not counted as changed.
    bool slotDiffersFromStatuses (const WholefieldSlot& slot, const SharedStatusManager::StatusMap& statuses)
    {
        if (! slot.hasLayout)
            return false;

        return std::any_of (slot.instances.begin(), slot.instances.end(), [&] (const WholefieldInstanceState& stored) {
            const auto found = statuses.find (stored.pluginID);
            return found != statuses.end() && differsFromStored (stored, found->second);
        });
    }

    /** One patch per registered instance, each making the same change. */
    template <typename Change>
    std::vector<AstrelTargetPatch> patchesForEveryInstance (const SharedStatusManager::StatusMap& statuses,
                                                            Change&& change)
    {
        // The change lambda fills in the values of each patch, and the map's key becomes the
        // patch's target.
        std::vector<AstrelTargetPatch> patches;

        for (const auto& [id, status] : statuses)
        {
            AstrelTargetPatch patch;
            patch.pluginID = id;
            change (patch);
            patches.push_back (std::move (patch));
        }

        return patches;
    }

    WholefieldInstanceState instanceStateFrom (const PluginStatus& status)
    {
        WholefieldInstanceState state;
        state.pluginID = status.pluginID;
        AstrelInstanceValues::of (status).applyTo (state);
        return state;
    }

    // Stored values are clamped before they are sent, so an older slot outside today's ranges
    // still recalls to valid values.
    AstrelTargetPatch recallPatchFor (const WholefieldInstanceState& stored)
    {
        AstrelTargetPatch patch;
        patch.pluginID = stored.pluginID;
        patch.values = AstrelInstanceValues::of (stored).clamped();
        patch.values.trackName.reset(); // a recall moves instances, it does not rename them
        return patch;
    }
} // namespace

//==============================================================================
void ClickableLabel::mouseDown (const juce::MouseEvent& event)
{
    // The base class handles the press first; the click tracker then records it so the release can
    // be matched.
    juce::Label::mouseDown (event);
    click.pressed (event);
}

void ClickableLabel::mouseUp (const juce::MouseEvent& event)
{
    // onClick fires only when the tracker reports a completed click on this label, and only if a
    // handler is set.
    if (click.released (event, *this) && onClick)
        onClick();
}

//==============================================================================
juce::String AstrelTooltipWindow::getTipFor (juce::Component& component)
{
    // The framework's own tip wins. The fallback is asked only while no mouse button is down, so
    // dragging the compass never brings up its tip.
    auto tip = juce::TooltipWindow::getTipFor (component);

    if (tip.isEmpty() && tipForPlaceOn && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        tip = tipForPlaceOn (component);

    return tip;
}

//==============================================================================
AstrelAudioProcessorEditor::AstrelAudioProcessorEditor (AstrelAudioProcessor& owner)
    : AudioProcessorEditor (owner)
    , astrelProcessor (owner)
    , selectionModel (owner.getPluginID())
{
    // Paired with editorClosed in the destructor.
    sharedStatusManager->editorOpened();
    setAccessible (false);
    // Listening to every child's mouse events lets mouseDown below see presses anywhere in the
    // editor.
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    EmbeddedWindowFocus::install();
    tooltipWindow.tipForPlaceOn = [this] (juce::Component& component) { return tooltipForPlaceOn (component); };
    // Timer callbacks arrive on the message thread, which is running this constructor, so the
    // first tick comes only after construction ends.
    startTimer (refreshIntervalMs);

    // The settings file must exist before restoreMasterViewSize reads it.
    settingsFile = std::make_unique<juce::PropertiesFile> (makeSettingsFileOptions());

    // Only sizes the user or the host set after opening are written.
    const auto savingWasSuspended = std::exchange (boundsSavingSuspended, true);

    addAndMakeVisible (topBar);

    // The pad and the list share the editor's selection model; the inspector works from plugin
    // IDs.
    xyPad = std::make_unique<MasterXYPadComponent> (selectionModel);
    addAndMakeVisible (*xyPad);
    sidebar = std::make_unique<MasterSidebarComponent> (selectionModel);
    addAndMakeVisible (*sidebar);
    inspector = std::make_unique<InspectorComponent> (owner.getPluginID());
    addAndMakeVisible (*inspector);

    // Any selection change repaints the pad and refreshes the list and the inspector together.
    selectionModel.onSelectionChanged = [this] { refreshMasterSelectionUI(); };
    // Wiring has to follow the inspector's creation, as wireInspector does nothing without one.
    wireInspector();
    wireTopBar();

    // Slots saved in the project are offered to the registry, which takes them only if they are
    // newer than its own.
    const auto slotsText = astrelProcessor.getValueTreeState().state.getProperty (slotsJsonProperty).toString().trim();

    if (slotsText.isNotEmpty())
        sharedStatusManager->importWholefieldSlotsIfNewer (
            SharedStatusManager::deserialiseWholefieldSlotsState (slotsText));

    // The slot and undo buttons get their states now rather than at the first tick.
    updateStoreSlotButtonsFromSharedState();
    refreshUndoButtons();

    aboutLabel.setText ("About", juce::dontSendNotification);
    aboutLabel.setFont (JuceCompat::defaultFont (12.0f));
    aboutLabel.setJustificationType (juce::Justification::centredLeft);
    aboutLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (static_cast<juce::uint8> (0xbf)));
    aboutLabel.setInterceptsMouseClicks (true, false);
    aboutLabel.onClick = [this] { openAboutPanel(); };
    aboutLabel.setTooltip ("About Astrel");
    addAndMakeVisible (aboutLabel);

    // setSize calls resized, which saves the bounds. Saving is still suspended here, so the
    // restored size is not written back.
    const auto restored = restoreMasterViewSize();
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize (restored.x, restored.y);

    // The about panel is created after setSize, so the resized during setSize finds no panel to
    // place.
    aboutPanel = std::make_unique<AboutComponent> ("Astrel",
                                                   "2D Stereo Panning",
                                                   "Developed by Orlimund Audio",
                                                   aboutFooterText,
                                                   aboutLinkText);
    aboutPanel->onClose = [this] { closeAboutPanel(); };
    addChildComponent (*aboutPanel);
    // The hidden panel lets clicks through; openAboutPanel turns them on.
    aboutPanel->setInterceptsMouseClicks (false, false);
    aboutPanel->setBounds (getLocalBounds());

    if (aboutPanel->isVisible())
    {
        aboutPanel->toFront (false);
        focusAboutPanel();
    }

    // One more layout now that every child exists, so the about panel is placed too.
    resized();

    // Some hosts size the window once more after opening it; the restored size is applied
    // again once they have done so.
    if (restored.x > 0)
    {
        // A delay of 1 ms runs the reapply after the messages already queued. The SafePointer
        // makes it do nothing if the editor has been deleted first.
        juce::Timer::callAfterDelay (
            1,
            [safeThis = juce::Component::SafePointer<AstrelAudioProcessorEditor> (this), restored] {
                if (auto* editor = safeThis.getComponent())
                {
                    const auto wasSuspended = std::exchange (editor->boundsSavingSuspended, true);
                    editor->setResizable (true, true);
                    editor->setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
                    editor->setSize (restored.x, restored.y);
                    editor->resized();
                    // The earlier suspension state is put back rather than cleared, in case saving
                    // was suspended for another reason.
                    editor->boundsSavingSuspended = wasSuspended;
                }
            });
    }

    // From here on, each resize writes its size.
    boundsSavingSuspended = savingWasSuspended;
}

AstrelAudioProcessorEditor::~AstrelAudioProcessorEditor()
{
    // Undoes the key listener added in parentHierarchyChanged, as the window may outlive the
    // editor.
    if (windowTop != nullptr)
        windowTop->removeKeyListener (&unusedKeys);

    // The timer stops first, so no tick runs into a half-destroyed editor.
    stopTimer();
    sharedStatusManager->editorClosed();
    selectionModel.onSelectionChanged = nullptr;

    // A knob held while the window closes still ends its host gestures and leaves its undo step.
    auto& controller = sharedStatusManager->getCommandController();

    // An empty patch ends each open gesture with the values already sent, and zero marks it
    // closed.
    for (auto* gestureId : { &bassProtectGestureId, &spotlightGestureId, &gainTrimGestureId })
    {
        if (*gestureId != 0)
        {
            controller.endGesture (*gestureId, {});
            *gestureId = 0;
        }
    }

    aboutPanel.reset();
    // Saves the final size. If saving was suspended, the settings file may still have unsaved
    // changes, which the next check writes.
    saveCurrentMasterViewBounds();

    if (settingsFile != nullptr && settingsFile->needsToBeSaved())
        settingsFile->save();

    // Closing the editor turns listen mono off for every instance, outside the undo history.
    const auto listenStereo = [] (AstrelTargetPatch& patch) { patch.listenMono = false; };
    controller.perform ("Stop Listen Mono",
                        patchesForEveryInstance (sharedStatusManager->getStatuses(), listenStereo),
                        AstrelCommandOrigin::editorAction,
                        AstrelUndoPolicy::none,
                        AstrelCommandDelivery::immediate);

    // The children go while every member they call back into is still there (a name field
    // that loses the focus as it goes still commits its text).
    inspector.reset();
    // The list and the pad go in reverse order of creation, after the inspector.
    sidebar.reset();
    xyPad.reset();
}

//==============================================================================
juce::PropertiesFile::Options AstrelAudioProcessorEditor::makeSettingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Astrel";
    options.filenameSuffix = "settings";
    options.folderName = "Orlimund Audio";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes are written to disk 300 ms after they are made, unless save is called sooner.
    options.millisecondsBeforeSaving = 300;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

// Turns a single-view width into a master-view width. Widths under 632 give the minimum; others
// are capped at 2032 and widened by 368, so 800 gives 1168 and 3000 gives 2400.
int AstrelAudioProcessorEditor::convertSingleViewWidth (int singleViewWidth) noexcept
{
    if (singleViewWidth < 632)
        return minimumWidth;

    return std::min (singleViewWidth, 2032) + 368;
}

juce::Point<int> AstrelAudioProcessorEditor::restoreMasterViewSize() const
{
    // The project's size comes before the user's; in each, the master view's pair before the
    // older single view's, whose width gains the room of the list and the inspector. A pair
    // counts when both its values are more than white space.
    const auto sizeFrom = [this] (const auto& valueOf,
                                  const auto& masterWidth,
                                  const auto& masterHeight,
                                  const auto& singleWidth,
                                  const auto& singleHeight) -> std::optional<juce::Point<int>> {
        // A pair counts as present when its text is not blank, so a stored "0" is present and then
        // clamped to the minimum.
        const auto present = [&valueOf] (const auto& key) { return valueOf (key).toString().trim().isNotEmpty(); };

        // The master view's pair is used as stored, with only clamping.
        if (present (masterWidth) && present (masterHeight))
            return juce::Point<int> { clampWidth (readStoredSize (valueOf (masterWidth))),
                                      clampHeight (readStoredSize (valueOf (masterHeight))) };

        if (present (singleWidth) && present (singleHeight))
            return juce::Point<int> { convertSingleViewWidth (readStoredSize (valueOf (singleWidth))),
                                      clampHeight (readStoredSize (valueOf (singleHeight))) };

        return std::nullopt;
    };

    const auto& state = astrelProcessor.getValueTreeState().state;
    // A missing property reads as a void var, whose text is empty, so it counts as absent.
    const auto fromState = [&state] (const juce::Identifier& property) { return state[property]; };

    if (const auto size =
            sizeFrom (fromState, masterWidthProperty, masterHeightProperty, singleWidthProperty, singleHeightProperty))
        return *size;

    if (settingsFile != nullptr)
    {
        // The file gives back text, so its sizes always go through parseStoredSize.
        const auto fromFile = [this] (const char* key) { return juce::var (settingsFile->getValue (key)); };

        if (const auto size = sizeFrom (fromFile, masterWidthKey, masterHeightKey, singleWidthKey, singleHeightKey))
            return *size;
    }

    // With no stored size anywhere, the editor opens at its minimum size.
    return { minimumWidth, minimumHeight };
}

void AstrelAudioProcessorEditor::saveCurrentMasterViewBounds()
{
    // Suspended while the constructor and the deferred reapply set restored sizes.
    if (boundsSavingSuspended)
        return;

    const auto width = clampWidth (getWidth());
    const auto height = clampHeight (getHeight());
    auto& state = astrelProcessor.getValueTreeState().state;

    if (state.isValid())
    {
        // A missing property reads as −1, which never equals a clamped size, so its first write
        // always counts as a change.
        const auto storedWidth = static_cast<int> (state.getProperty (masterWidthProperty, -1));
        const auto storedHeight = static_cast<int> (state.getProperty (masterHeightProperty, -1));
        const auto changed = storedWidth != width || storedHeight != height;

        state.setProperty (masterWidthProperty, width, nullptr);
        state.setProperty (masterHeightProperty, height, nullptr);

        // The host is told about a non-parameter change only when the size differs, so an
        // unchanged resize does not mark the project as changed.
        if (changed)
            astrelProcessor.updateHostDisplay (
                juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }

    if (settingsFile != nullptr)
    {
        settingsFile->setValue (masterWidthKey, width);
        settingsFile->setValue (masterHeightKey, height);
        // The file is saved at once rather than after its delay.
        settingsFile->save();
    }
}

//==============================================================================
void AstrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

// With a 1000 by 600 window the inner area is 984 by 584. The top bar is 38 high and rows start at
// 54 with a height of 538. The list is 180 wide, the pad 608 wide at x 196, and the inspector 180
// wide at x 812. Each min lets parts shrink to zero on small windows without going negative.
void AstrelAudioProcessorEditor::resized()
{
    // The size is saved first, before anything else reacts to the new bounds.
    saveCurrentMasterViewBounds();

    const auto innerWidth = std::max (0, getWidth() - 16);
    const auto innerHeight = std::max (0, getHeight() - 16);

    const auto topBarHeight = std::min (innerHeight, 38);
    topBar.setBounds (8, 8, innerWidth, topBarHeight);
    // The top bar is kept above any child that could overlap it.
    topBar.toFront (false);

    const auto rowGap = std::min (innerHeight - topBarHeight, 8);
    const auto rowY = topBarHeight + rowGap + 8;
    const auto rowHeight = innerHeight - topBarHeight - rowGap;

    const auto listWidth = std::min (innerWidth, 180);
    const auto listGap = std::min (innerWidth - listWidth, 8);
    auto rest = innerWidth - listWidth - listGap;
    const auto inspectorWidth = std::min (rest, 180);
    rest -= inspectorWidth;
    const auto inspectorGap = std::min (rest, 8);
    const auto padWidth = rest - inspectorGap;
    const auto padX = listWidth + listGap + 8;

    if (sidebar != nullptr)
    {
        sidebar->setBounds (8, rowY, listWidth, rowHeight);
        sidebar->setVisible (true);
    }

    if (xyPad != nullptr)
    {
        xyPad->setBounds (padX, rowY, padWidth, rowHeight);
        xyPad->setVisible (true);
    }

    if (inspector != nullptr)
    {
        inspector->setBounds (innerWidth - inspectorWidth + 8, rowY, inspectorWidth, rowHeight);
        inspector->setVisible (true);
    }

    // The About label sits just inside the pad's left edge, 32 pixels above the window's bottom.
    aboutLabel.setBounds (padX + 8, getHeight() - 32, 100, 20);
    aboutLabel.setVisible (true);
    aboutLabel.toFront (false);

    if (aboutPanel != nullptr)
        aboutPanel->setBounds (getLocalBounds());

    // The pad and the inspector are refreshed for the new layout. The about panel is then placed
    // again and kept on top with the keyboard if it is showing.
    refreshMasterSelectionUI();

    if (aboutPanel != nullptr)
    {
        aboutPanel->setBounds (getLocalBounds());

        if (aboutPanel->isVisible())
        {
            aboutPanel->toFront (false);
            focusAboutPanel();
            aboutPanel->repaint();
        }
    }
}

void AstrelAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    auto* pressed = event.originalComponent;
    const auto isIn = [pressed] (juce::Component* part) {
        return part != nullptr && (pressed == part || part->isParentOf (pressed));
    };

    // A press anywhere outside the inspector ends name editing, which commits the typed name.
    if (inspector != nullptr && ! isIn (inspector.get()))
        endNameEditing();

    // The pad and the list take no keys themselves: a press on them gives the keys to the
    // editor, for undo and redo.
    if (isIn (xyPad.get()) || isIn (sidebar.get()))
        grabKeyboardFocus();
}

// Undo is command-Z, and redo is command-shift-Z or command-Y. The framework's command modifier is
// Cmd on macOS and Ctrl elsewhere. Returning false lets any other key travel on.
bool AstrelAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Keys reach the editor when no child took them: a name being typed keeps these for the
    // text field's own undo.
    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    if (key == juce::KeyPress ('z', command, 0))
    {
        undo();
        return true;
    }

    if (key == juce::KeyPress ('z', command | shift, 0) || key == juce::KeyPress ('y', command, 0))
    {
        redo();
        return true;
    }

    return false;
}

void AstrelAudioProcessorEditor::parentHierarchyChanged()
{
    auto* top = getTopLevelComponent();

    // The key listener moves only when the top-level window changed, so it is never added twice to
    // the same window.
    if (top == windowTop.getComponent())
        return;

    if (windowTop != nullptr)
        windowTop->removeKeyListener (&unusedKeys);

    windowTop = top;
    top->addKeyListener (&unusedKeys);
}

// First the editor's own undo and redo are tried, then the controls under the pointer, and only
// then the host.
bool AstrelAudioProcessorEditor::UnusedKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (editor.keyPressed (key))
        return true;

    // A key that reached the window while no control of it has the keyboard (the host keeps
    // it): a control under the pointer that takes keys gets it, as if it had the focus, so a
    // knob's arrow keys work there.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused == nullptr || ! editor.isParentOf (focused))
    {
        auto* control = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

        // The walk goes from the component under the pointer up its parents while they are inside
        // the editor. Since a component is not its own parent, the editor itself is not asked a
        // second time.
        for (; control != nullptr && editor.isParentOf (control); control = control->getParentComponent())
            if (control->getWantsKeyboardFocus() && control->keyPressed (key))
                return true;
    }

    return EmbeddedWindowFocus::passUnusedKeyToHost (editor);
}

void AstrelAudioProcessorEditor::endNameEditing()
{
    if (inspector != nullptr)
        inspector->endNameEditing();
}

//==============================================================================
void AstrelAudioProcessorEditor::timerCallback()
{
    // The pointer is taken before dispatch because a dispatched event can delete the editor.
    const SafePointer<AstrelAudioProcessorEditor> self (this);
    QueuedWindowEvents::dispatch();

    // The input handled just now may have closed this window.
    if (self != nullptr)
        runTick (clock());
}

void AstrelAudioProcessorEditor::runTick (double nowMs)
{
    auto& registry = *sharedStatusManager;
    // Statuses are refreshed from the field before stale ones are purged, both at the same time
    // value.
    registry.refreshFromField (nowMs);
    registry.purgeStaleStatuses (nowMs);

    // With the tables as the last refresh showed them, no recall settling and a still pad,
    // only the inspector's meters may still be falling. The registry tells that without a
    // copy of its tables.
    if (! shownInputs.statuses.empty() && lastRecalledSlot < 0 && (xyPad == nullptr || xyPad->isStill())
        && shownInputs.stillShownBy (registry, nowMs, meteringFreshnessMs))
    {
        // Only undo state and falling meters can change, and the meters reuse the frames shown
        // last.
        refreshUndoButtons();

        if (inspector != nullptr)
            refreshMeters (shownInputs.frames, nowMs);

        return;
    }

    RefreshInputs inputs;
    inputs.statuses = registry.getStatuses();

    // Until the own instance has published (or after it was purged) the view stays as it was.
    if (inputs.statuses.count (astrelProcessor.getPluginID()) == 0)
        return;

    // Metering frames are copied only once the own instance is known to be present.
    inputs.frames = registry.getMeteringFrames();

    // erase returns the next iterator, so stale frames are dropped without skipping any.
    for (auto it = inputs.frames.begin(); it != inputs.frames.end();)
        it = SharedStatusManager::isFresh (it->second, nowMs, meteringFreshnessMs) ? std::next (it)
                                                                                   : inputs.frames.erase (it);

    inputs.slotsVersion = registry.getWholefieldSlotsVersion();
    inputs.fieldNotice = registry.getFieldNotice();

    // The pad, the list and the inspector get the names to show.
    InstanceDisplayNames::apply (inputs.statuses);
    // Inputs become the shown ones only past the checks above, so the fast path always compares
    // with what was actually pushed to the views.
    shownInputs = std::move (inputs);
    refreshUndoButtons();

    const auto& statuses = shownInputs.statuses;
    const auto& frames = shownInputs.frames;

    // Both top-bar toggles follow the registry each tick, whoever changed them.
    topBar.setListenMonoActive (allInListenMono (statuses));
    topBar.setBypassAllActive (registry.areAllBypassed());
    updateStoreSlotButtonsFromSharedState (nowMs, statuses);

    if (xyPad != nullptr)
    {
        xyPad->setStatuses (statuses);
        xyPad->setMeteringFrames (frames);
        // The glow buffer is updated before the repaint check, as its step is part of the pad's
        // scene.
        xyPad->updateChaosGlowBuffer();
        // The pad repaints only if its scene changed.
        xyPad->repaintIfChanged();
    }

    if (sidebar != nullptr)
    {
        sidebar->setStatuses (statuses);
        sidebar->setFieldNotice (shownInputs.fieldNotice);
    }

    // The selection drops IDs that are gone before the inspector reads it below.
    selectionModel.reconcile (statuses);

    if (inspector != nullptr)
    {
        updateInspectorFromSelection (statuses);
        refreshMeters (frames, nowMs);
    }
}

void AstrelAudioProcessorEditor::updateInspectorFromSelection (const SharedStatusManager::StatusMap& statuses)
{
    // Both spread values stay empty without a pad.
    std::optional<float> radial, panOnly;

    if (xyPad != nullptr)
    {
        radial = xyPad->getConstellationSpreadProportion (false);
        panOnly = xyPad->getConstellationSpreadProportion (true);
    }

    inspector->updateFromSelection (selectionModel.getSelectedIDs(), statuses, radial, panOnly);
}

void AstrelAudioProcessorEditor::refreshMeters (const SharedStatusManager::MeteringMap& frames, double nowMs)
{
    const MeteringFrame* frame = nullptr;
    const auto& selected = selectionModel.getSelectedIDs();

    // Meters are shown only for a single selected instance that the inspector is showing;
    // otherwise a null frame is passed.
    if (selected.size() == 1 && inspector->getShownInstanceId().isNotEmpty())
    {
        const auto found = frames.find (*selected.begin());

        if (found != frames.end())
            frame = &found->second;
    }

    inspector->showMetering (frame, nowMs);
}

void AstrelAudioProcessorEditor::updateStoreSlotButtonsFromSharedState()
{
    // Takes the current time and a fresh copy of the statuses for callers outside the tick.
    updateStoreSlotButtonsFromSharedState (clock(), sharedStatusManager->getStatuses());
}

void AstrelAudioProcessorEditor::updateStoreSlotButtonsFromSharedState (double nowMs,
                                                                        const SharedStatusManager::StatusMap& statuses)
{
    const auto slotsState = sharedStatusManager->getWholefieldSlotsState();

    // Once the grace period is over, the recall no longer holds back the modified mark.
    if (lastRecalledSlot >= 0 && nowMs >= recallSettleEndMs)
    {
        lastRecalledSlot = -1;
        recallSettleEndMs = 0.0;
    }

    for (int index = 0; index < WholefieldSlotsState::numSlots; ++index)
    {
        const auto& slot = slotsState.slots[static_cast<size_t> (index)];
        auto& button = topBar.slotButtons[static_cast<size_t> (index)];
        const auto isCurrent = index == slotsState.currentSlotIndex;

        // Only the current slot with a layout can show as modified; every other slot shows whether
        // it is stored.
        if (slot.hasLayout && isCurrent)
        {
            const auto differs = slotDiffersFromStatuses (slot, statuses);
            auto modified = differs;

            if (index == lastRecalledSlot)
            {
                // During the grace period a recalled slot never shows modified while the ramped
                // values are still arriving.
                modified = differs && ! (recallSettleEndMs > nowMs);

                // The instances have arrived: the recall no longer needs its grace period.
                if (! differs)
                {
                    lastRecalledSlot = -1;
                    recallSettleEndMs = 0.0;
                }
            }

            button.setStored (true);
            button.setCurrent (true);
            button.setModified (modified);
        }
        else
        {
            button.setStored (slot.hasLayout);
            button.setCurrent (false);
            button.setModified (false);
        }
    }
}

void AstrelAudioProcessorEditor::refreshMasterSelectionUI()
{
    // A fresh copy of the statuses with display names applied, independent of the tick's copy.
    auto statuses = sharedStatusManager->getStatuses();
    InstanceDisplayNames::apply (statuses);

    if (sidebar != nullptr)
        sidebar->refreshLabelVisuals();

    if (xyPad != nullptr)
        xyPad->repaint();

    if (inspector != nullptr)
    {
        // The shown instance is recorded before the update, so a change of instance can be
        // detected after it.
        const auto shownBefore = inspector->getShownInstanceId();
        updateInspectorFromSelection (statuses);

        // The inspector drops a knob drag whose instance it no longer shows without telling
        // anyone; commit what that drag sent, so the host's gesture closes and it can be undone.
        if (inspector->getShownInstanceId() != shownBefore)
            endKnobGesturesWithTheValuesSent();
    }
}

// Closes each open knob gesture with an empty patch and marks it closed with zero. The undo
// buttons are refreshed only if one was open.
void AstrelAudioProcessorEditor::endKnobGesturesWithTheValuesSent()
{
    auto& controller = sharedStatusManager->getCommandController();
    bool ended = false;

    for (auto* gestureId : { &bassProtectGestureId, &spotlightGestureId, &gainTrimGestureId })
    {
        if (*gestureId != 0)
        {
            controller.endGesture (*gestureId, {});
            *gestureId = 0;
            ended = true;
        }
    }

    if (ended)
        refreshUndoButtons();
}

void AstrelAudioProcessorEditor::refreshUndoButtons()
{
    auto& undo = sharedStatusManager->getUndoController();
    const auto canUndo = undo.canUndo(), canRedo = undo.canRedo();
    topBar.setUndoRedoEnabled (canUndo, canRedo);
    topBar.setUndoRedoSteps (canUndo ? undo.getUndoDescription() : juce::String(),
                             canRedo ? undo.getRedoDescription() : juce::String());
}

//==============================================================================
void AstrelAudioProcessorEditor::wireTopBar()
{
    topBar.onListenMono = [this] { applyListenMonoAll(); };
    topBar.onBypassAll = [this] { applyBypassAll(); };
    // Store arms or disarms; the next slot click then stores instead of recalling.
    topBar.onStore = [this] { topBar.setStoreArmed (! topBar.isStoreArmed()); };
    topBar.onSlotClicked = [this] (int slot) { handleSlotClick (slot); };

    topBar.onUndo = [this] { undo(); };
    topBar.onRedo = [this] { redo(); };
}

void AstrelAudioProcessorEditor::undo()
{
    auto& history = sharedStatusManager->getUndoController();

    if (history.canUndo())
        history.undo();

    refreshUndoButtons();
}

void AstrelAudioProcessorEditor::redo()
{
    auto& history = sharedStatusManager->getUndoController();

    if (history.canRedo())
        history.redo();

    refreshUndoButtons();
}

juce::String AstrelAudioProcessorEditor::tooltipForPlaceOn (juce::Component& component) const
{
    // The pad draws the compass itself.
    if (xyPad == nullptr || &component != xyPad.get()
        || ! xyPad->getCompassBounds().contains (xyPad->getMouseXYRelative().toFloat()))
        return {};

    return "Trim the whole field: drag up or down to scale every depth, sideways to scale every pan; hold Shift "
           "for both. With nothing selected, "
           + KeyNames::command() + "-scroll over the field does the same.";
}

// If every instance is in mono, all of them go back to stereo; otherwise all go to mono, including
// those already there. Listen mono never enters the undo history.
void AstrelAudioProcessorEditor::applyListenMonoAll()
{
    const auto statuses = sharedStatusManager->getStatuses();
    const auto allMono = allInListenMono (statuses);

    const auto toggle = [allMono] (AstrelTargetPatch& patch) { patch.listenMono = ! allMono; };
    sharedStatusManager->getCommandController().perform (allMono ? "Stop Listen Mono" : "Listen Mono All",
                                                         patchesForEveryInstance (statuses, toggle),
                                                         AstrelCommandOrigin::editorAction,
                                                         AstrelUndoPolicy::none,
                                                         AstrelCommandDelivery::immediate);
    topBar.setListenMonoActive (! allMono);
}

void AstrelAudioProcessorEditor::applyBypassAll()
{
    // Bypass All works the same way but is recorded, so it can be undone.
    const auto allBypassed = sharedStatusManager->areAllBypassed();

    const auto toggle = [allBypassed] (AstrelTargetPatch& patch) { patch.values.bypass = ! allBypassed; };
    sharedStatusManager->getCommandController().perform (
        allBypassed ? "Unbypass All" : "Bypass All",
        patchesForEveryInstance (sharedStatusManager->getStatuses(), toggle),
        AstrelCommandOrigin::editorAction,
        AstrelUndoPolicy::record,
        AstrelCommandDelivery::immediate);
    topBar.setBypassAllActive (! allBypassed);
    refreshUndoButtons();
}

void AstrelAudioProcessorEditor::handleSlotClick (int slot)
{
    // Slot indices outside the slot count are ignored.
    if (slot < 0 || slot >= WholefieldSlotsState::numSlots)
        return;

    if (topBar.isStoreArmed())
        storeWholefieldSlot (slot);
    else
        recallWholefieldSlot (slot);
}

void AstrelAudioProcessorEditor::storeWholefieldSlot (int slot)
{
    if (slot < 0 || slot >= WholefieldSlotsState::numSlots)
        return;

    const auto statuses = sharedStatusManager->getStatuses();

    // With no instance registered nothing is stored, but store is still disarmed.
    if (statuses.empty())
    {
        topBar.setStoreArmed (false);
        updateStoreSlotButtonsFromSharedState();
        return;
    }

    // Storing ends any recall's grace period, as the slot now matches the field.
    lastRecalledSlot = -1;
    recallSettleEndMs = 0.0;

    std::vector<WholefieldInstanceState> instances;

    // Instances are stored in the order they joined, taken from the registry's insertion order.
    for (const auto& id : InstanceDisplayNames::joiningOrder (statuses, sharedStatusManager->getInsertionOrder()))
        instances.push_back (instanceStateFrom (statuses.at (id)));

    const auto nowMs = clock();
    sharedStatusManager->writeWholefieldSlot (slot, instances, nowMs);

    topBar.setStoreArmed (false);
    topBar.flashSlot (slot);
    updateStoreSlotButtonsFromSharedState (nowMs, statuses);
    // The processor copies the registry's slots into its state, so the project keeps them.
    astrelProcessor.mirrorSharedWholefieldSlotsToStateIfNeeded();
}

void AstrelAudioProcessorEditor::recallWholefieldSlot (int slot)
{
    if (slot < 0 || slot >= WholefieldSlotsState::numSlots)
        return;

    // The slot is copied, so later changes to the registry do not affect this recall.
    const auto stored = sharedStatusManager->getWholefieldSlotsState().slots[static_cast<size_t> (slot)];

    if (! stored.hasLayout)
        return;

    const auto statuses = sharedStatusManager->getStatuses();

    if (xyPad != nullptr)
    {
        // The pad's scroll, trim and spread gestures are ended first so they do not fight the
        // recall's ramp.
        xyPad->finishScrollGesture();
        xyPad->resetTrimAndSpreadState();
    }

    const auto startMs = clock();
    std::vector<AstrelTargetPatch> patches;

    // Only instances still registered are recalled; if none is, nothing changes, not even the
    // current slot.
    for (const auto& instance : stored.instances)
        if (statuses.count (instance.pluginID) > 0)
            patches.push_back (recallPatchFor (instance));

    if (patches.empty())
        return;

    // The undo step is named for the 1-based slot, so index 0 is "Recall Slot 1", and the values
    // ramp rather than jump.
    sharedStatusManager->getCommandController().perform ("Recall Slot " + juce::String (slot + 1),
                                                         patches,
                                                         AstrelCommandOrigin::slotRecall,
                                                         AstrelUndoPolicy::record,
                                                         AstrelCommandDelivery::ramped);
    lastRecalledSlot = slot;
    // The grace period runs from the time the recall started.
    recallSettleEndMs = startMs + recallSettleMs;
    sharedStatusManager->selectWholefieldSlot (slot);

    topBar.setStoreArmed (false);
    topBar.flashSlot (slot);
    updateStoreSlotButtonsFromSharedState();
    astrelProcessor.mirrorSharedWholefieldSlotsToStateIfNeeded();
    refreshUndoButtons();
}

//==============================================================================
namespace
{
    /** One inspector knob: its gesture's name, the parameter it moves and where it goes in a patch. */
    struct KnobGesture
    {
        // The undo step's name given to beginGesture.
        const char* name;
        // Passed to beginGesture along with the gesture's name.
        std::uint32_t mask;
        // A pointer to one of the optional members of the values, so knobPatch sets exactly that
        // knob's value.
        std::optional<float> AstrelInstanceValues::*field;
    };

    constexpr KnobGesture bassProtectKnob { "Inspector Bass Protect",
                                            AstrelParameterMask::sideLowCutHz,
                                            &AstrelInstanceValues::sideLowCutHz };
    constexpr KnobGesture spotlightKnob { "Inspector Spotlight",
                                          AstrelParameterMask::spotlight,
                                          &AstrelInstanceValues::spotlightPercent };
    constexpr KnobGesture gainTrimKnob { "Inspector Gain Trim",
                                         AstrelParameterMask::gainTrimDb,
                                         &AstrelInstanceValues::gainTrimDb };

    std::vector<AstrelTargetPatch> knobPatch (const KnobGesture& knob, const juce::String& id, float value)
    {
        AstrelTargetPatch patch;
        patch.pluginID = id;
        // Only this knob's value is set; every other optional value in the patch stays empty.
        patch.values.*(knob.field) = value;
        return { patch };
    }
} // namespace

void AstrelAudioProcessorEditor::wireInspector()
{
    if (inspector == nullptr)
        return;

    // The three knob descriptions have static storage and the gesture IDs are editor members, so
    // the handlers can hold them by reference for as long as the inspector exists.
    const auto wireKnob = [this] (const KnobGesture& knob,
                                  std::uint64_t& gestureId,
                                  InspectorComponent::InstanceKnobRow& row) {
        row.onDragStarted = [this, &knob, &gestureId] (const juce::String& id) {
            // A drag with no instance begins no gesture.
            if (id.isNotEmpty())
                gestureId = sharedStatusManager->getCommandController().beginGesture (knob.name,
                                                                                      { id },
                                                                                      AstrelCommandOrigin::inspector,
                                                                                      knob.mask);
        };

        row.onChanged = [this, &knob, &gestureId] (const juce::String& id, float value) {
            if (id.isNotEmpty())
                sharedStatusManager->getCommandController().updateGesture (gestureId, knobPatch (knob, id, value));
        };

        row.onDragEnded = [this, &knob, &gestureId] (const juce::String& id, float value) {
            auto& controller = sharedStatusManager->getCommandController();

            // A drag that ends with no instance is cancelled rather than committed.
            if (id.isEmpty())
                controller.cancelGesture (gestureId);
            else
                controller.endGesture (gestureId, knobPatch (knob, id, value));

            // Zero marks the gesture closed, which the destructor and
            // endKnobGesturesWithTheValuesSent check.
            gestureId = 0;
            refreshUndoButtons();
        };
    };

    wireKnob (bassProtectKnob, bassProtectGestureId, inspector->bassProtect);
    wireKnob (spotlightKnob, spotlightGestureId, inspector->spotlight);
    wireKnob (gainTrimKnob, gainTrimGestureId, inspector->gainTrim);

    inspector->onTrackNameChanged = [this] (const juce::String& id, const juce::String& text) {
        renameInstance (id, text);
    };
    inspector->onMonoBassChanged = [this] (const juce::String& id, bool on) { setMonoBass (id, on); };
    inspector->onShowCurrentInstance = [this] { showCurrentInstance(); };

    // The spread knob's drag is handed to the pad, which moves the selected dots.
    inspector->onSpreadDragStarted = [this] (bool panOnly) {
        if (xyPad != nullptr)
            xyPad->beginKnobDrivenSpread (panOnly);
    };

    inspector->onSpreadChanged = [this] (float proportion) {
        if (xyPad != nullptr)
            xyPad->setKnobDrivenSpreadValue (proportion);
    };

    inspector->onSpreadDragEnded = [this] (float proportion) {
        if (xyPad != nullptr)
            xyPad->endKnobDrivenSpread (proportion);

        // The spread's end may leave an undo step and moved dots, so both are refreshed.
        refreshUndoButtons();
        refreshMasterSelectionUI();
    };

    inspector->onSpreadHoverChanged = [this] (bool hovering, bool panOnly) {
        if (xyPad != nullptr)
        {
            using Mode = MasterXYPadComponent::SelectionSpreadMode;
            // Hovering previews the spread in the knob's mode, and leaving clears the preview.
            xyPad->setSpreadPreviewMode (hovering ? (panOnly ? Mode::panOnly : Mode::radial) : Mode::none);
        }
    };
}

void AstrelAudioProcessorEditor::renameInstance (const juce::String& id, const juce::String& text)
{
    if (id.isEmpty())
        return;

    AstrelTargetPatch patch;
    patch.pluginID = id;
    // The typed name is sanitised before it goes out, and a rename can be undone.
    patch.values.trackName = AstrelParameters::sanitiseTrackName (text);
    sharedStatusManager->getCommandController().perform ("Rename",
                                                         { patch },
                                                         AstrelCommandOrigin::inspector,
                                                         AstrelUndoPolicy::record,
                                                         AstrelCommandDelivery::immediate);
    refreshUndoButtons();
}

void AstrelAudioProcessorEditor::setMonoBass (const juce::String& id, bool on)
{
    if (id.isEmpty())
        return;

    AstrelTargetPatch patch;
    patch.pluginID = id;
    // Mono bass is set on its own, recorded as an undo step.
    patch.values.monoBass = on;
    sharedStatusManager->getCommandController().perform ("Inspector Mono Bass",
                                                         { patch },
                                                         AstrelCommandOrigin::inspector,
                                                         AstrelUndoPolicy::record,
                                                         AstrelCommandDelivery::immediate);
    refreshUndoButtons();
}

void AstrelAudioProcessorEditor::showCurrentInstance()
{
    // Shows the own instance if it is hidden, outside the undo history. It then selects only it,
    // scrolls the list to it and ends any name editing.
    const auto own = selectionModel.getOwnID();
    const auto statuses = sharedStatusManager->getStatuses();
    const auto found = statuses.find (own);

    if (found == statuses.end())
        return;

    if (! found->second.visible)
    {
        AstrelTargetPatch patch;
        patch.pluginID = own;
        patch.visible = true;
        sharedStatusManager->getCommandController().perform ("Show Current Instance",
                                                             { patch },
                                                             AstrelCommandOrigin::inspector,
                                                             AstrelUndoPolicy::none,
                                                             AstrelCommandDelivery::immediate);

        // The registry shows the instance at once, so the selection may take it before the
        // next refresh confirms it.
        if (own.isNotEmpty())
            selectionModel.reconcile (sharedStatusManager->getStatuses());
    }

    selectionModel.selectOnly (own);

    if (sidebar != nullptr)
        sidebar->scrollToInstance (own);

    // Name editing ends on a later message, after the current event, and not at all if the
    // inspector is gone by then.
    juce::MessageManager::callAsync (
        [safeInspector = juce::Component::SafePointer<InspectorComponent> (inspector.get())] {
            if (auto* shown = safeInspector.getComponent())
                shown->endNameEditing();
        });
}

//==============================================================================
void AstrelAudioProcessorEditor::openAboutPanel()
{
    if (aboutPanel == nullptr)
        return;

    // The panel is refreshed with the field's current problem each time it opens.
    aboutPanel->refresh (sharedStatusManager->getFieldNotice().problem);
    aboutPanel->setBounds (getLocalBounds());
    aboutPanel->setVisible (true);
    // While shown, the panel and its children take clicks, so nothing behind it can be pressed.
    aboutPanel->setInterceptsMouseClicks (true, true);
    aboutPanel->toFront (false);
    focusAboutPanel();
}

void AstrelAudioProcessorEditor::focusAboutPanel()
{
    // Escape closes the panel, so it takes the keys; a window not on the screen yet can't.
    if (aboutPanel != nullptr && aboutPanel->isShowing())
    {
        EmbeddedWindowFocus::takeForTyping (*aboutPanel);
        aboutPanel->grabKeyboardFocus();
    }
}

void AstrelAudioProcessorEditor::closeAboutPanel()
{
    if (aboutPanel == nullptr)
        return;

    // The keyboard is handed back before the panel hides.
    EmbeddedWindowFocus::giveBack (*aboutPanel);
    aboutPanel->setVisible (false);
    aboutPanel->setInterceptsMouseClicks (false, false);
}
