/*
 * Draws and drives the inspector knob. The look-and-feel paints in layers: a shadow, a vertically
 * shaded body, a value arc in the slider's fill colour, then a rim, all inside a faded layer when
 * the slider is disabled. Arc mode and inverted shading are read only when the slider is an
 * AstrelKnob. AstrelKnob sets up a rotary slider and owns that look-and-feel, detaching it in its
 * destructor. It forwards hover, press and modifier changes to optional callbacks and replaces the
 * slider's drag with one that follows pointer distance from the point stored in mouseDown.
 */
#include "AstrelKnob.h"

void AstrelKnobLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                              int x,
                                              int y,
                                              int width,
                                              int height,
                                              float sliderPosProportional,
                                              float rotaryStartAngle,
                                              float rotaryEndAngle,
                                              juce::Slider& slider)
{
    // Nothing is drawn when the shorter side is under 12 pixels.
    const auto size = static_cast<float> (std::min (width, height));

    if (size < 12.0f)
        return;

    const juce::Graphics::ScopedSaveState saved (g);

    // The body is inset 6 % of the size, at least 2 pixels; e.g. a 60 by 80 box gives size 60,
    // inset 3.6 and a body 52.8 across.
    const auto inset = std::max (0.06f * size, 2.0f);
    const auto diameter = std::max (size - 2.0f * inset, 0.0f);
    const juce::Rectangle<float> body (static_cast<float> (x) + (static_cast<float> (width) - size) / 2.0f + inset,
                                       static_cast<float> (y) + (static_cast<float> (height) - size) / 2.0f + inset,
                                       diameter,
                                       diameter);
    const auto centre = body.getCentre();

    const bool enabled = slider.isEnabled();
    const bool hovered = enabled && (slider.isMouseOverOrDragging());

    // A disabled knob is drawn whole into a layer shown at 42 % opacity.
    if (! enabled)
        g.beginTransparencyLayer (0.42f);

    // Drop shadow of the body.
    {
        juce::Path circle;
        circle.addEllipse (body);
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x7a),
                          std::max (2, juce::roundToInt (0.055f * size)),
                          { 0, std::max (1, juce::roundToInt (0.025f * size)) })
            .drawForPath (g, circle);
    }

    // Body.
    {
        // Hover lightens only the top colour, and inverted shading swaps the pair after that
        // choice, so the lighter colour then sits at the bottom.
        auto top = juce::Colour (hovered ? 0xff57384bu : 0xff361128u);
        auto bottom = juce::Colour (0xff020102u);
        auto* knob = dynamic_cast<AstrelKnob*> (&slider);

        if (knob != nullptr && knob->hasInvertedBodyShading())
            std::swap (top, bottom);

        juce::ColourGradient gradient (top, centre.x, body.getY(), bottom, centre.x, body.getBottom(), false);
        gradient.addColour (0.48, juce::Colour (0xff17050fu));
        g.setGradientFill (gradient);
        g.fillEllipse (body);
    }

    // Value arc.
    const auto sweep = rotaryEndAngle - rotaryStartAngle;
    // With the constructor's angles of 1.25π to 2.75π the sweep is 1.5π, so position 0.5 lands at
    // 2π, straight up.
    const auto valueAngle = rotaryStartAngle + juce::jlimit (0.0f, 1.0f, sliderPosProportional) * sweep;
    auto arcFrom = rotaryStartAngle;
    auto arcTo = valueAngle;

    if (auto* knob = dynamic_cast<AstrelKnob*> (&slider);
        knob != nullptr && knob->getArcMode() == AstrelKnob::ArcMode::fromCentre)
    {
        // In fromCentre mode the arc spans from the centre value's angle to the value's angle, on
        // either side. The centre value goes through the slider's own range mapping.
        const auto centreProportion = static_cast<float> (slider.valueToProportionOfLength (knob->getArcCentreValue()));
        const auto centreAngle = rotaryStartAngle + juce::jlimit (0.0f, 1.0f, centreProportion) * sweep;
        arcFrom = std::min (valueAngle, centreAngle);
        arcTo = std::max (valueAngle, centreAngle);

        // At the centre itself a short mark shows where the value sits.
        if (arcTo - arcFrom < 0.002f)
        {
            // The mark spans 0.036 radians around the centre.
            arcFrom = centreAngle - 0.018f;
            arcTo = centreAngle + 0.018f;
        }
    }

    // A near-zero arc, e.g. fromStart at the minimum, is not stroked.
    if (arcTo - arcFrom > 0.0001f)
    {
        const auto thickness = juce::jlimit (2.4f, 4.2f, 0.06f * size);
        // The arc sits inside the rim. E.g. at size 60 with a 52.8 body, the thickness is 3.6 and
        // the radius is 26.4 - 2.1 - 1.8 = 22.5.
        const auto radius = diameter / 2.0f - std::max (0.035f * size, 2.0f) - thickness / 2.0f;
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, arcFrom, arcTo, true);
        // The fill colour is made opaque; any fading comes only from the disabled layer.
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId).withAlpha (1.0f));
        g.strokePath (arc,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Rim.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x57));
    // Inset half a pixel and shrunk by one, so the 1-pixel stroke stays within the body's edge.
    g.drawEllipse (body.getX() + 0.5f,
                   body.getY() + 0.5f,
                   std::max (diameter - 1.0f, 0.0f),
                   std::max (diameter - 1.0f, 0.0f),
                   1.0f);

    if (! enabled)
        g.endTransparencyLayer();
}

