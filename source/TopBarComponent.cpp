/*
 * Draws and lays out a top bar of buttons: two text toggles, a Store button, a row of slot
 * buttons, and undo and redo icons. Each button's click goes to one of the bar's own callbacks,
 * and nothing happens if that callback is unset. The bar's setters pass state down to the buttons,
 * which repaint only when a flag actually changes. setStoreArmed makes Store pulse and arms every
 * slot, and a slot passes its click on only while it is armed or already holds a layout. A timer
 * running about every 33 ms repaints only what animates: Store while it is armed, and any slot
 * that is armed or whose flash is still fading.
 */
#include "TopBarComponent.h"

#include "JuceCompat.h"
#include "KeyNames.h"

#include <cmath>
#include <utility>

namespace
{
    juce::Font topBarFont()
    {
        return JuceCompat::defaultFont (12.0f);
    }

    using AstrelColours::withAlphaFraction;

    juce::Path pillShape (const juce::Component& component)
    {
        // The 0.75 inset and the 1.5 taken off each size keep a 1-pixel stroke inside the bounds,
        // and the clamp keeps tiny components from getting a negative size. A radius of half the
        // height makes the ends fully round.
        const juce::Rectangle<float> p (0.75f,
                                        0.75f,
                                        std::max (0.0f, static_cast<float> (component.getWidth()) - 1.5f),
                                        std::max (0.0f, static_cast<float> (component.getHeight()) - 1.5f));
        juce::Path path;
        path.addRoundedRectangle (p, p.getHeight() / 2.0f);
        return path;
    }

    void
    fillAndOutline (juce::Graphics& g, const juce::Component& component, juce::Colour colour, float fill, float outline)
    {
        const auto shape = pillShape (component);

        // An inactive, unhovered text button has fill and outline of 0, so nothing but its text
        // gets drawn.
        if (fill > 0.0f)
        {
            g.setColour (withAlphaFraction (colour, fill));
            g.fillPath (shape);
        }

        if (outline > 0.0f)
        {
            g.setColour (withAlphaFraction (colour, outline));
            g.strokePath (shape, juce::PathStrokeType (1.0f));
        }
    }

    float pulse()
    {
        // Varies from 0 to 1 along a sine of the millisecond counter, which repeats about every
        // 785 ms.
        return 0.5f + 0.5f * std::sin (0.008f * static_cast<float> (juce::Time::getMillisecondCounterHiRes()));
    }

    const juce::Colour accent (TopBarComponent::accentColour);
    const juce::Colour lightText (TopBarComponent::lightTextColour);

    void prepareButton (juce::Component& button)
    {
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The button takes clicks itself, and none go to child components.
        button.setInterceptsMouseClicks (true, false);
    }
} // namespace

//==============================================================================
TopBarComponent::TextButton::TextButton (juce::String label)
    : PrimaryClickButton (label)
{
    prepareButton (*this);
}

void TopBarComponent::TextButton::setActive (bool shouldBeActive)
{
    if (active != shouldBeActive)
    {
        active = shouldBeActive;
        repaint();
    }
}

void TopBarComponent::TextButton::setPulsing (bool shouldPulse)
{
    if (pulsing != shouldPulse)
    {
        pulsing = shouldPulse;
        repaint();
    }
}

