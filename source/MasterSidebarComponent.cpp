/*
 * Keeps the sidebar's list of instances, one row each with a visibility dot, a name label and mute
 * and solo buttons, in step with the status tables the editor pushes in through setStatuses. A
 * refresh that shows nothing new leaves the rows alone, a changed set or order of ids rebuilds
 * them, and otherwise each row is updated in place. The row parts take no clicks: hitAt maps a
 * pointer position to a row and part, mouseDown picks a drag mode, and mouseDrag applies that same
 * action once to each further row the pointer crosses. Each change is sent at once through the
 * shared status manager's command controller and also shown in the row straight away, and
 * rowsSetLocally makes the next refresh rewrite the rows from the registry. Selection lives in the
 * shared SelectionModel, which the labels read for their look; sharedStatusManager is dereferenced
 * unchecked by setStatuses and by every change sent.
 */
#include "MasterSidebarComponent.h"

#include "AstrelColours.h"
#include "AstrelUndoController.h"
#include "JuceCompat.h"
#include "KeyNames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace
{
    /** FNV-1a over an id's UTF-8 bytes, which the string already holds. */
    struct IdBytesHash
    {
        // The loop stops at the first zero byte, so an empty id hashes to the starting value
        // unchanged.
        size_t operator() (const juce::String& id) const noexcept
        {
            // The offset basis of 64-bit FNV-1a; each byte is XORed in and then multiplied by the
            // FNV prime, and the unsigned arithmetic wraps modulo 2^64.
            std::uint64_t hash = 14695981039346656037ull;

            for (auto* byte = id.toRawUTF8(); *byte != 0; ++byte)
                hash = (hash ^ static_cast<std::uint8_t> (*byte)) * 1099511628211ull;

            // Where size_t is narrower than 64 bits this keeps only the low bits.
            return static_cast<size_t> (hash);
        }
    };

    /** Whether two tables give every row the same name, visibility, mute and solo. */
    bool rowsShowTheSame (const SharedStatusManager::StatusMap& a, const SharedStatusManager::StatusMap& b)
    {
        // The size check comes first so that the three-iterator std::equal cannot run past b; the
        // pairwise walk relies on both tables iterating their ids in the same sorted order. Fields
        // other than these four are not compared, so a change to only such a field does not count
        // as a change to the rows.
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& x, const auto& y) {
                   return x.first == y.first && x.second.trackName == y.second.trackName
                          && x.second.visible == y.second.visible && x.second.muted == y.second.muted
                          && x.second.soloed == y.second.soloed;
               });
    }
} // namespace

namespace
{
    const juce::Colour rowTextColour (AstrelColours::lightText);
    const juce::Colour accentColour (AstrelColours::accent);

    using AstrelColours::withAlphaByte;

    // Bounds are in the parent's coordinates, so the position must already be in the coordinates
    // of the rows' parent, the content component.
    bool isHit (const juce::Component& component, juce::Point<float> position)
    {
        return component.getBounds().toFloat().contains (position);
    }

    // A press with the right button or with Ctrl held starts nothing.
    bool isPlainLeftPress (const juce::ModifierKeys& mods)
    {
        return mods.isLeftButtonDown() && ! mods.isRightButtonDown() && ! mods.isCtrlDown();
    }
} // namespace

//==============================================================================
void InstanceVisibilityDot::paint (juce::Graphics& g)
{
    // A 7-pixel circle centred in the component: in the 16 by 24 bounds a row gives it, it sits at
    // x 4.5, y 8.5.
    const juce::Rectangle<float> area ((static_cast<float> (getWidth()) - 7.0f) / 2.0f,
                                       (static_cast<float> (getHeight()) - 7.0f) / 2.0f,
                                       7.0f,
                                       7.0f);

    // A shown instance gets a filled dot, a hidden one only an outline.
    if (visible)
    {
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0xe6)));
        g.fillEllipse (area);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0xb8)));
        g.drawEllipse (area, 1.1f);
    }
}

