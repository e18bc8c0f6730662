#pragma once

#include "AstrelColours.h"
#include "AstrelKnob.h"
#include "CorrelationMeterComponent.h"
#include "SelectionModel.h"
#include "SharedStatusManager.h"
#include "StereoOutputMeterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>

/** The track name field. It takes the keyboard focus only when clicked, and selects the whole
    name on the first click. */
class InspectorNameEditor : public juce::TextEditor
{
public:
    InspectorNameEditor();

    void mouseDown (const juce::MouseEvent& event) override;
    void focusLost (FocusChangeType cause) override;

    /** Called as soon as the keyboard focus leaves, before anything else can change what the
        field shows (the framework's own onFocusLost comes later, through the message queue). */
    std::function<void()> onFocusLeft;
};

/** A small switch with a bold caption; its owner decides when it toggles. */
class InspectorToggleButton : public juce::Button
{
public:
    explicit InspectorToggleButton (const juce::String& buttonText);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/**
    The panel beside the master pad. With one instance selected it shows that instance's name,
    pan, depth, meters and its Gain Trim, Bass Protect, Mono Bass and Spotlight controls; with
    several it shows their number and the constellation spread knob; with none, a button that
    selects the editor's own instance. It holds no parameter values: the editor pushes the
    selection and the status table in, and every edit leaves through a callback.
*/
class InspectorComponent : public juce::Component
{
public:
    using IdCallback = std::function<void (const juce::String&)>;
    using IdValueCallback = std::function<void (const juce::String&, float)>;

    explicit InspectorComponent (juce::String ownInstanceId);
    ~InspectorComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** Shows the one selected instance, or the multi page for none or several. Called on every
        refresh tick and after every selection change. */
    void updateFromSelection (const SelectionModel::IDSet& selectedIds,
                              const SharedStatusManager::StatusMap& statuses,
                              std::optional<float> radialSpread,
                              std::optional<float> panOnlySpread);

    /** Shows the shown instance's metering, or silence when there is no frame. */
    void showMetering (const MeteringFrame* frame, double nowMs);

    /** Takes the keyboard focus from the name field, which commits what was typed there. */
    void endNameEditing();

    static juce::String formatGainTrim (float decibels);
    static juce::String formatPan (float pan);
    static juce::String formatDepth (float ratio);

    /** The instance on the single page; empty while the multi page is up. */
    const juce::String& getShownInstanceId() const noexcept { return shownInstanceId; }

    bool isSpreadHovered() const noexcept { return spread.hovered; }
    int getHeaderSeparatorY() const noexcept { return headerSeparatorY; }
    int getSectionSeparatorY() const noexcept { return sectionSeparatorY; }

    std::function<void (const juce::String&, const juce::String&)> onTrackNameChanged;
    std::function<void (const juce::String&, bool)> onMonoBassChanged;
    std::function<void()> onShowCurrentInstance;
    std::function<void (bool panOnly)> onSpreadDragStarted;
    std::function<void (float proportion)> onSpreadChanged;
    std::function<void (float proportion)> onSpreadDragEnded;
    std::function<void (bool hovering, bool panOnly)> onSpreadHoverChanged;

    static constexpr juce::uint32 accentColour = AstrelColours::accent;

    /** A caption over a value text. */
    struct ReadoutRow
    {
        juce::Label caption, value;
    };

    /** A knob with its caption and the text of its value. */
    struct KnobRow
    {
        juce::Label caption;
        AstrelKnob knob;
        juce::Label value;
    };

    /** A knob of the shown instance. A drag reports the id of the instance it started on, and
        goes silent when the page stops showing that instance. */
    struct InstanceKnobRow : KnobRow
    {
        IdCallback onDragStarted;
        IdValueCallback onChanged;
        IdValueCallback onDragEnded;

        juce::String (*valueText) (float) = nullptr;
        bool dragging = false;
        juce::String dragTargetId;
    };

    /** The multi page's knob. Its mode, radial or pan only, follows Option: while hovered, or
        as it was at the press for a drag. */
    struct SpreadKnobRow : KnobRow
    {
        juce::Label hint;

        bool enabled = false; // several instances selected
        bool dragging = false, dragPanOnly = false;
        bool hovered = false, hoverPanOnly = false;
        std::optional<float> radialProportion, panOnlyProportion;

        std::optional<float> proportionFor (bool panOnly) const
        {
            return panOnly ? panOnlyProportion : radialProportion;
        }
    };

private:
    void prepareNameEditor();
    void prepareLabels();
    void prepareKnobs();
    void prepareSelectThisTrackButton();
    void connectControls();
    void addChildren();

    void showMultiSelection (int count, std::optional<float> radialSpread, std::optional<float> panOnlySpread);

    void refreshConstellationSpreadControl();
    void showSpreadPercent (float percent);
    void commitNameEdit();

    static juce::String formatBassProtect (float hz);
    static juce::String formatSpotlight (float percent);

    static void configureCaption (juce::Label& label);
    static void configureValue (juce::Label& label);

    std::array<InstanceKnobRow*, 3> instanceKnobRows() noexcept { return { &bassProtect, &spotlight, &gainTrim }; }
    void connectKnob (InstanceKnobRow& row);
    void knobDragStarted (InstanceKnobRow& row);
    void knobValueChanged (InstanceKnobRow& row);
    void knobDragEnded (InstanceKnobRow& row);
    void showKnobValue (InstanceKnobRow& row, float value);

    void spreadPressed (const juce::ModifierKeys& modifiers);
    void spreadDragStarted();
    void spreadValueChanged();
    void spreadDragEnded();
    void spreadHoverChanged (bool hovering, const juce::ModifierKeys& modifiers);
    void spreadModifiersChanged (const juce::ModifierKeys& modifiers);
    void setSpreadHover (bool hovered, bool panOnly);
    void clearSpreadHover();

    void monoBassClicked();
    void nameReturnPressed();
    void nameEscapePressed();
    void dropKnobDrags();
    void resetMeters();
    void repaintIfBackgroundChanged();
    void setSinglePageVisible (bool visible);
    void showStatus (const PluginStatus& status);
    void showMissingStatus();
    void layOutSinglePage (juce::Rectangle<int> area);
    void layOutMultiPage (juce::Rectangle<int> area);

    juce::String shownInstanceId;
    juce::String nameBeforeEdit;
    juce::String ownInstanceId;
    bool updatingControls = false;
    bool cancellingNameEdit = false;
    bool ownStatusKnown = false;
    bool ownInstanceVisible = true;
    int headerSeparatorY = 0, sectionSeparatorY = 0;
    std::pair<bool, bool> paintedSeparators { false, false };

public:
    InspectorNameEditor nameEditor;
    juce::Label hiddenBadge;
    ReadoutRow panReadout, depthReadout;
    StereoOutputMeterComponent outputMeter;
    CorrelationMeterComponent correlationMeter;
    InstanceKnobRow gainTrim;
    InstanceKnobRow bassProtect;
    InspectorToggleButton monoBassButton { "MONO" };
    InstanceKnobRow spotlight;
    juce::Label selectionTitle;
    SpreadKnobRow spread;
    juce::TextButton selectThisTrackButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InspectorComponent)
};
