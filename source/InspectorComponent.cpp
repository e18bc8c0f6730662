/*
 * Shows an inspector panel with two pages. One page is for a single selected instance: its name,
 * pan and depth readouts, output and correlation meters, and knobs for gain trim, bass protect and
 * spotlight. The other page is for zero or several instances: a title, a shared constellation
 * spread knob and a button to select this window's own track. updateFromSelection picks the page
 * from the selection size and fills it from the status map. Edits go out through std::function
 * callbacks that name the instance they target. A drag remembers its instance when it starts, so a
 * selection change in the middle of a gesture cannot redirect it. The updatingControls flag keeps
 * values set by code from being reported back as user edits.
 */
#include "InspectorComponent.h"

#include "AstrelParameters.h"
#include "EmbeddedWindowFocus.h"
#include "JuceCompat.h"
#include "KeyNames.h"
#include "ParameterText.h"

#include <algorithm>
#include <cmath>

namespace
{
    const juce::Colour inspectorAccent (InspectorComponent::accentColour);
    // juce::Colour takes ARGB here, so the top byte is the alpha and both texts are slightly
    // translucent.
    const juce::Colour valueText (0xebe8ebefu);
    const juce::Colour titleText (0xf0e8ebefu);

    using AstrelColours::withAlphaFraction;

    /** Nearest integer, halves away from zero; anything not finite counts as 0. */
    int rounded (double value) noexcept
    {
        // The finite check comes before the cast because casting NaN or infinity to int is
        // undefined behaviour.
        return std::isfinite (value) ? static_cast<int> (std::round (value)) : 0;
    }

    // Lets clamp and formatting always work on a real number: NaN or infinity reads as 0.
    float finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? value : 0.0f;
    }

    // Labels pass clicks through to whatever lies beneath them, so presses on readouts still reach
    // the panel's mouseDown.
    void prepareLabel (juce::Label& label, float fontHeight, juce::Colour colour)
    {
        label.setJustificationType (juce::Justification::centred);
        label.setFont (JuceCompat::defaultFont (fontHeight));
        label.setColour (juce::Label::textColourId, colour);
        label.setInterceptsMouseClicks (false, false);
    }

    // Uses dontSendNotification so refreshing a readout on every status update fires no Label
    // listener.
    void setLabelText (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
    }

    // The per-knob settings that prepareKnob applies. optionClickResets decides whether Alt-click
    // resets the knob in addition to double-click.
    struct KnobSetup
    {
        const char* name;
        const char* description;
        juce::String tooltip;
        double minimum, maximum;
        bool optionClickResets;
    };

    // Takes the name and range from the parameter's definition and always allows the Alt-click
    // reset. Only the spread knob, which has no parameter, builds its setup by hand.
    KnobSetup knobFor (AstrelParameters::Index parameter, const char* description, const char* tooltip)
    {
        const auto& definition = AstrelParameters::definition (parameter);
        return { definition.name, description, tooltip, definition.minimum, definition.maximum, true };
    }

    // Applies name, accessibility title, description, tooltip and range. The interval is 0.1 for
    // every knob, so a 0–100 range moves in tenths. When optionClickResets is false, the reset
    // keeps double-click but takes an empty modifier set, which leaves Alt-drag free for the
    // spread knob's pan-only mode.
    void prepareKnob (AstrelKnob& knob, const KnobSetup& setup)
    {
        knob.setName (setup.name);
        knob.setTitle (setup.name);
        knob.setDescription (setup.description);
        knob.setTooltip (setup.tooltip);
        knob.setRange (setup.minimum, setup.maximum, 0.1);

        // Every knob resets on a double click, and by default on an Alt click as well.
        if (! setup.optionClickResets)
            knob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys());
    }

} // namespace

//==============================================================================
InspectorNameEditor::InspectorNameEditor()
{
    // The field takes the focus itself in mouseDown; the framework's own grab on a click would
    // hand it to another control while the field does not want it yet.
    setMouseClickGrabsKeyboardFocus (false);
    // Until a click goes through mouseDown, the field refuses focus, so keyboard traversal and
    // stray focus moves skip it.
    setWantsKeyboardFocus (false);
}

void InspectorNameEditor::mouseDown (const juce::MouseEvent& event)
{
    // A disabled field (no status for the shown instance) ignores the press entirely.
    if (! isEnabled())
        return;

    // Remembered before the grab, so only the first click into an unfocused field selects all.
    // Later clicks just place the caret.
    const bool hadFocus = hasKeyboardFocus (true);
    // The field must want focus before the base press handling and grabKeyboardFocus run;
    // otherwise the grab would be refused.
    setWantsKeyboardFocus (true);
    juce::TextEditor::mouseDown (event);
    EmbeddedWindowFocus::takeForTyping (*this);
    grabKeyboardFocus();

    // Selecting the whole name on entry means typing replaces it rather than appending.
    if (! hadFocus)
        selectAll();
}

// The order matters. The base handling runs first, then onFocusLeft (which the inspector uses to
// commit the edit), and only then does the field stop wanting focus and hand it back.
void InspectorNameEditor::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    if (onFocusLeft)
        onFocusLeft();

    // Returns to the constructor's state, so the next edit again has to start with a click.
    setWantsKeyboardFocus (false);
    EmbeddedWindowFocus::giveBack (*this);
}

//==============================================================================
InspectorToggleButton::InspectorToggleButton (const juce::String& buttonText)
    : juce::Button (buttonText)
{
    // A click does not flip the state by itself. The owner sets it explicitly, as monoBassClicked
    // does.
    setClickingTogglesState (false);
}