//==============================================================================
InstanceButton::InstanceButton (juce::String buttonText, juce::Colour colourWhenOn, juce::Colour colourWhenOff)
    : juce::Button ("InstanceButton")
    , text (std::move (buttonText))
    , onColour (colourWhenOn)
    , offColour (colourWhenOff)
{
    // A click never flips the state here; the sidebar sets it from the registry in updateRow and
    // from the user's action in setFlag.
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
}

void InstanceButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Hover brightens and press darkens, and both can apply to the same paint.
    auto colour = getToggleState() ? onColour : offColour;

    if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.08f);

    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.1f);

    g.setColour (colour);
    // Inset by one pixel on every side so the rounded fill stays inside the bounds.
    g.fillRoundedRectangle (1.0f,
                            1.0f,
                            static_cast<float> (getWidth()) - 2.0f,
                            static_cast<float> (getHeight()) - 2.0f,
                            4.0f);

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0xe6)));
    g.setFont (JuceCompat::defaultFont (12.0f));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
MasterSidebarComponent::InstanceRow::InstanceRow (const juce::String& instanceId, int y)
{
    // Fixed columns within the row: dot 4 to 20, label 24 to 116, mute 120 to 143, solo 145 to
    // 168; y is the row's top from rebuildRows.
    dot.id = instanceId;
    dot.setBounds (4, y, 16, 24);

    label.id = instanceId;
    label.setFont (JuceCompat::defaultFont (12.0f));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize (juce::BorderSize<int> (0, 7, 0, 3));
    label.setBounds (24, y, 92, 24);

    muteButton.id = instanceId;
    muteButton.setBounds (120, y, 23, 23);

    soloButton.id = instanceId;
    soloButton.setBounds (145, y, 23, 23);
}

void MasterSidebarComponent::InstanceRow::addTo (juce::Component& parent)
{
    // The parts refuse all clicks, so hitAt resolves every press and a drag that crosses several
    // rows stays with one component from start to end.
    for (auto* part : std::initializer_list<juce::Component*> { &dot, &label, &muteButton, &soloButton })
    {
        part->setInterceptsMouseClicks (false, false);
        parent.addAndMakeVisible (part);
    }
}

//==============================================================================
MasterSidebarComponent::MasterSidebarComponent (SelectionModel& model)
    : selectionModel (model)
{
    setInterceptsMouseClicks (true, true);

    // Only a vertical scroll bar, and only while the rows are taller than the view.
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (10);
    viewport.setSingleStepSizes (28, 28);
    // The viewport does not take ownership of the content, which is a member; the destructor
    // detaches it again.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);

    content.setVisible (true);
    content.setInterceptsMouseClicks (false, true);
}

MasterSidebarComponent::~MasterSidebarComponent()
{
    // Rows are deleted first, then the content is detached from the viewport before the members
    // are destroyed.
    rows.clear();
    viewport.setViewedComponent (nullptr, false);
}

void MasterSidebarComponent::paint (juce::Graphics& g)
{
    // The rectangle is inset by half a pixel so the one-pixel outline lands on whole pixels; the
    // gradient runs left to right across the middle.
    const auto width = getWidth(), height = getHeight();
    const juce::Rectangle<float> r (0.5f,
                                    0.5f,
                                    static_cast<float> (std::max (0, width - 1)),
                                    static_cast<float> (std::max (0, height - 1)));
    const auto middle = 0.5f + r.getHeight() / 2.0f;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2e0922),
                                             0.5f,
                                             middle,
                                             juce::Colours::black,
                                             r.getWidth() + 0.5f,
                                             middle,
                                             false));
    g.fillRoundedRectangle (r, 9.0f);

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x4c)));
    g.drawRoundedRectangle (r, 9.0f, 1.0f);

    g.setColour (juce::Colour (0xb2ccd2da));
    g.setFont (JuceCompat::defaultFont (11.0f, true));
    // The header strip is the top 24 pixels, or less when the component is shorter.
    g.drawText ("INSTANCES",
                juce::Rectangle<int> (13, 0, std::max (0, width - 13), std::min (24, height)),
                juce::Justification::centredLeft,
                true);

    // The notice shares the header strip, right-aligned in getFieldNoticeBounds.
    if (const auto noticeText = getFieldNoticeText(); noticeText.isNotEmpty())
    {
        g.setColour (juce::Colour (AstrelColours::warning));
        g.drawText (noticeText, getFieldNoticeBounds(), juce::Justification::centredRight, true);
    }
}

