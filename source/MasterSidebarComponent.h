#pragma once

#include "SelectionModel.h"
#include "SharedStatusManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>

/** The small dot at the start of a row: filled while the instance is shown, a ring while hidden. */
class InstanceVisibilityDot : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    juce::String id;
    bool visible = true;
};

/** A row's track name, coloured by whether the instance is shown and selected. */
class InstanceLabel : public juce::Label
{
public:
    juce::String id;
    bool visible = true;

private:
    friend class MasterSidebarComponent;

    // The look last applied, so that an unchanged row is not recoloured on every refresh.
    bool lookApplied = false, lookSelected = false, lookVisible = true;
};

/** The "M" or "S" of a row. Only the list sets its toggle state; clicking does not toggle it. */
class InstanceButton : public juce::Button
{
public:
    InstanceButton (juce::String buttonText, juce::Colour colourWhenOn, juce::Colour colourWhenOff);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::String id;
    juce::String text;
    juce::Colour onColour, offColour;
};

/**
    The column on the left of the editor that lists every instance of the process in the order
    in which they joined the registry: a visibility dot, the track name, mute and solo. A press
    on one of them followed by a drag along the same column applies the same change to every
    row the pointer passes. Edits go through the command controller and are not undoable.

    A refresh updates the rows in place and repaints only what changed; the rows are built
    anew only when the ordered set of ids changes. The drag state, the isolated visibility
    and the pending scroll are kept by id here, so they survive a rebuild. The row widgets
    take no clicks: every pointer event reaches this component, which finds the row element
    under the pointer itself.
*/
class MasterSidebarComponent : public juce::Component, public juce::TooltipClient
{
public:
    /** One instance's row: its visibility dot, its name and its mute and solo buttons. */
    struct InstanceRow
    {
        InstanceRow (const juce::String& instanceId, int y);

        const juce::String& id() const noexcept { return label.id; }
        InstanceButton& flagButton (bool mute) noexcept { return mute ? muteButton : soloButton; }
        void addTo (juce::Component& parent);

        InstanceVisibilityDot dot;
        InstanceLabel label;
        InstanceButton muteButton { "M", juce::Colour (0xffff0000), juce::Colour (0xff170611) };
        InstanceButton soloButton { "S", juce::Colour (0xffffd230), juce::Colour (0xff170611) };
    };

    explicit MasterSidebarComponent (SelectionModel& selectionModel);
    ~MasterSidebarComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    /** What the row element under the pointer does; nothing between the elements. */
    juce::String getTooltip() override;
    juce::String getTooltipAt (juce::Point<float> position) const;

    /** Replaces the statuses and brings the rows, in the registry's insertion order, up to date. */
    void setStatuses (SharedStatusManager::StatusMap newStatuses);

    /** What is wrong with the shared field: the list's heading says so, and its tooltip says
        what. */
    void setFieldNotice (const SharedStatusManager::FieldNotice& notice);

    /** Sets a label's colours from whether its instance is shown and selected. */
    void applyLabelVisuals (InstanceLabel& label);

    /** Sets every label's colours again, after the selection changed. */
    void refreshLabelVisuals();

    /** Brings an instance's row into view now, or at the next rebuild that has the row. */
    void scrollToInstance (const juce::String& id);

    /** Scrolls the row of pendingScrollID into view and clears it; keeps it while there is no
        such row, so that a later rebuild tries again. */
    void scrollToPendingRow();

    const SharedStatusManager::StatusMap& getStatuses() const noexcept { return statuses; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    /** The rows, in the registry's insertion order. */
    juce::OwnedArray<InstanceRow> rows;

    /** The id of a row to bring into view; empty when there is none. */
    juce::String pendingScrollID;

    SharedStatusManager::FieldNotice fieldNotice;
    juce::Rectangle<int> getFieldNoticeBounds() const;
    juce::String getFieldNoticeText() const;
    juce::String getFieldNoticeTooltip() const;

    static constexpr int rowTop = 7;
    static constexpr int rowPitch = 28;

private:
    enum class RowPart
    {
        dot,
        label,
        mute,
        solo
    };

    struct RowHit
    {
        int index;
        RowPart part;
    };

    /** The row element at a point of the list, if any. */
    std::optional<RowHit> hitAt (juce::Point<float> position) const;

    void applyVisibilityState (InstanceRow& row, bool visible);

    void updateRows (std::vector<juce::String> insertionOrder);
    void rebuildRows (const std::vector<juce::String>& order);
    void updateRow (InstanceRow& row, const PluginStatus& status);
    void setFlag (int index, bool on, bool isMute);
    void pressVisibilityDot (int row, bool exclusive);
    void pressLabel (int row, bool toggle);
    void pressFlagButton (int row, bool withAlt, bool isMute);
    void dragOverRow (int index, juce::Point<float> position);
    void updateSelectableInstances();
    bool isShownAlone (const juce::String& id) const;
    void showAlone (const juce::String& id);
    void restoreVisibilityBeforeIsolation (const juce::String& id);

    SelectionModel& selectionModel;
    juce::SharedResourcePointer<SharedStatusManager> sharedStatusManager;
    SharedStatusManager::StatusMap statuses;
    std::vector<juce::String> rowsInsertionOrder; // the registry's order when the rows were last updated
    bool rowsSetLocally = false; // a press changed a row ahead of the registry: the next refresh checks it

    /** What a drag across the rows sets on each row it passes. */
    enum class DragMode
    {
        none,
        visibility,
        mute,
        solo,
        selection
    };

    /** A press on a row and the drag that follows it down the same column. */
    struct RowDrag
    {
        bool active = false;
        DragMode mode = DragMode::none;
        juce::StringArray visitedIDs;
        bool startedOn = false; // the state of the flag a mute or solo drag began on
        bool targetVisible = false;
        bool selectionAdds = false;

        void reset() { *this = {}; }
    };

    /** Alt on a dot shows that instance alone; Alt on it again brings back what was shown. */
    struct IsolatedVisibility
    {
        juce::String id;
        std::map<juce::String, bool> savedVisibility;

        void reset() { *this = {}; }
    };

    RowDrag drag;
    IsolatedVisibility isolated;

    juce::Viewport viewport;
    juce::Component content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterSidebarComponent)
};