// Fill and outline are alpha fractions of the accent colour when on, or of white when off. Hover
// adds 0.045 fill and 0.08 outline, and press adds 0.05 fill. For example, on, hovered and pressed
// gives a fill of 0.15 + 0.045 + 0.05 = 0.245.
void InspectorToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto base = on ? inspectorAccent : juce::Colours::white;

    auto fill = on ? 0.15f : 0.025f;
    auto outline = on ? 0.32f : 0.09f;

    if (highlighted)
    {
        fill += 0.045f;
        outline += 0.08f;
    }

    if (down)
        fill += 0.05f;

    // Halving a pixel on each side keeps the 0.75 px outline inside the bounds.
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (withAlphaFraction (base, fill));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (withAlphaFraction (base, outline));
    g.drawRoundedRectangle (bounds, 4.0f, 0.75f);

    // Capped at 1 because on and hovered would sum to 0.96 + 0.18 = 1.14.
    const auto textAlpha = std::min (1.0f, (on ? 0.96f : 0.56f) + (highlighted ? 0.18f : 0.0f));
    g.setColour (withAlphaFraction (juce::Colour (on ? 0xffe8ebefu : 0xffccd2dau), textAlpha));
    g.setFont (JuceCompat::defaultFont (9.0f, true));
    // The text is inset 5 px left and right and 1 px top and bottom, fitted to one line. The max
    // calls stop a tiny button from producing a negative width or height.
    g.drawFittedText (getButtonText(),
                      { 5, 1, std::max (getWidth() - 10, 0), std::max (getHeight() - 2, 0) },
                      juce::Justification::centred,
                      1);
}

//==============================================================================
InspectorComponent::InspectorComponent (juce::String ownId)
    : ownInstanceId (std::move (ownId))
{
    // A click on the panel's background must not hand the keyboard focus to the first knob.
    setMouseClickGrabsKeyboardFocus (false);

    // Controls are configured before their callbacks are connected and before they become
    // children.
    prepareNameEditor();
    prepareLabels();
    prepareKnobs();
    prepareSelectThisTrackButton();
    connectControls();
    addChildren();

    // Starts on the empty multi-selection page ("NO INSTANCE SELECTED"), which is also where the
    // select-this-track button is shown.
    showMultiSelection (0, std::nullopt, std::nullopt);
}

void InspectorComponent::prepareNameEditor()
{
    nameEditor.setMultiLine (false);
    // Caps typed input at the parameter module's maximum track name length.
    nameEditor.setInputRestrictions (AstrelParameters::maximumTrackNameLength);
    nameEditor.setFont (JuceCompat::defaultFont (16.0f));
    nameEditor.setJustification (juce::Justification::centred);
    nameEditor.setBorder (juce::BorderSize<int> (1, 5, 1, 5));
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xf0));
    nameEditor.setColour (juce::TextEditor::highlightColourId, inspectorAccent.withAlpha ((juce::uint8) 0x94));
    nameEditor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, inspectorAccent);
    nameEditor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xf0));
    nameEditor.onReturnKey = [this] { nameReturnPressed(); };
    nameEditor.onEscapeKey = [this] { nameEscapePressed(); };
    // Losing focus commits the typed name. The exception is Escape, where nameEscapePressed holds
    // cancellingNameEdit true during the focus change so nothing is committed.
    nameEditor.onFocusLeft = [this] {
        if (! cancellingNameEdit)
            commitNameEdit();
    };
}

void InspectorComponent::prepareLabels()
{
    hiddenBadge.setText ("HIDDEN", juce::dontSendNotification);
    prepareLabel (hiddenBadge, 10.0f, valueText);
    hiddenBadge.setColour (juce::Label::backgroundColourId, inspectorAccent.withAlpha ((juce::uint8) 0x1f));
    hiddenBadge.setColour (juce::Label::outlineColourId, inspectorAccent.withAlpha ((juce::uint8) 0x57));

    // Pairs each row's caption label with its text so one loop can style and fill them all.
    const std::pair<juce::Label*, const char*> captions[] = {
        { &panReadout.caption, "PAN" },      { &depthReadout.caption, "DEPTH" },
        { &gainTrim.caption, "GAIN TRIM" },  { &bassProtect.caption, "BASS PROTECT" },
        { &spotlight.caption, "SPOTLIGHT" }, { &spread.caption, "CONSTELLATION SPREAD" }
    };

    for (const auto& [label, text] : captions)
    {
        configureCaption (*label);
        label->setText (text, juce::dontSendNotification);
    }

    for (auto* label : { &panReadout.value,
                         &depthReadout.value,
                         &gainTrim.value,
                         &bassProtect.value,
                         &spotlight.value,
                         &spread.value })
        configureValue (*label);

    // The gain trim readout is smaller than the 14.5 used for other values, since it sits under
    // its knob in the narrow column.
    gainTrim.value.setFont (JuceCompat::defaultFont (11.5f));
    // Bass protect and spotlight values sit to the right of their knobs in the layout, so they are
    // left-aligned against them.
    bassProtect.value.setJustificationType (juce::Justification::centredLeft);
    spotlight.value.setJustificationType (juce::Justification::centredLeft);

    outputMeter.setName ("Stereo Output Meter");
    correlationMeter.setName ("Correlation Meter");

    selectionTitle.setJustificationType (juce::Justification::centred);
    selectionTitle.setFont (JuceCompat::defaultFont (16.0f));
    selectionTitle.setColour (juce::Label::textColourId, titleText);
    selectionTitle.setInterceptsMouseClicks (false, false);

    // Builds the hint with the platform's name for the Option/Alt key, the modifier that selects
    // pan-only spread.
    spread.hint.setText ("Hold " + KeyNames::option() + " for Pan Only", juce::dontSendNotification);
    prepareLabel (spread.hint, 10.0f, juce::Colours::white.withAlpha ((juce::uint8) 0x7a));
}