juce::Rectangle<int> MasterSidebarComponent::getFieldNoticeBounds() const
{
    // From x 84 to 12 pixels short of the right edge: a width of 180 gives a box 84 pixels wide.
    return { 84, 0, std::max (0, getWidth() - 84 - 12), std::min (24, getHeight()) };
}

void MasterSidebarComponent::setFieldNotice (const SharedStatusManager::FieldNotice& notice)
{
    // Every refresh brings it; it changes seldom.
    if (notice.problem == fieldNotice.problem && notice.unshownInstances == fieldNotice.unshownInstances)
        return;

    fieldNotice = notice;
    // Only the notice's box is redrawn.
    repaint (getFieldNoticeBounds());
}

juce::String MasterSidebarComponent::getFieldNoticeText() const
{
    // A problem text wins over the count; with no problem and 3 unshown instances the header reads
    // "3 UNSHARED".
    if (fieldNotice.problem.isNotEmpty())
        return "NOT SHARED";

    if (fieldNotice.unshownInstances > 0)
        return juce::String (fieldNotice.unshownInstances) + " UNSHARED";

    return {};
}

juce::String MasterSidebarComponent::getFieldNoticeTooltip() const
{
    // With a problem the tooltip is that text; with neither a problem nor a count it is empty,
    // which getTooltipAt treats as no notice tooltip.
    if (fieldNotice.problem.isNotEmpty() || fieldNotice.unshownInstances <= 0)
        return fieldNotice.problem;

    return "The shared field is full: " + juce::String (fieldNotice.unshownInstances)
           + (fieldNotice.unshownInstances == 1 ? " instance is" : " instances are")
           + " shown only in the host process it runs in.";
}

void MasterSidebarComponent::resized()
{
    // Two pixels are kept back, the header takes up to 24 and a bottom margin up to 6: a height of
    // 300 gives 298, 24 and 274, so the viewport sits at y 25 and is 268 high.
    const auto available = std::max (0, getHeight() - 2);
    const auto header = std::min (available, 24);
    const auto rest = available - header;
    const auto bottom = std::min (rest, 6);

    viewport.setBounds (0, header + 1, std::max (0, getWidth()), rest - bottom);
    // The content keeps its height, which rebuildRows sets, and gets at least one pixel of width.
    content.setBounds (0, 0, std::max (1, viewport.getWidth()), content.getHeight());
}

//==============================================================================
void MasterSidebarComponent::setStatuses (SharedStatusManager::StatusMap newStatuses)
{
    auto insertionOrder = sharedStatusManager->getInsertionOrder();

    // Most refreshes bring exactly what the rows show already. The selection's look is
    // applied when the selection changes, not here.
    const bool unchanged =
        ! rowsSetLocally && insertionOrder == rowsInsertionOrder && rowsShowTheSame (statuses, newStatuses);
    // The table is replaced even when the rows stay, so updateSelectableInstances and later
    // updates work from the newest statuses.
    statuses = std::move (newStatuses);

    if (! unchanged)
    {
        rowsSetLocally = false;
        rowsInsertionOrder = insertionOrder;
        updateRows (std::move (insertionOrder));
    }

    // The scroll bar comes and goes with the rows' height, and the rows are as wide as the
    // view beside it.
    const auto width = std::max (1, viewport.getViewWidth());

    if (content.getWidth() != width)
        content.setSize (width, content.getHeight());

    scrollToPendingRow();
}

void MasterSidebarComponent::updateRows (std::vector<juce::String> order)
{
    // Looked up by a hash of the ids' bytes: a hundred rows' ids compared character by
    // character through the sorted table cost more than the rest of the refresh.
    std::unordered_map<juce::String, const PluginStatus*, IdBytesHash> byId;
    byId.reserve (statuses.size());

    for (const auto& [id, status] : statuses)
        byId.emplace (id, &status);

    // Only ids found in both the order and the table get a row.
    order.erase (std::remove_if (order.begin(), order.end(), [&byId] (const auto& id) { return byId.count (id) == 0; }),
                 order.end());

    // Rows are rebuilt only when the ids or their order differ; otherwise the existing rows are
    // updated in place.
    const bool sameRows =
        static_cast<int> (order.size()) == rows.size()
        && std::equal (order.begin(), order.end(), rows.begin(), [] (const auto& id, const auto* row) {
               return row->id() == id;
           });

    if (! sameRows)
        rebuildRows (order);

    // Every row's id came from the filtered order, so the lookup with at always finds it.
    for (auto* row : rows)
        updateRow (*row, *byId.at (row->id()));
}