//==============================================================================
AstrelKnob::AstrelKnob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    // Dragging 260 pixels covers the whole range in mouseDrag. Velocity mode stays off, but its
    // parameters make Shift the swappable key that mouseDrag reads for fine drags.
    setMouseDragSensitivity (260);
    setVelocityBasedMode (false);
    setVelocityModeParameters (0.18, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    setScrollWheelEnabled (false);
    setPopupMenuEnabled (false);
    setWantsKeyboardFocus (true);
    // Alt with a double-click returns the value to 0.0 in the slider's own units.
    setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (valueColour));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::black);
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    // The look-and-feel is a member, so the destructor detaches it before the member is destroyed.
    setLookAndFeel (&lookAndFeel);
}

AstrelKnob::~AstrelKnob()
{
    setLookAndFeel (nullptr);
}

void AstrelKnob::mouseEnter (const juce::MouseEvent& event)
{
    juce::Slider::mouseEnter (event);

    if (onHoverChanged)
        onHoverChanged (true, event.mods);
}

void AstrelKnob::mouseExit (const juce::MouseEvent& event)
{
    juce::Slider::mouseExit (event);

    if (onHoverChanged)
        onHoverChanged (false, event.mods);
}

void AstrelKnob::mouseDown (const juce::MouseEvent& event)
{
    // The callback sees the press before the slider does. The drag origin and position are taken
    // after the base handling, from the value the press leaves.
    if (onMouseDownWithModifiers)
        onMouseDownWithModifiers (event.mods);

    juce::Slider::mouseDown (event);

    lastDragPosition = event.position;
    dragProportion = valueToProportionOfLength (getValue());
}

void AstrelKnob::mouseDrag (const juce::MouseEvent& event)
{
    // The slider's own fine mode moves by a speed curve per mouse event, which leaves a slow
    // drag of a pixel per event where it was; this one follows the distance instead.
    if (! isEnabled() || getThumbBeingDragged() < 0 || getMouseDragSensitivity() <= 0)
        return;

    // Moving right or up both increase the value; e.g. 10 right and 5 down is a step of 5, which
    // is 5/260 of the range, or 5/2600 with Shift.
    const auto step = (event.position.x - lastDragPosition.x) + (lastDragPosition.y - event.position.y);
    lastDragPosition = event.position;

    // Shift is read at each event, so pressing it mid-drag changes the rate from that point on
    // without a jump.
    const auto fine = getVelocityModeIsSwappable() && event.mods.isShiftDown();
    const auto pixelsForFullRange = getMouseDragSensitivity() * (fine ? fineDragDivisor : 1.0);
    dragProportion += static_cast<double> (step) / pixelsForFullRange;

    // Listeners are notified synchronously, within this drag event.
    setValue (proportionOfLengthToValue (juce::jlimit (0.0, 1.0, dragProportion)), juce::sendNotificationSync);
}

void AstrelKnob::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    juce::Slider::modifierKeysChanged (modifiers);

    if (onModifierKeysChanged)
        onModifierKeysChanged (modifiers);
}

// The arc settings are read during drawing, so changing them repaints.
void AstrelKnob::setArcMode (ArcMode mode, double centreValue)
{
    arcMode = mode;
    arcCentreValue = centreValue;
    repaint();
}

void AstrelKnob::setInvertedBodyShading (bool inverted)
{
    invertedBodyShading = inverted;
    repaint();
}