void InspectorComponent::prepareKnobs()
{
    prepareKnob (gainTrim.knob,
                 knobFor (AstrelParameters::Index::gainTrimDb,
                          "Output gain trim in decibels",
                          "Output gain trim. Shift-drag for fine adjustment; double-click to reset."));
    // The gain trim arc grows from the 0 dB point, so boosts and cuts draw in opposite directions.
    gainTrim.knob.setArcMode (AstrelKnob::ArcMode::fromCentre, 0.0);
    gainTrim.knob.setInvertedBodyShading (true);
    // Each row keeps the formatter that both showKnobValue and knobValueChanged use for its
    // readout.
    gainTrim.valueText = formatGainTrim;

    prepareKnob (bassProtect.knob,
                 knobFor (AstrelParameters::Index::sideLowCutHz,
                          "Bass Protect cutoff frequency",
                          "Bass Protect cutoff. Shift-drag for fine adjustment; double-click to reset."));
    // Skews the bass protect knob so 120 Hz sits at the middle of its travel.
    bassProtect.knob.setSkewFactorFromMidPoint (120.0);
    bassProtect.valueText = formatBassProtect;

    prepareKnob (spotlight.knob,
                 knobFor (AstrelParameters::Index::spotlight,
                          "High-frequency directional focus",
                          "Adds high-frequency focus towards the pan direction. Shift-drag for fine adjustment; "
                          "double-click to reset."));
    spotlight.valueText = formatSpotlight;

    // The spread knob works in percent, 0 to 100, of a proportion that is 0 to 1 elsewhere. Its
    // setup disables the Alt-click reset.
    prepareKnob (spread.knob,
                 { "Constellation Spread",
                   "Relative spread of the selected instances",
                   "Drag: Constellation Spread. " + KeyNames::option() + "-drag: Pan only. Shift: fine adjustment.",
                   0.0,
                   100.0,
                   false });
}

void InspectorComponent::prepareSelectThisTrackButton()
{
    selectThisTrackButton.setButtonText ("SELECT THIS TRACK");
    selectThisTrackButton.setColour (juce::TextButton::buttonColourId, inspectorAccent.withAlpha ((juce::uint8) 0x29));
    selectThisTrackButton.setColour (juce::TextButton::buttonOnColourId,
                                     inspectorAccent.withAlpha ((juce::uint8) 0x3d));
    selectThisTrackButton.setColour (juce::TextButton::textColourOffId, titleText);
    selectThisTrackButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfae8ebefu));
    selectThisTrackButton.setWantsKeyboardFocus (false);
    selectThisTrackButton.setTooltip ("Select the track this window belongs to");
}

void InspectorComponent::connectControls()
{
    // Each row from instanceKnobRows gets the drag and value callbacks that target the shown
    // instance. The spread knob is wired separately below because it acts on the whole selection.
    for (auto* row : instanceKnobRows())
        connectKnob (*row);

    monoBassButton.onClick = [this] { monoBassClicked(); };
    monoBassButton.setTooltip ("Fold the bass below the Bass Protect cutoff to mono");
    nameEditor.setTooltip ("Click to rename this track");

    // The spread knob reports presses with their modifiers, drag phases, value changes, hover and
    // modifier changes, so the caption can follow pan-only mode live.
    spread.knob.onMouseDownWithModifiers = [this] (const juce::ModifierKeys& mods) { spreadPressed (mods); };
    spread.knob.onDragStart = [this] { spreadDragStarted(); };
    spread.knob.onValueChange = [this] { spreadValueChanged(); };
    spread.knob.onDragEnd = [this] { spreadDragEnded(); };
    spread.knob.onHoverChanged = [this] (bool hovering, const juce::ModifierKeys& mods) {
        spreadHoverChanged (hovering, mods);
    };
    spread.knob.onModifierKeysChanged = [this] (const juce::ModifierKeys& mods) { spreadModifiersChanged (mods); };

    selectThisTrackButton.onClick = [this] {
        if (onShowCurrentInstance)
            onShowCurrentInstance();
    };
}

void InspectorComponent::addChildren()
{
    for (auto* child : std::initializer_list<juce::Component*> {
             &nameEditor,         &hiddenBadge,         &panReadout.caption, &panReadout.value,  &depthReadout.caption,
             &depthReadout.value, &outputMeter,         &correlationMeter,   &gainTrim.caption,  &gainTrim.knob,
             &gainTrim.value,     &bassProtect.caption, &bassProtect.knob,   &bassProtect.value, &monoBassButton,
             &spotlight.caption,  &spotlight.knob,      &spotlight.value,    &selectionTitle,    &spread.caption,
             &spread.knob,        &spread.value,        &spread.hint })
        addAndMakeVisible (child);

    // Added hidden; showMultiSelection decides when it is visible.
    addChildComponent (selectThisTrackButton);
    // Listening to nested children lets mouseDown see presses anywhere in the panel, including on
    // knobs and buttons.
    addMouseListener (this, true);
}

InspectorComponent::~InspectorComponent()
{
    // Children that go away mid-gesture (a knob still dragged, a focused name field) report it
    // on their way out; nothing of that may reach the owner while it is being torn down.
    for (auto* knob : { &gainTrim.knob, &bassProtect.knob, &spotlight.knob, &spread.knob })
    {
        knob->onDragStart = nullptr;
        knob->onValueChange = nullptr;
        knob->onDragEnd = nullptr;
        knob->onMouseDownWithModifiers = nullptr;
        knob->onHoverChanged = nullptr;
        knob->onModifierKeysChanged = nullptr;
    }

    nameEditor.onFocusLeft = nullptr;
    nameEditor.onReturnKey = nullptr;
    nameEditor.onEscapeKey = nullptr;
    // Balances the listener added in addChildren.
    removeMouseListener (this);
}