void MasterSidebarComponent::rebuildRows (const std::vector<juce::String>& order)
{
    rows.clear();
    content.removeAllChildren();

    // Each row sits rowPitch below the last, so the third row's top is rowTop plus twice rowPitch,
    // and the content ends 8 pixels below the last row's slot.
    int y = rowTop;

    for (const auto& id : order)
    {
        rows.add (new InstanceRow (id, y))->addTo (content);
        y += rowPitch;
    }

    content.setBounds (content.getX(), content.getY(), std::max (1, viewport.getViewWidth()), y + 8);
    content.repaint();
}

void MasterSidebarComponent::updateRow (InstanceRow& row, const PluginStatus& status)
{
    // The dot is redrawn only when its state changes.
    if (row.dot.visible != status.visible)
    {
        row.dot.visible = status.visible;
        row.dot.repaint();
    }

    row.label.visible = status.visible;
    // A blank or whitespace-only name is shown as "Track".
    row.label.setText (status.trackName.trim().isNotEmpty() ? status.trackName : juce::String ("Track"),
                       juce::dontSendNotification);
    applyLabelVisuals (row.label);

    // A toggle button repaints itself only when its state changes.
    row.muteButton.setToggleState (status.muted, juce::dontSendNotification);
    row.soloButton.setToggleState (status.soloed, juce::dontSendNotification);
}

void MasterSidebarComponent::applyLabelVisuals (InstanceLabel& label)
{
    // The look last applied is remembered, so refreshes that change neither selection nor
    // visibility leave the label's colours untouched.
    const bool selected = selectionModel.isSelected (label.id);

    if (label.lookApplied && label.lookSelected == selected && label.lookVisible == label.visible)
        return;

    label.lookApplied = true;
    label.lookSelected = selected;
    label.lookVisible = label.visible;
    juce::Colour text, outline;

    // Four looks, from selected or not and visible or hidden: selection brightens the text and
    // takes the outline from the accent colour.
    if (! selected)
    {
        text = withAlphaByte (rowTextColour, label.visible ? 0xd1 : 0x4c);
        outline = withAlphaByte (rowTextColour, label.visible ? 0x12 : 0x09);
    }
    else
    {
        text = withAlphaByte (rowTextColour, label.visible ? 0xf5 : 0x94);
        outline = withAlphaByte (accentColour, label.visible ? 0xf5 : 0x7a);
    }

    label.setColour (juce::Label::textColourId, text);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    label.setColour (juce::Label::outlineColourId, outline); // a label repaints when a colour changes
}

void MasterSidebarComponent::refreshLabelVisuals()
{
    for (auto* row : rows)
        applyLabelVisuals (row->label);
}

void MasterSidebarComponent::scrollToInstance (const juce::String& id)
{
    // Kept until a row with this id exists; setStatuses tries again after every refresh.
    pendingScrollID = id;
    scrollToPendingRow();
}

void MasterSidebarComponent::scrollToPendingRow()
{
    if (pendingScrollID.isEmpty())
        return;

    for (auto* row : rows)
    {
        if (row->id() != pendingScrollID)
            continue;

        const auto& label = row->label;
        const auto top = label.getY();
        const auto viewY = viewport.getViewPositionY();
        const auto viewHeight = viewport.getViewHeight();
        // The view moves as little as it can: with the view at 0 to 200, a row at 300 that is 24
        // high gives a new top of 124, and a row above the view moves the top to the row.
        auto newY = viewY;

        if (top < viewY)
            newY = top;
        else if (top + label.getHeight() > viewY + viewHeight)
            newY = top + label.getHeight() - viewHeight;

        viewport.setViewPosition (0, std::max (newY, 0));
        pendingScrollID.clear();
        return;
    }
}