void TopBarComponent::TextButton::paintButton (juce::Graphics& g, bool hovered, bool)
{
    const bool enabled = isEnabled();
    // Pulsing wins over active, and hover only adds on top of the base look; for example, an
    // enabled, inactive button under the mouse ends with outline 0.15, fill 0.075 and text 0.98.
    const auto colour = (active || pulsing) ? accent : lightText;
    float outline = 0.0f, fill = 0.0f, textAlpha = 0.0f;

    if (pulsing)
    {
        const auto p = pulse();
        outline = 0.35f + 0.65f * p;
        fill = 0.06f + 0.12f * p;
        textAlpha = 0.98f;
    }
    else if (active)
    {
        outline = 0.72f;
        fill = 0.12f;
        textAlpha = 0.98f;
    }
    else
    {
        textAlpha = enabled ? 0.78f : 0.26f;

        if (hovered)
        {
            outline = 0.085f;
            fill = 0.04f;
        }
    }

    // A pulsing button ignores hover, so its look follows the pulse alone.
    if (! pulsing && hovered && enabled)
    {
        outline += 0.065f;
        fill += 0.035f;
        textAlpha = 0.98f;
    }

    // A disabled button keeps a faint 35% of whatever outline and fill it would have had.
    if (! enabled)
    {
        outline *= 0.35f;
        fill *= 0.35f;
    }

    fillAndOutline (g, *this, colour, fill, outline);

    g.setFont (topBarFont());
    g.setColour (withAlphaFraction (lightText, textAlpha));
    // The text is kept 8 pixels in from each side, in a single line.
    g.drawFittedText (getButtonText(), { 8, 0, std::max (0, getWidth() - 16), getHeight() }, justification, 1);
}

//==============================================================================
TopBarComponent::IconButton::IconButton (Icon iconToShow)
    : PrimaryClickButton (iconToShow == Icon::undo ? "Undo" : "Redo")
    , icon (iconToShow)
{
    prepareButton (*this);
}