//==============================================================================
void InspectorComponent::configureCaption (juce::Label& label)
{
    // Captions are small and dimmer (alpha 0x8f) than values.
    prepareLabel (label, 10.0f, juce::Colour (0x8fccd2dau));
}

void InspectorComponent::configureValue (juce::Label& label)
{
    prepareLabel (label, 14.5f, valueText);
}

// Non-finite values and anything below 0.5 Hz read as "OFF", so 0.4 gives "OFF" and 119.6 gives
// "120 Hz". The U+00A0 non-breaking space keeps number and unit on one line.
juce::String InspectorComponent::formatBassProtect (float hz)
{
    if (! std::isfinite (hz) || hz < 0.5f)
        return "OFF";

    return juce::String (rounded (hz)) + juce::String::charToString (static_cast<juce::juce_wchar> (0x00a0)) + "Hz";
}

juce::String InspectorComponent::formatGainTrim (float decibels)
{
    auto shown = AstrelParameters::clamp (AstrelParameters::Index::gainTrimDb, finiteOrZero (decibels));

    if (std::abs (shown) < 0.05f)
        shown = 0.0f;

    return (shown > 0.0f ? "+" : "") + juce::String (shown, 1) + " dB";
}

juce::String InspectorComponent::formatPan (float pan)
{
    return ParameterText::panReadout (pan);
}

juce::String InspectorComponent::formatDepth (float ratio)
{
    return ParameterText::depthReadout (ratio);
}

// With no frame, the output meter drops to zero peaks and the correlation is marked invalid. The
// time is still passed so the meter can carry on its own timing.
void InspectorComponent::showMetering (const MeteringFrame* frame, double nowMs)
{
    if (frame != nullptr)
    {
        outputMeter.setPeaks (frame->peakLeft, frame->peakRight);
        correlationMeter.showCorrelation (frame->correlation, frame->correlationValid, nowMs);
    }
    else
    {
        outputMeter.setPeaks (0.0f, 0.0f);
        correlationMeter.showCorrelation (0.0f, false, nowMs);
    }
}

// Giving focus away runs the editor's focusLost, and through onFocusLeft commits the text. It
// therefore has to run while shownInstanceId still names the instance being edited.
void InspectorComponent::endNameEditing()
{
    if (nameEditor.hasKeyboardFocus (true))
        nameEditor.giveAwayKeyboardFocus();

    // Done even when the field had no focus, so it cannot take focus again without a fresh click.
    nameEditor.setWantsKeyboardFocus (false);
}

// Clamped to the spotlight parameter's range and rounded: 42.6 gives "43%".
juce::String InspectorComponent::formatSpotlight (float percent)
{
    return juce::String (rounded (AstrelParameters::clamp (AstrelParameters::Index::spotlight, finiteOrZero (percent))))
           + "%";
}

// Does no clamping; callers pass knob values already in 0–100.
void InspectorComponent::showSpreadPercent (float percent)
{
    setLabelText (spread.value, juce::String (rounded (percent)) + "%");
}

//==============================================================================
void InspectorComponent::updateFromSelection (const SelectionModel::IDSet& selectedIds,
                                              const SharedStatusManager::StatusMap& statuses,
                                              std::optional<float> radialSpread,
                                              std::optional<float> panOnlySpread)
{
    // Records whether this window's own instance has a status and whether it is visible. An
    // unknown status counts as visible, so the button text does not ask to show it.
    const auto own = statuses.find (ownInstanceId);
    ownStatusKnown = own != statuses.end();
    ownInstanceVisible = ! ownStatusKnown || own->second.visible;

    // Zero selected and several selected both go to the multi-selection page; only exactly one
    // shows the instance page.
    if (selectedIds.size() != 1)
    {
        showMultiSelection (static_cast<int> (selectedIds.size()), radialSpread, panOnlySpread);
        return;
    }

    const auto id = *selectedIds.begin();
    const auto entry = statuses.find (id);
    // The selected instance may have no status yet. That case is handled with placeholders and
    // disabled controls.
    const auto* status = entry != statuses.end() ? &entry->second : nullptr;

    // On a switch, the old instance's name edit is committed first, then the id changes. Drags in
    // progress are dropped so their later end reports nothing, and the meters are reset so the
    // previous instance's levels do not carry over.
    if (id != shownInstanceId)
    {
        // The edit of the previous instance's name is committed to that instance.
        endNameEditing();
        shownInstanceId = id;
        dropKnobDrags();
        resetMeters();
    }

    setSinglePageVisible (true);
    // The badge appears only when the status is known and says the instance is hidden.
    hiddenBadge.setVisible (status != nullptr && ! status->visible);

    // The instance page never uses the spread knob, so its proportions are cleared until a
    // multi-selection sets them again.
    spread.enabled = false;
    spread.radialProportion.reset();
    spread.panOnlyProportion.reset();

    clearSpreadHover();

    // Without a status there is nothing to edit, so the name field and all instance controls are
    // disabled.
    for (auto* control : std::initializer_list<juce::Component*> { &nameEditor,
                                                                   &bassProtect.knob,
                                                                   &monoBassButton,
                                                                   &spotlight.knob,
                                                                   &gainTrim.knob })
        control->setEnabled (status != nullptr);

    if (status != nullptr)
        showStatus (*status);
    else
        showMissingStatus();
}