//==============================================================================
void MasterSidebarComponent::setFlag (int index, bool on, bool isMute)
{
    // OwnedArray gives nullptr for an index out of range, which the next line treats as nothing to
    // do.
    auto* row = rows[index];

    // A button already in the wanted state sends no command, so a drag never repeats one.
    if (row == nullptr || row->flagButton (isMute).getToggleState() == on)
        return;

    AstrelTargetPatch patch;
    patch.pluginID = row->id();
    (isMute ? patch.muted : patch.soloed) = on;

    const auto name = isMute ? (on ? "Mute Instance" : "Unmute Instance") : (on ? "Solo Instance" : "Unsolo Instance");
    // Sent at once and with no undo step.
    sharedStatusManager->getCommandController().perform (name,
                                                         { patch },
                                                         AstrelCommandOrigin::instanceList,
                                                         AstrelUndoPolicy::none,
                                                         AstrelCommandDelivery::immediate);

    // The row shows the change before the registry's next table arrives, and rowsSetLocally makes
    // that table rewrite every row instead of being taken as unchanged.
    row->flagButton (isMute).setToggleState (on, juce::dontSendNotification);
    rowsSetLocally = true;

    // The registry switches the other flag off as well; muting and soloing exclude each other.
    if (on)
        row->flagButton (! isMute).setToggleState (false, juce::dontSendNotification);
}

void MasterSidebarComponent::applyVisibilityState (InstanceRow& row, bool visible)
{
    auto& dot = row.dot;
    auto& label = row.label;

    // No command is sent when the row already shows this visibility.
    if (dot.visible == visible)
        return;

    AstrelTargetPatch patch;
    patch.pluginID = dot.id;
    patch.visible = visible;
    sharedStatusManager->getCommandController().perform (visible ? "Show Instance" : "Hide Instance",
                                                         { patch },
                                                         AstrelCommandOrigin::instanceList,
                                                         AstrelUndoPolicy::none,
                                                         AstrelCommandDelivery::immediate);

    dot.visible = visible;
    label.visible = visible;
    rowsSetLocally = true;

    // The selection model first learns the new selectable set, then a hidden instance is
    // deselected.
    if (dot.id.isNotEmpty())
    {
        updateSelectableInstances();

        if (! visible)
            selectionModel.setSelected (dot.id, false);
    }

    dot.repaint();
    applyLabelVisuals (label);
}

void MasterSidebarComponent::updateSelectableInstances()
{
    // The selection model learns which instances are selectable from a status table. The
    // table the rows were built from, with the visibility the rows show now, is the one the
    // editor's next refresh reconciles with, since the registry applied the change already.
    auto table = statuses;

    // Rows whose id is not in the table change nothing.
    for (auto* row : rows)
    {
        auto entry = table.find (row->id());

        if (entry != table.end())
            entry->second.visible = row->dot.visible;
    }

    selectionModel.reconcile (table);
}

//==============================================================================
std::optional<MasterSidebarComponent::RowHit> MasterSidebarComponent::hitAt (juce::Point<float> position) const
{
    // Converted into the content's coordinates, which follow the scroll position, so rows are
    // found where they are drawn.
    const auto inContent = content.getLocalPoint (this, position);

    // The first part that contains the point wins.
    for (int index = 0; index < rows.size(); ++index)
    {
        const auto& row = *rows[index];

        if (isHit (row.dot, inContent))
            return RowHit { index, RowPart::dot };

        if (isHit (row.label, inContent))
            return RowHit { index, RowPart::label };

        if (isHit (row.muteButton, inContent))
            return RowHit { index, RowPart::mute };

        if (isHit (row.soloButton, inContent))
            return RowHit { index, RowPart::solo };
    }

    return std::nullopt;
}