void TopBarComponent::IconButton::paintButton (juce::Graphics& g, bool hovered, bool)
{
    const bool enabled = isEnabled();
    const bool lit = enabled && hovered;

    if (lit)
    {
        const auto shape = pillShape (*this);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillPath (shape);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x21));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }

    const auto w = std::max (0.0f, static_cast<float> (getWidth()) - 4.0f);
    const auto h = std::max (0.0f, static_cast<float> (getHeight()) - 3.0f);
    // The icon's box is inset 2 pixels on the left and right and 1.5 pixels at the top and bottom;
    // the radius leaves room for the arrow head inside it.
    const juce::Point<float> centre (2.0f + w / 2.0f, 1.75f + h / 2.0f);
    const auto radius = 0.43f * std::min (w, h);

    const auto colour = juce::Colours::white.withAlpha ((juce::uint8) (! enabled ? 0x42 : (lit ? 0xff : 0xb8)));
    const auto degrees = juce::MathConstants<float>::pi / 180.0f;
    const bool isUndo = icon == Icon::undo;
    // With y pointing down, a positive angle turns clockwise on screen. Undo runs from 135°
    // backwards through 270°, and redo runs from 45° forwards through 270°.
    const auto start = (isUndo ? 135.0f : 45.0f) * degrees;
    const auto sweep = (isUndo ? -270.0f : 270.0f) * degrees;

    juce::Path arc;

    // The arc is built from 49 points joined by 48 straight segments.
    for (int i = 0; i <= 48; ++i)
    {
        const auto theta = start + sweep * static_cast<float> (i) / 48.0f;
        const juce::Point<float> point (centre.x + radius * std::cos (theta), centre.y + radius * std::sin (theta));

        if (i == 0)
            arc.startNewSubPath (point);
        else
            arc.lineTo (point);
    }

    g.setColour (colour);
    g.strokePath (arc,
                  juce::PathStrokeType (lit ? 2.1f : 1.85f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // These end angles equal start plus sweep: 135 - 270 = -135 and 45 + 270 = 315.
    const auto end = (isUndo ? -135.0f : 315.0f) * degrees;
    const auto side = isUndo ? -1.0f : 1.0f;
    const juce::Point<float> tip (centre.x + radius * std::cos (end), centre.y + radius * std::sin (end));
    // The derivative of (cos, sin) is (-sin, cos); side flips it for undo so that the tangent
    // points the way the arc runs. The head's point lies 0.96 radius ahead, and its base spreads
    // 0.56 radius to each side.
    const juce::Point<float> tangent (side * -std::sin (end), side * std::cos (end));
    const juce::Point<float> normal (-tangent.y, tangent.x);

    juce::Path head;
    head.addTriangle (tip + tangent * (0.96f * radius),
                      tip + normal * (0.56f * radius),
                      tip - normal * (0.56f * radius));
    g.fillPath (head);
}

//==============================================================================
TopBarComponent::StoreSlotButton::StoreSlotButton (int index)
    : PrimaryClickButton ("Slot " + juce::String (index + 1))
    , slotIndex (index)
{
    // The cursor depends on state here, so updateCursor sets it instead of prepareButton.
    setInterceptsMouseClicks (true, false);
    updateCursor();
    updateTooltip();
}

void TopBarComponent::StoreSlotButton::updateTooltip()
{
    const auto slot = "Slot " + juce::String (slotIndex + 1);

    if (armed)
        setTooltip ("Store the field in " + slot + (stored ? ", replacing its layout" : ""));
    else if (stored)
        setTooltip (slot + " holds a layout: click to recall it");
    else
        setTooltip (slot + " is empty: click Store, then this slot, to keep the field here");
}

void TopBarComponent::StoreSlotButton::updateCursor()
{
    setMouseCursor ((armed || stored) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TopBarComponent::StoreSlotButton::setStored (bool isStored)
{
    if (stored != isStored)
    {
        stored = isStored;
        updateCursor();
        updateTooltip();
        repaint();
    }
}

void TopBarComponent::StoreSlotButton::setCurrent (bool isCurrent)
{
    if (current != isCurrent)
    {
        current = isCurrent;
        repaint();
    }
}

void TopBarComponent::StoreSlotButton::setModified (bool isModified)
{
    if (modified != isModified)
    {
        modified = isModified;
        repaint();
    }
}

void TopBarComponent::StoreSlotButton::setArmed (bool isArmed)
{
    if (armed != isArmed)
    {
        armed = isArmed;
        updateCursor();
        updateTooltip();
        repaint();
    }
}

void TopBarComponent::StoreSlotButton::setFlashStartMs (double startMs)
{
    // Repaints even when the start time is unchanged, so calling flashSlot again restarts the
    // flash.
    flashStartMs = startMs;
    repaint();
}

bool TopBarComponent::StoreSlotButton::isAnimating (double nowMs) const noexcept
{
    // A flash is drawn once more after it has faded, so that no trace of it stays.
    constexpr double lastFrameMs = 100.0;
    // A slot counts as animating while armed, and for flashMs plus 100 ms after its flash starts;
    // a negative start means no flash.
    return armed || (flashStartMs >= 0.0 && nowMs - flashStartMs < flashMs + lastFrameMs);
}

void TopBarComponent::StoreSlotButton::clicked()
{
    // A click on an empty slot while Store is not armed does nothing.
    if ((armed || stored) && onClick)
        onClick (slotIndex);
}

void TopBarComponent::StoreSlotButton::paintButton (juce::Graphics& g, bool hovered, bool)
{
    const auto colour = (current || armed) ? accent : juce::Colours::white;
    float outline, fill, textAlpha;

    if (armed)
    {
        const auto p = pulse();
        outline = 0.35f + 0.65f * p;
        fill = 0.06f + 0.12f * p;
        textAlpha = 0.96f;
    }
    else if (current)
    {
        outline = 0.7f;
        fill = 0.1f;
        textAlpha = 1.0f;
    }
    else if (stored)
    {
        outline = 0.13f;
        fill = 0.042f;
        textAlpha = 0.74f;
    }
    else
    {
        outline = 0.035f;
        fill = 0.012f;
        textAlpha = 0.25f;
    }

    // Hover brightens only slots that react to a click.
    if (hovered && (armed || stored))
    {
        outline += 0.105f;
        fill += 0.045f;
        textAlpha = 1.0f;
    }

    const auto shape = pillShape (*this);
    g.setColour (withAlphaFraction (colour, fill));
    g.fillPath (shape);
    g.setColour (withAlphaFraction (colour, outline));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    g.setFont (topBarFont());
    g.setColour (withAlphaFraction ((current || armed) ? lightText : juce::Colours::white, textAlpha));
    g.drawText (juce::String (slotIndex + 1), getLocalBounds(), juce::Justification::centred, false);

    if (modified)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
        // A 4-pixel dot near the top right corner marks a modified slot.
        g.fillEllipse (static_cast<float> (getWidth()) - 8.75f, 4.75f, 4.0f, 4.0f);
    }

    if (flashStartMs >= 0.0)
    {
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - flashStartMs;

        // The flash fades linearly from alpha 0.18 to 0 over flashMs; halfway through it is 0.09.
        if (elapsed < flashMs)
        {
            g.setColour (
                withAlphaFraction (juce::Colours::white, 0.18f * static_cast<float> (1.0 - elapsed / flashMs)));
            g.fillPath (shape);
        }
    }
}

//==============================================================================
TopBarComponent::TopBarComponent()
{
    // Each callback is checked before it is called, so a click before the owner assigns one is
    // dropped.
    listenMonoButton.onClick = [this] {
        if (onListenMono)
            onListenMono();
    };
    bypassAllButton.onClick = [this] {
        if (onBypassAll)
            onBypassAll();
    };
    storeButton.onClick = [this] {
        if (onStore)
            onStore();
    };

    for (auto& slot : slotButtons)
        slot.onClick = [this] (int index) {
            if (onSlotClicked)
                onSlotClicked (index);
        };

    undoButton.onClick = [this] {
        if (onUndo)
            onUndo();
    };
    redoButton.onClick = [this] {
        if (onRedo)
            onRedo();
    };

    addAndMakeVisible (listenMonoButton);
    addAndMakeVisible (bypassAllButton);
    addAndMakeVisible (storeButton);

    for (auto& slot : slotButtons)
        addAndMakeVisible (slot);

    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);
    undoButton.setEnabled (false);
    redoButton.setEnabled (false);

    listenMonoButton.setTooltip ("Listen to every track in mono; click again for stereo");
    bypassAllButton.setTooltip ("Bypass every track; click again to bring them all back");
    storeButton.setTooltip ("Store the field: click Store, then one of the four slots");
    // Empty steps start both tooltips at "Nothing to undo" and "Nothing to redo".
    setUndoRedoSteps ({}, {});

    // About thirty frames a second, enough for the pulse and the flashes.
    startTimer (33);
}

TopBarComponent::~TopBarComponent()
{
    stopTimer();
}

void TopBarComponent::flashSlot (int slot)
{
    // Slot indices outside the row of slot buttons are ignored.
    if (juce::isPositiveAndBelow (slot, static_cast<int> (slotButtons.size())))
        slotButtons[static_cast<size_t> (slot)].setFlashStartMs (juce::Time::getMillisecondCounterHiRes());
}

void TopBarComponent::setListenMonoActive (bool active)
{
    listenMonoButton.setActive (active);
}

void TopBarComponent::setBypassAllActive (bool active)
{
    bypassAllButton.setActive (active);
}

void TopBarComponent::setUndoRedoEnabled (bool canUndo, bool canRedo)
{
    undoButton.setEnabled (canUndo);
    redoButton.setEnabled (canRedo);
}

void TopBarComponent::setUndoRedoSteps (const juce::String& undoStep, const juce::String& redoStep)
{
    // An empty step names nothing to do; otherwise the tooltip gives the verb, the step and the
    // shortcut, with Shift added only for redo.
    const auto tip = [] (const juce::String& verb, const juce::String& step, bool withShift) {
        if (step.isEmpty())
            return "Nothing to " + verb.toLowerCase();

        return verb + " " + step + " (" + KeyNames::commandShortcut ('z', withShift) + ")";
    };

    // A tooltip is replaced only when its text changes.
    if (const auto undoTip = tip ("Undo", undoStep, false); undoButton.getTooltip() != undoTip)
        undoButton.setTooltip (undoTip);

    if (const auto redoTip = tip ("Redo", redoStep, true); redoButton.getTooltip() != redoTip)
        redoButton.setTooltip (redoTip);
}

void TopBarComponent::setStoreArmed (bool armed)
{
    // Arming twice, or disarming twice, does nothing and repaints nothing.
    if (armed == storeArmed)
        return;

    storeArmed = armed;
    storeButton.setPulsing (armed);

    for (auto& slot : slotButtons)
        slot.setArmed (armed);

    repaint();
}

void TopBarComponent::timerCallback()
{
    if (storeArmed)
        storeButton.repaint();

    // Only a slot that pulses or whose flash is fading changes from one frame to the next.
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    for (auto& slot : slotButtons)
        if (slot.isAnimating (nowMs))
            slot.repaint();
}

void TopBarComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Below 620 pixels wide, every size and gap shrinks.
    const bool compact = w < 620;
    const auto y24 = (h - 24) / 2;
    const auto y20 = (h - 20) / 2;

    const auto textButtonWidth = compact ? 84 : 98;
    const auto firstX = compact ? 10 : 14;
    const auto gapAfterText = compact ? 6 : 8;

    listenMonoButton.setBounds (firstX, y24, textButtonWidth, 24);
    bypassAllButton.setBounds (listenMonoButton.getRight() + gapAfterText, y24, textButtonWidth, 24);

    // Redo sits against the right edge, and undo sits just to its left.
    redoButton.setBounds (compact ? w - 36 : w - 42, y20, compact ? 26 : 28, 20);
    undoButton.setBounds (redoButton.getX() - (compact ? 28 : 32), y20, compact ? 26 : 28, 20);

    const auto groupLimit = compact ? 171 : 201;
    const auto storeWidth = compact ? 48 : 58;
    const auto gapAfterStore = compact ? 6 : 8;
    const auto slotWidth = compact ? 27 : 30;
    const auto slotGap = compact ? 3 : 5;

    const auto leftEdge = bypassAllButton.getRight() + gapAfterText;
    // The free space runs from bypass to 8 pixels short of undo, with 2 pixels given back when
    // compact. The group is at most groupLimit wide and is centred in that space. For example, at
    // 800 wide, leftEdge is 226 and undo starts at 726, so free is 492, group is 201 and x starts
    // at 372.
    const auto free = std::max (0, undoButton.getX() - 8 - leftEdge + (compact ? 2 : 0));
    const auto group = std::min (groupLimit, free);
    auto x = leftEdge + free / 2 - group / 2;
    auto remaining = group;

    // The pieces are taken from the left, each cut to what is left of the group.
    const auto take = [&] (int wanted) {
        const auto width = std::min (wanted, remaining);
        const auto start = x;
        x += width;
        remaining -= width;
        return std::make_pair (start, width);
    };

    const auto [storeX, storeW] = take (storeWidth);
    storeButton.setBounds (storeX, y24, storeW, 24);
    take (gapAfterStore);

    for (size_t i = 0; i < slotButtons.size(); ++i)
    {
        if (i > 0)
            take (slotGap);

        const auto [slotX, slotW] = take (slotWidth);
        slotButtons[i].setBounds (slotX, y24, slotW, 24);
    }
}

void TopBarComponent::paint (juce::Graphics& g)
{
    // The half-pixel inset keeps the 1-pixel outline sharp and inside the bounds.
    const juce::Rectangle<float> area (0.5f,
                                       0.5f,
                                       std::max (0.0f, static_cast<float> (getWidth()) - 1.0f),
                                       std::max (0.0f, static_cast<float> (getHeight()) - 1.0f));
    juce::Path shape;
    shape.addRoundedRectangle (area, 9.0f);

    const auto centreX = static_cast<float> (getWidth()) / 2.0f;
    // A vertical gradient from a fixed colour at the top to black at the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2e0922u),
                                             centreX,
                                             0.0f,
                                             juce::Colours::black,
                                             centreX,
                                             static_cast<float> (getHeight()),
                                             false));
    g.fillPath (shape);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x42));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}