void InspectorComponent::showStatus (const PluginStatus& status)
{
    // For this scope any knob value change is treated as coming from code, and knobValueChanged
    // does not report it as an edit.
    const juce::ScopedValueSetter<bool> updating (updatingControls, true);

    const auto name = status.trackName.trim();
    // A blank or whitespace-only name is shown as "Track". The same value is what Escape restores
    // and what commitNameEdit compares against.
    nameBeforeEdit = name.isEmpty() ? juce::String ("Track") : name;

    // Text the user is typing is never overwritten by an incoming status.
    if (! nameEditor.hasKeyboardFocus (true) && nameEditor.getText() != nameBeforeEdit)
        nameEditor.setText (nameBeforeEdit, false);

    setLabelText (panReadout.value, formatPan (status.pan));
    setLabelText (depthReadout.value, formatDepth (status.ratio));

    showKnobValue (bassProtect, status.sideLowCutHz);
    monoBassButton.setToggleState (status.monoBass, juce::dontSendNotification);
    // The mono bass button is dimmed when bass protect is off, using the same 0.5 Hz threshold
    // that formatBassProtect uses for "OFF".
    monoBassButton.setAlpha (status.sideLowCutHz < 0.5f ? 0.55f : 1.0f);
    showKnobValue (spotlight, status.spotlightPercent);
    showKnobValue (gainTrim, status.gainTrimDb);

    repaintIfBackgroundChanged();
}

void InspectorComponent::showMissingStatus()
{
    // The knobs keep their last positions; only the text readouts switch to "--".
    if (! nameEditor.hasKeyboardFocus (true))
        nameEditor.setText ("Current Instance", false);

    for (auto* label :
         { &panReadout.value, &depthReadout.value, &bassProtect.value, &spotlight.value, &gainTrim.value })
        setLabelText (*label, "--");

    repaintIfBackgroundChanged();
}

void InspectorComponent::showMultiSelection (int count,
                                             std::optional<float> radialSpread,
                                             std::optional<float> panOnlySpread)
{
    // A non-empty id means the instance page was showing. Only then is there a name edit to commit
    // and meters to reset.
    const bool wasShowing = shownInstanceId.isNotEmpty();

    // A name being typed belongs to the instance that was shown, so it is committed first.
    if (wasShowing)
        endNameEditing();

    // With the id cleared, later drag ends, mono bass clicks and name commits find no instance and
    // send nothing.
    shownInstanceId.clear();
    dropKnobDrags();

    if (wasShowing)
        resetMeters();

    setSinglePageVisible (false);

    // Spreading needs at least two instances, so the knob is hidden with nothing selected.
    spread.enabled = count > 1;
    spread.radialProportion = radialSpread;
    spread.panOnlyProportion = panOnlySpread;

    // Zero gives "NO INSTANCE SELECTED"; three gives "3 INSTANCES".
    setLabelText (selectionTitle,
                  count < 1 ? juce::String ("NO INSTANCE SELECTED") : juce::String (count) + " INSTANCES");
    selectionTitle.setVisible (true);

    for (auto* child :
         std::initializer_list<juce::Component*> { &spread.caption, &spread.knob, &spread.value, &spread.hint })
        child->setVisible (spread.enabled);

    refreshConstellationSpreadControl();

    // A hidden spread control ends any spread drag state here without calling onSpreadDragEnded,
    // and it clears hover so the owner's hover preview is switched off.
    if (! spread.enabled)
    {
        spread.dragging = false;

        clearSpreadHover();
    }

    // When this window's own instance is hidden, the button's text says it will show the track as
    // well as select it.
    selectThisTrackButton.setButtonText (ownInstanceVisible ? "SELECT THIS TRACK" : "SHOW & SELECT THIS TRACK");

    selectThisTrackButton.setEnabled (ownStatusKnown);
    // The button appears only on the empty page, and is enabled only when this window's own status
    // is known.
    selectThisTrackButton.setVisible (count == 0);
    repaintIfBackgroundChanged();
}

void InspectorComponent::refreshConstellationSpreadControl()
{
    // The caption follows the mode fixed at the press while dragging, and the Alt state of the
    // hover otherwise.
    const bool panOnly = spread.dragging ? spread.dragPanOnly : spread.hoverPanOnly;
    setLabelText (spread.caption, panOnly ? "PAN SPREAD" : "CONSTELLATION SPREAD");

    // During a drag, the knob and readout keep the value the user is dragging to.
    if (spread.dragging)
        return;

    const auto proportion = spread.proportionFor (panOnly);
    // The knob is usable only on a multi-selection page that has a proportion for the current
    // mode.
    const bool enabled = spread.enabled && proportion.has_value();
    spread.knob.setEnabled (enabled);

    const juce::ScopedValueSetter<bool> updating (updatingControls, true);
    // Proportions are fractions, shown as clamped percentages: 0.372 gives 37.2, and 1.4 gives
    // 100. A disabled knob rests at 0 with "--".
    const auto percent = enabled ? juce::jlimit (0.0f, 100.0f, finiteOrZero (*proportion) * 100.0f) : 0.0f;
    spread.knob.setValue (percent, juce::dontSendNotification);

    if (enabled)
        showSpreadPercent (percent);
    else
        setLabelText (spread.value, "--");
}

//==============================================================================
void InspectorComponent::connectKnob (InstanceKnobRow& row)
{
    // The lambdas capture the row by reference, so rows must live as long as their knobs'
    // callbacks. The destructor clears those callbacks.
    row.knob.onDragStart = [this, &row] { knobDragStarted (row); };
    row.knob.onValueChange = [this, &row] { knobValueChanged (row); };
    row.knob.onDragEnd = [this, &row] { knobDragEnded (row); };
}

void InspectorComponent::showKnobValue (InstanceKnobRow& row, float value)
{
    // A knob being dragged shows where the drag put it, not the status that lags behind.
    if (row.dragging)
        return;

    row.knob.setValue (value, juce::dontSendNotification);
    setLabelText (row.value, row.valueText (value));
}