void MasterSidebarComponent::mouseDown (const juce::MouseEvent& event)
{
    // Any earlier drag is dropped, even when this press starts nothing new.
    drag.reset();
    const auto hit = hitAt (event.position);

    if (! hit || ! isPlainLeftPress (event.mods))
        return;

    // A drag starts only from a plain left press on a row part; Alt on a dot or a flag button then
    // chooses the one-off action.
    drag.active = true;

    switch (hit->part)
    {
        case RowPart::dot:
            pressVisibilityDot (hit->index, event.mods.isAltDown());
            break;
        case RowPart::label:
            pressLabel (hit->index, event.mods.isShiftDown());
            break;
        case RowPart::mute:
        case RowPart::solo:
            pressFlagButton (hit->index, event.mods.isAltDown(), hit->part == RowPart::mute);
            break;
    }
}

juce::String MasterSidebarComponent::getTooltip()
{
    return getTooltipAt (getMouseXYRelative().toFloat());
}

juce::String MasterSidebarComponent::getTooltipAt (juce::Point<float> position) const
{
    if (getFieldNoticeBounds().toFloat().contains (position))
        if (const auto tooltip = getFieldNoticeTooltip(); tooltip.isNotEmpty())
            return tooltip;

    const auto hit = hitAt (position);

    if (! hit)
        return {};

    const auto& row = *rows[hit->index];
    const auto altClick = KeyNames::option() + "-click";

    switch (hit->part)
    {
        case RowPart::dot:
            return juce::String (row.dot.visible ? "Hide" : "Show")
                   + " this track on the field; drag over the dots to do the same to others. " + altClick
                   + ": show this track alone.";
        case RowPart::label:
            return "Click to select this track, Shift-click to add or remove it; drag over the names to select "
                   "several.";
        case RowPart::mute:
            return juce::String (row.muteButton.getToggleState() ? "Unmute" : "Mute")
                   + " this track; drag over the M buttons to do the same to others. " + altClick
                   + ": every selected track.";
        case RowPart::solo:
            return juce::String (row.soloButton.getToggleState() ? "Unsolo" : "Solo")
                   + " this track; drag over the S buttons to do the same to others. " + altClick
                   + ": every selected track.";
    }

    return {};
}

void MasterSidebarComponent::pressVisibilityDot (int row, bool exclusive)
{
    auto& pressed = *rows[row];

    if (! exclusive)
    {
        isolated.reset();
        // The drag sets every dot it crosses to the opposite of the pressed dot's state, so dots
        // already in that state stay as they are.
        drag.targetVisible = ! pressed.dot.visible;
        drag.mode = DragMode::visibility;
        drag.visitedIDs.add (pressed.id());
        applyVisibilityState (pressed, drag.targetVisible);
        return;
    }

    // An Alt-click acts once and starts no drag.
    drag.active = false;
    const auto id = pressed.id();

    // A second Alt-click on the instance shown alone brings back the visibility saved before; any
    // other Alt-click shows the pressed instance alone.
    if (isolated.id == id && isShownAlone (id) && ! isolated.savedVisibility.empty())
        restoreVisibilityBeforeIsolation (id);
    else
        showAlone (id);
}

bool MasterSidebarComponent::isShownAlone (const juce::String& id) const
{
    // True when this id's row is the only one visible; with no rows at all it is also true.
    return std::all_of (rows.begin(), rows.end(), [&id] (const auto* row) {
        return row->dot.visible == (row->id() == id);
    });
}

void MasterSidebarComponent::showAlone (const juce::String& id)
{
    isolated.reset();
    isolated.id = id;

    // Every row's visibility is saved before any of it changes.
    for (auto* row : rows)
        isolated.savedVisibility[row->id()] = row->dot.visible;

    for (int i = 0; i < rows.size(); ++i)
        applyVisibilityState (*rows[i], rows[i]->id() == id);
}

void MasterSidebarComponent::restoreVisibilityBeforeIsolation (const juce::String& id)
{
    const auto saved = isolated.savedVisibility;

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto entry = saved.find (rows[i]->id());
        // A row with no saved state, such as one added since, is shown only if it is the pressed
        // instance.
        applyVisibilityState (*rows[i], entry != saved.end() ? entry->second : rows[i]->id() == id);
    }

    isolated.reset();
}

void MasterSidebarComponent::pressLabel (int row, bool toggle)
{
    const auto id = rows[row]->id();

    // A plain click selects only this instance and the drag then adds; a Shift-click flips this
    // one and the drag applies the same direction to the rest.
    if (! toggle)
    {
        drag.selectionAdds = true;
        selectionModel.selectOnly (id);
    }
    else
    {
        const bool select = ! selectionModel.isSelected (id);
        drag.selectionAdds = select;
        selectionModel.setSelected (id, select);
    }

    drag.mode = DragMode::selection;
    drag.visitedIDs.add (id);
    refreshLabelVisuals();
}

void MasterSidebarComponent::pressFlagButton (int row, bool withAlt, bool isMute)
{
    const auto id = rows[row]->id();
    const bool wasOn = rows[row]->flagButton (isMute).getToggleState();
    // The drag later touches only buttons that were in this same state, and flips each of them.
    drag.startedOn = wasOn;

    const auto& selected = selectionModel.getSelectedIDs();

    // Alt on a button of a selected row, with several selected, sets that flag on every selected
    // row to the opposite of the pressed button's state; setFlag skips rows already there.
    if (withAlt && selected.size() > 1 && selected.count (id) > 0)
    {
        drag.active = false;
        const auto targets = selected;

        for (int i = 0; i < rows.size(); ++i)
            if (targets.count (rows[i]->id()) > 0)
                setFlag (i, ! wasOn, isMute);

        return;
    }

    drag.mode = isMute ? DragMode::mute : DragMode::solo;
    drag.visitedIDs.add (id);
    setFlag (row, ! wasOn, isMute);
}

void MasterSidebarComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (! drag.active)
        return;

    // Each drag event tests every row against this one point; visitedIDs keeps a row from being
    // acted on twice.
    const auto position = content.getLocalPoint (this, event.position);

    for (int row = 0; row < rows.size(); ++row)
        dragOverRow (row, position);
}

void MasterSidebarComponent::dragOverRow (int index, juce::Point<float> position)
{
    auto* row = rows[index];

    if (row == nullptr)
        return;

    if (drag.mode == DragMode::mute || drag.mode == DragMode::solo)
    {
        const bool isMute = drag.mode == DragMode::mute;
        const auto& button = row->flagButton (isMute);

        // Only buttons not yet visited and still in the state the first button had at the press
        // are flipped.
        if (isHit (button, position) && ! drag.visitedIDs.contains (row->id())
            && button.getToggleState() == drag.startedOn)
        {
            drag.visitedIDs.add (row->id());
            setFlag (index, ! drag.startedOn, isMute);
        }
    }
    else if (drag.mode == DragMode::selection)
    {
        if (isHit (row->label, position) && ! drag.visitedIDs.contains (row->id()))
        {
            drag.visitedIDs.add (row->id());
            // The drag adds or removes as decided at the press, never toggles.
            selectionModel.setSelected (row->id(), drag.selectionAdds);

            // The editor recolours every label on a selection change; this keeps the list
            // right on its own as well.
            if (auto* stillThere = rows[index])
                applyLabelVisuals (stillThere->label);
        }
    }
    else if (drag.mode == DragMode::visibility)
    {
        if (isHit (row->dot, position) && ! drag.visitedIDs.contains (row->id()))
        {
            drag.visitedIDs.add (row->id());
            // Every crossed dot gets the same target state set at the press.
            applyVisibilityState (*row, drag.targetVisible);
        }
    }
}

void MasterSidebarComponent::mouseUp (const juce::MouseEvent&)
{
    // Releasing ends whatever drag was in progress.
    drag.reset();
}

void MasterSidebarComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    auto& scrollBar = viewport.getVerticalScrollBar();

    // A vertical delta of zero, or one with no visible scroll bar, goes to the default handling
    // instead.
    if (std::abs (wheel.deltaY) > std::numeric_limits<float>::min() && scrollBar.isVisible())
    {
        scrollBar.mouseWheelMove (event, wheel);

        // The scroll bar tells the viewport asynchronously; moving the rows now keeps the next
        // press, which may already be queued, on the row that is drawn under the pointer.
        viewport.setViewPosition (viewport.getViewPositionX(), juce::roundToInt (scrollBar.getCurrentRangeStart()));
    }
    else
        juce::Component::mouseWheelMove (event, wheel);
}