void InspectorComponent::knobDragStarted (InstanceKnobRow& row)
{
    // With no instance shown, the drag is never marked, so its value changes and end are not
    // reported.
    if (shownInstanceId.isEmpty())
        return;

    row.dragging = true;
    // The target is fixed for the whole gesture, so every change and the end go to the instance
    // where the drag began.
    row.dragTargetId = shownInstanceId;

    if (row.onDragStarted)
        row.onDragStarted (row.dragTargetId);
}

void InspectorComponent::knobValueChanged (InstanceKnobRow& row)
{
    const auto value = static_cast<float> (row.knob.getValue());
    // The readout follows the knob even for code-driven updates; only the reporting below is
    // suppressed.
    setLabelText (row.value, row.valueText (value));

    if (updatingControls)
        return;

    // Each step of a drag is sent as a change to the drag's target.
    if (row.dragging)
    {
        if (row.dragTargetId.isNotEmpty() && row.onChanged)
            row.onChanged (row.dragTargetId, value);

        return;
    }

    // An arrow key steps the knob without any drag: that step is a gesture of its own. A mouse
    // drag whose instance went away while it ran stays silent.
    if (row.knob.getThumbBeingDragged() < 0 && shownInstanceId.isNotEmpty())
    {
        // This reuses the drag path for a one-step gesture. The nested knobValueChanged sees
        // dragging true and sends the change, then knobDragEnded sends the end, so the recursion
        // goes only one level deep.
        knobDragStarted (row);
        knobValueChanged (row);
        knobDragEnded (row);
    }
}

void InspectorComponent::knobDragEnded (InstanceKnobRow& row)
{
    if (! row.dragging)
        return;

    // Id and value are copied before the drag state is cleared, so the callback gets the gesture's
    // own target.
    const auto id = row.dragTargetId;
    const auto value = static_cast<float> (row.knob.getValue());
    row.dragging = false;
    row.dragTargetId.clear();

    if (id.isNotEmpty() && row.onDragEnded)
        row.onDragEnded (id, value);
}

// Forgets drags without reporting their end. A later knobDragEnded then returns early, so nothing
// reaches the owner for a drag cut off by a selection change.
void InspectorComponent::dropKnobDrags()
{
    for (auto* row : instanceKnobRows())
    {
        row->dragging = false;
        row->dragTargetId.clear();
    }
}

//==============================================================================
void InspectorComponent::spreadPressed (const juce::ModifierKeys& modifiers)
{
    // The Alt state at the press decides pan-only for the whole drag, whatever happens to the key
    // afterwards.
    spread.dragPanOnly = modifiers.isAltDown();

    // Shows the hover in the pressed mode if it differs, so the caption and the owner's preview
    // match the drag about to start.
    if (spread.knob.isEnabled() && (! spread.hovered || spread.hoverPanOnly != spread.dragPanOnly))
        setSpreadHover (true, spread.dragPanOnly);

    refreshConstellationSpreadControl();
}

void InspectorComponent::spreadDragStarted()
{
    // The drag is refused when the control is disabled or has no proportion for the chosen mode.
    // Its value changes then take the non-drag path.
    if (! spread.enabled || ! spread.proportionFor (spread.dragPanOnly).has_value())
        return;

    spread.dragging = true;

    if (onSpreadDragStarted)
        onSpreadDragStarted (spread.dragPanOnly);
}

void InspectorComponent::spreadValueChanged()
{
    const auto value = static_cast<float> (spread.knob.getValue());
    showSpreadPercent (value);

    if (updatingControls)
        return;

    if (spread.dragging)
    {
        // The knob's percent becomes a fraction for the owner: 37.2 gives 0.372.
        if (onSpreadChanged)
            onSpreadChanged (value * 0.01f);

        return;
    }

    // An arrow key step: a radial spread of its own (keys with Option held do not step).
    if (spread.knob.getThumbBeingDragged() < 0)
    {
        // Arrow-key steps are always radial spread. If the start is refused, dragging stays false
        // and nothing is sent.
        spread.dragPanOnly = false;
        spreadDragStarted();

        if (spread.dragging)
        {
            spreadValueChanged();
            spreadDragEnded();
        }
    }
}

void InspectorComponent::spreadDragEnded()
{
    if (! spread.dragging)
        return;

    spread.dragging = false;

    if (onSpreadDragEnded)
        onSpreadDragEnded (static_cast<float> (spread.knob.getValue()) * 0.01f);

    // Hover and Alt are re-read in real time because modifier changes were ignored while dragging,
    // and the mouse may have left the knob.
    const bool hovered = spread.knob.isMouseOver();
    const bool panOnly = hovered && juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown();

    if (hovered != spread.hovered || panOnly != spread.hoverPanOnly)
        setSpreadHover (hovered, panOnly);

    // Now that dragging is false, this syncs the knob back to the selection's proportion for the
    // current mode.
    refreshConstellationSpreadControl();
}

void InspectorComponent::spreadHoverChanged (bool hovering, const juce::ModifierKeys& modifiers)
{
    // A disabled knob never counts as hovered, and pan-only requires hover.
    const bool hovered = hovering && spread.knob.isEnabled();
    const bool panOnly = hovered && modifiers.isAltDown();

    if (hovered != spread.hovered || panOnly != spread.hoverPanOnly)
        setSpreadHover (hovered, panOnly);
}

void InspectorComponent::spreadModifiersChanged (const juce::ModifierKeys& modifiers)
{
    // Mid-drag the mode is fixed, and without hover there is no preview to switch.
    if (spread.dragging || ! spread.hovered)
        return;

    if (modifiers.isAltDown() != spread.hoverPanOnly)
        setSpreadHover (true, modifiers.isAltDown());
}

// The caption is updated before the owner hears about the new hover mode.
void InspectorComponent::setSpreadHover (bool hovered, bool panOnly)
{
    spread.hovered = hovered;
    spread.hoverPanOnly = panOnly;
    refreshConstellationSpreadControl();

    if (onSpreadHoverChanged)
        onSpreadHoverChanged (hovered, panOnly);
}

void InspectorComponent::clearSpreadHover()
{
    // Only notifies when something was set, so repeated clears do not call the owner.
    if (spread.hovered || spread.hoverPanOnly)
        setSpreadHover (false, false);
}

//==============================================================================
void InspectorComponent::monoBassClicked()
{
    // Ignored when the state is being set by code or when no instance is shown. Because the button
    // does not toggle itself, the state is flipped here and the new value is sent.
    if (updatingControls || shownInstanceId.isEmpty())
        return;

    const bool newState = ! monoBassButton.getToggleState();
    monoBassButton.setToggleState (newState, juce::dontSendNotification);

    if (onMonoBassChanged)
        onMonoBassChanged (shownInstanceId, newState);
}

//==============================================================================
void InspectorComponent::commitNameEdit()
{
    if (cancellingNameEdit || shownInstanceId.isEmpty() || ! nameEditor.isEnabled())
        return;

    // The sanitised name is both compared and sent, so text that sanitises to the current name
    // reports nothing.
    const auto name = AstrelParameters::sanitiseTrackName (nameEditor.getText());

    if (name == nameBeforeEdit)
        return;

    // Updated before notifying, so a later Escape restores the committed name rather than the old
    // one.
    nameBeforeEdit = name;

    if (onTrackNameChanged)
        onTrackNameChanged (shownInstanceId, name);
}

void InspectorComponent::nameReturnPressed()
{
    // Commits before dropping focus. The focusLost that follows commits again, but the name now
    // equals nameBeforeEdit, so nothing is sent twice.
    commitNameEdit();
    nameEditor.giveAwayKeyboardFocus();
}

void InspectorComponent::nameEscapePressed()
{
    // The setter keeps cancellingNameEdit true through the focus change and restores it on return,
    // so onFocusLeft skips the commit.
    const juce::ScopedValueSetter<bool> cancelling (cancellingNameEdit, true);
    nameEditor.setText (nameBeforeEdit, false);
    nameEditor.giveAwayKeyboardFocus();
}

void InspectorComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto* origin = event.originalComponent;
    const bool inNameEditor = origin == &nameEditor || nameEditor.isParentOf (origin);

    // The field wants the keys from its own press until it loses them: the window's focus
    // may arrive after this press, and a field that no longer wanted the keys by then would
    // see them go to another control.
    if (! inNameEditor)
        endNameEditing();
}

//==============================================================================
void InspectorComponent::repaintIfBackgroundChanged()
{
    // The children repaint themselves when their texts, values or states change; the panel
    // itself only draws its body and the separators of the page, so an unchanged page is not
    // redrawn on every refresh tick.
    const std::pair<bool, bool> separators { shownInstanceId.isNotEmpty(), spread.enabled };

    // Repaints only when the drawn separators change. Moving from one instance to another keeps
    // (true, false), so no repaint is needed.
    if (separators != paintedSeparators)
    {
        paintedSeparators = separators;
        repaint();
    }
}

void InspectorComponent::resetMeters()
{
    // Clears both meters so a new instance's readings do not start from the previous one's.
    outputMeter.reset();
    correlationMeter.reset();
}

void InspectorComponent::setSinglePageVisible (bool visible)
{
    for (auto* child : std::initializer_list<juce::Component*> { &nameEditor,
                                                                 &panReadout.caption,
                                                                 &panReadout.value,
                                                                 &depthReadout.caption,
                                                                 &depthReadout.value,
                                                                 &outputMeter,
                                                                 &correlationMeter,
                                                                 &gainTrim.caption,
                                                                 &gainTrim.knob,
                                                                 &gainTrim.value,
                                                                 &bassProtect.caption,
                                                                 &bassProtect.knob,
                                                                 &bassProtect.value,
                                                                 &monoBassButton,
                                                                 &spotlight.caption,
                                                                 &spotlight.knob,
                                                                 &spotlight.value })
        child->setVisible (visible);

    // Hiding the instance page also hides the badge. Showing it leaves the badge to
    // updateFromSelection, which sets it right after.
    if (! visible)
        hiddenBadge.setVisible (false);

    // Showing the instance page hides every multi-page child. Hiding it leaves their visibility to
    // showMultiSelection.
    for (auto* child : std::initializer_list<juce::Component*> { &selectionTitle,
                                                                 &spread.caption,
                                                                 &spread.knob,
                                                                 &spread.value,
                                                                 &spread.hint,
                                                                 &selectThisTrackButton })
        if (visible)
            child->setVisible (false);
}

//==============================================================================
void InspectorComponent::resized()
{
    // Both pages are laid out in the same 12 px inset area on every resize; visibility decides
    // which one is seen.
    const auto area = getLocalBounds().reduced (12);
    layOutSinglePage (area);
    layOutMultiPage (area);
    // The select button has fixed bounds, with 24 px side margins and its width clamped at zero.
    selectThisTrackButton.setBounds (24, 72, std::max (getWidth() - 48, 0), 27);
}

void InspectorComponent::layOutSinglePage (juce::Rectangle<int> area)
{
    const auto nameRow = area.removeFromTop (28);
    nameEditor.setBounds (nameRow);
    // The badge is a 54 by 14 pill centred at the right end of the name row, overlapping the
    // field.
    hiddenBadge.setBounds (juce::Rectangle<int> (nameRow).removeFromRight (54).withSizeKeepingCentre (54, 14));

    area.removeFromTop (4);
    // Recorded for paint, which draws the header line here on both pages.
    headerSeparatorY = area.getY();
    area.removeFromTop (1);
    area.removeFromTop (10);

    const auto areaHeight = area.getHeight();
    // The main block takes 47% of the remaining height, kept within 112 and height minus 236
    // (never below 112). For example, 500 gives 235, while 300 gives 141, which is held to 112.
    auto main =
        area.removeFromTop (juce::jlimit (112, std::max (112, areaHeight - 236), juce::roundToInt (0.47 * areaHeight)));

    const auto left = main.removeFromLeft (juce::roundToInt (0.47 * main.getWidth()));
    // The output meter gets 47% of the width, centred and between 62 and 70 px wide: a 90 px
    // column gives 70.
    outputMeter.setBounds (left.withSizeKeepingCentre (juce::jlimit (62, 70, left.getWidth() - 2), left.getHeight()));

    main.removeFromLeft (4);
    // Pan and depth each take a third of the column; gain trim takes what is left.
    const auto third = main.getHeight() / 3;

    const auto layOutTextBlock = [] (juce::Rectangle<int> slot, juce::Label& caption, juce::Label& value) {
        // Each text block is at most 36 px tall, centred in its slot, with a 12 px caption above
        // the value.
        auto block = slot.withSizeKeepingCentre (slot.getWidth(), std::min (slot.getHeight(), 36));
        caption.setBounds (block.removeFromTop (12));
        value.setBounds (block);
    };

    layOutTextBlock (main.removeFromTop (third), panReadout.caption, panReadout.value);
    layOutTextBlock (main.removeFromTop (third), depthReadout.caption, depthReadout.value);

    const auto rest = main.getHeight();
    auto gainBlock = main.withSizeKeepingCentre (main.getWidth(), std::min (rest, 84));
    gainTrim.caption.setBounds (gainBlock.removeFromTop (12));
    gainBlock.removeFromTop (2);
    // The knob is between 36 and 50 px: 80 px left gives 46.
    const auto knobSize = juce::jlimit (36, 50, rest - 34);
    gainTrim.knob.setBounds (gainBlock.removeFromTop (knobSize).withSizeKeepingCentre (knobSize, knobSize));
    gainBlock.removeFromTop (2);
    gainTrim.value.setBounds (gainBlock);

    area.removeFromTop (7);
    correlationMeter.setBounds (area.removeFromTop (46));

    area.removeFromTop (11);
    // Recorded for paint, which draws the section line only on the instance page.
    sectionSeparatorY = area.getY();
    area.removeFromTop (1);
    area.removeFromTop (11);

    // The bass row is 74 px: a caption, a 50 px knob on the left, a 44 by 20 mono button on the
    // right, and the readout between them.
    auto bass = area.removeFromTop (74);
    bassProtect.caption.setBounds (bass.removeFromTop (14));
    bassProtect.knob.setBounds (bass.removeFromLeft (52).withSizeKeepingCentre (50, 50));
    bass.removeFromLeft (4);
    monoBassButton.setBounds (bass.removeFromRight (44).withSizeKeepingCentre (44, 20));
    bass.removeFromRight (4);
    bassProtect.value.setBounds (bass);

    area.removeFromTop (9);
    auto spotlightArea = area.removeFromTop (74);
    spotlight.caption.setBounds (spotlightArea.removeFromTop (14));
    spotlight.knob.setBounds (spotlightArea.removeFromLeft (56).withSizeKeepingCentre (52, 52));
    spotlightArea.removeFromLeft (3);
    spotlight.value.setBounds (spotlightArea.removeFromLeft (44));
}

void InspectorComponent::layOutMultiPage (juce::Rectangle<int> area)
{
    selectionTitle.setBounds (area.removeFromTop (28));
    // Skips the same 4 + 1 + 10 px as the instance page, so the header line drawn at
    // headerSeparatorY falls in this gap too.
    area.removeFromTop (4);
    area.removeFromTop (1);
    area.removeFromTop (10);
    spread.caption.setBounds (area.removeFromTop (14));
    area.removeFromTop (4);
    // The spread knob is a fixed 72 px square, centred, with its percent readout in an 80 by 20
    // box below.
    spread.knob.setBounds (area.removeFromTop (72).withSizeKeepingCentre (72, 72));
    area.removeFromTop (2);
    spread.value.setBounds (area.removeFromTop (20).withSizeKeepingCentre (80, 20));
    area.removeFromTop (8);
    spread.hint.setBounds (area.removeFromTop (28));
}

void InspectorComponent::paint (juce::Graphics& g)
{
    // A half-pixel inset keeps the 1 px outline on whole pixels. The size is clamped so a
    // zero-sized panel gives no negative rectangle.
    const juce::Rectangle<float> r (0.5f,
                                    0.5f,
                                    std::max (static_cast<float> (getWidth()) - 1.0f, 0.0f),
                                    std::max (static_cast<float> (getHeight()) - 1.0f, 0.0f));
    const auto centreY = r.getCentreY();

    // The body is a horizontal gradient from black at the left edge to a dark tint at the right.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black,
                                             r.getX(),
                                             centreY,
                                             juce::Colour (0xff2e0922u),
                                             r.getRight(),
                                             centreY,
                                             false));
    g.fillRoundedRectangle (r, 9.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (r, 9.0f, 1.0f);

    const auto lineWidth = std::max (getWidth() - 24, 0);

    // The header line is drawn under the instance name, or under the title when the spread control
    // is shown.
    if (shownInstanceId.isNotEmpty() || spread.enabled)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (12, headerSeparatorY, lineWidth, 1);
    }

    // A zero position means layout has not yet placed the section line, so it is not drawn.
    if (shownInstanceId.isNotEmpty() && sectionSeparatorY > 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0e));
        g.fillRect (12, sectionSeparatorY, lineWidth, 1);
    }
}
