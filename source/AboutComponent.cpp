/*
 * Runs the About overlay. The constructor styles seven labels, wires the link's click and calls
 * refresh, so the version row is filled before the first layout. resized and paint both derive
 * their geometry from getCardBounds and getInnerPanelBounds, so for a given size the labels and
 * the painted card always line up. Three paths lead to onClose: a press outside the card, a bare
 * Escape, and the link, which first hands its address to openAddress. LinkLabel takes its own
 * clicks through a PrimaryClick; the other labels let clicks through to the overlay.
 */
#include "AboutComponent.h"

#include "JuceCompat.h"

namespace
{
    using AstrelColours::white;

    // A negative width or height becomes zero before rounding, so a panel too small for its
    // margins gives empty label bounds; e.g. a card 30 wide gives the title a width of 30 - 44 =
    // -14, set to 0.
    juce::Rectangle<int> rowBounds (float x, float y, float width, float height)
    {
        return juce::Rectangle<float> (x, y, std::max (width, 0.0f), std::max (height, 0.0f)).toNearestInt();
    }

    // Sets the text without notifying listeners and removes the border, so each row rectangle from
    // resized is the text's own area.
    void styleLabel (juce::Label& label, const juce::String& text, float fontHeight, bool bold, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (JuceCompat::defaultFont (fontHeight, bold));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setEditable (false, false, false);
        label.setBorderSize ({});
    }
} // namespace

AboutComponent::LinkLabel::LinkLabel()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setColour (juce::Label::textColourId, juce::Colour (normalColour));
}

// Hover changes only the text colour; hovered is kept for isHovered.
void AboutComponent::LinkLabel::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    setColour (juce::Label::textColourId, juce::Colour (hoverColour));
}

void AboutComponent::LinkLabel::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    setColour (juce::Label::textColourId, juce::Colour (normalColour));
}

// The press is passed on to click, whose released() check in mouseUp decides whether the release
// counts as a click.
void AboutComponent::LinkLabel::mouseDown (const juce::MouseEvent& event)
{
    juce::Label::mouseDown (event);
    click.pressed (event);
}

void AboutComponent::LinkLabel::mouseUp (const juce::MouseEvent& event)
{
    // onClick runs only when click.released accepts the release on this label and a handler is
    // set.
    if (click.released (event, *this) && onClick)
        onClick();
}

//==============================================================================
AboutComponent::AboutComponent (
    juce::String product, juce::String subtitleText, juce::String developer, juce::String footer, juce::String link)
    : productName (std::move (product))
    , subtitle (std::move (subtitleText))
    , developerLine (std::move (developer))
    , footerText (std::move (footer))
    , linkText (std::move (link))
{
    // Only the title is bold and fully white; the footer's alpha is the lowest of the white rows.
    styleLabel (titleLabel, productName, 23.0f, true, juce::Colours::white);
    styleLabel (subtitleLabel, subtitle, 13.5f, false, white (0xd6));
    styleLabel (versionLabel, {}, 13.0f, false, white (0xb8));
    styleLabel (developerLabel, developerLine, 13.0f, false, white (0xb8));
    styleLabel (linkLabel, linkText, 13.0f, false, juce::Colour (LinkLabel::normalColour));
    styleLabel (footerLabel, footerText, 11.5f, false, white (0x80));
    // The problem row uses the warning colour and starts empty. Top-left justification and a
    // 30-pixel row leave room for a second line, and a minimum horizontal scale of 1 keeps the
    // text from being squeezed narrower.
    styleLabel (fieldLabel, {}, 11.5f, false, juce::Colour (AstrelColours::warning));
    fieldLabel.setJustificationType (juce::Justification::topLeft);
    fieldLabel.setMinimumHorizontalScale (1.0f);

    // Every label but the link passes clicks on to AboutComponent::mouseDown; these labels lie
    // inside the card, so a press on them does not close the overlay.
    for (auto* label : { &titleLabel, &subtitleLabel, &versionLabel, &developerLabel, &fieldLabel, &footerLabel })
        label->setInterceptsMouseClicks (false, false);

    for (auto* label : { &titleLabel, &subtitleLabel, &versionLabel, &developerLabel, &fieldLabel })
        addAndMakeVisible (*label);

    addAndMakeVisible (linkLabel);
    addAndMakeVisible (footerLabel);
    linkLabel.setTooltip ("Open " + addressForLinkText (linkText) + " in the web browser");

    // The link opens its address and then closes the overlay, skipping either step whose callback
    // is empty; the address is rebuilt from linkText at each click.
    linkLabel.onClick = [this] {
        if (openAddress)
            openAddress (juce::URL (addressForLinkText (linkText)));

        if (onClose)
            onClose();
    };

    // Keyboard focus is needed for Escape to reach keyPressed.
    setWantsKeyboardFocus (true);
    refresh();
}

juce::String AboutComponent::addressForLinkText (const juce::String& text)
{
    return text.startsWithIgnoreCase ("http") ? text : "https://" + text;
}

void AboutComponent::refresh (const juce::String& fieldProblem)
{
    fieldLabel.setText (fieldProblem, juce::dontSendNotification);

    // A blank or all-space version falls back to 1.0.0, so the row never reads "Version " alone.
    auto version = juce::String (JucePlugin_VersionString).trim();

    if (version.isEmpty())
        version = "1.0.0";

    versionLabel.setText ("Version " + version, juce::dontSendNotification);
}

juce::Rectangle<float> AboutComponent::getCardBounds() const
{
    // The card is at most 392 by 300, or 460 by 318 once the overlay is wider than 620. It is then
    // fitted inside a 24-pixel margin and centred; e.g. 700 by 320 leaves 652 by 272, so the card
    // is 460 by 272.
    const auto available = getLocalBounds().toFloat().reduced (24.0f);
    const bool wide = getWidth() > 620;
    const auto cardWidth = std::min (wide ? 460.0f : 392.0f, std::max (available.getWidth(), 0.0f));
    const auto cardHeight = std::min (wide ? 318.0f : 300.0f, std::max (available.getHeight(), 0.0f));
    return juce::Rectangle<float> (cardWidth, cardHeight).withCentre (available.getCentre());
}

juce::Rectangle<float> AboutComponent::getInnerPanelBounds (juce::Rectangle<float> card) const
{
    // The inner panel starts 92 below the card's 22-pixel inset, under the title and subtitle, and
    // ends 16 above the bottom inset; e.g. a 300-high card gives inside 256, rest 164 and a panel
    // 148 high.
    const auto inside = std::max (card.getHeight() - 44.0f, 0.0f);
    const auto topOffset = std::min (inside, 92.0f);
    const auto rest = inside - topOffset;
    return { card.getX() + 22.0f,
             card.getY() + 22.0f + topOffset,
             card.getWidth() - 44.0f,
             rest - std::min (rest, 16.0f) };
}

void AboutComponent::resized()
{
    const auto card = getCardBounds();
    const auto inner = getInnerPanelBounds (card);

    titleLabel.setBounds (rowBounds (card.getX() + 22.0f, card.getY() + 18.0f, card.getWidth() - 44.0f, 30.0f));
    subtitleLabel.setBounds (
        rowBounds (card.getX() + 22.0f, card.getY() + 18.0f + 30.0f + 2.0f, card.getWidth() - 44.0f, 20.0f));

    // The rows use an 18-pixel side margin and fixed offsets from the panel's top; only the footer
    // is anchored to the panel's bottom, ending 15 above it.
    const auto rowX = inner.getX() + 18.0f;
    const auto rowWidth = inner.getWidth() - 36.0f;
    const auto versionY = inner.getY() + 15.0f;
    versionLabel.setBounds (rowBounds (rowX, versionY, rowWidth, 20.0f));
    developerLabel.setBounds (rowBounds (rowX, versionY + 26.0f, rowWidth, 20.0f));
    fieldLabel.setBounds (rowBounds (rowX, versionY + 50.0f, rowWidth, 30.0f));
    linkLabel.setBounds (rowBounds (rowX, versionY + 86.0f, rowWidth, 20.0f));
    footerLabel.setBounds (rowBounds (rowX, inner.getBottom() - 15.0f - 20.0f, rowWidth, 20.0f));
}

void AboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xad));

    const auto card = getCardBounds();
    juce::Path cardShape;
    cardShape.addRoundedRectangle (card, 16.0f);
    // The shadow comes from the same rounded path and is drawn before the fill, which then covers
    // the part under the card.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x7a), 22, { 0, 8 }).drawForPath (g, cardShape);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff360b28u),
                                             card.getTopLeft(),
                                             juce::Colour (0xff050004u),
                                             card.getBottomRight(),
                                             false));
    g.fillPath (cardShape);

    {
        // The glow ellipses reach past the card, so the clip is narrowed to the card's rectangle
        // inside a saved state that is restored before the border.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (card.toNearestInt());
        g.setColour (AstrelColours::withAlphaByte (juce::Colour (AstrelColours::purple), 0x1a));
        g.fillEllipse (card.getX() + card.getWidth() - 150.0f, card.getY() - 86.0f, 210.0f, 170.0f);
        g.setColour (AstrelColours::withAlphaByte (juce::Colour (AstrelColours::value), 0x13));
        g.fillEllipse (card.getX() - 78.0f, card.getY() + card.getHeight() - 118.0f, 170.0f, 145.0f);
    }

    g.setColour (white (0x16));
    g.drawRoundedRectangle (card, 16.0f, 1.0f);

    const auto inner = getInnerPanelBounds (card);
    juce::Path innerShape;
    innerShape.addRoundedRectangle (inner, 11.0f);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x47), 10, { 0, 3 }).drawForPath (g, innerShape);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xeb2e0922u),
                                             inner.getTopLeft(),
                                             juce::Colour (0xf5090207u),
                                             inner.getBottomRight(),
                                             false));
    g.fillPath (innerShape);
    g.setColour (white (0x1d));
    g.drawRoundedRectangle (inner, 11.0f, 1.0f);

    // A faint outline inset 4 pixels; its size is clamped at zero for a tiny panel.
    const auto highlight = juce::Rectangle<float> (inner.getX() + 4.0f,
                                                   inner.getY() + 4.0f,
                                                   std::max (inner.getWidth() - 8.0f, 0.0f),
                                                   std::max (inner.getHeight() - 8.0f, 0.0f));
    g.setColour (white (0x09));
    g.drawRoundedRectangle (highlight, 7.0f, 1.0f);
}

void AboutComponent::mouseDown (const juce::MouseEvent& event)
{
    // Only presses outside the card close the overlay.
    if (! getCardBounds().contains (event.position) && onClose)
        onClose();
}

bool AboutComponent::keyPressed (const juce::KeyPress& key)
{
    // Only Escape with no keyboard modifier counts; held mouse buttons are ignored. The key counts
    // as used even without an onClose, and other keys go on to the parents.
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        if (onClose)
            onClose();

        return true;
    }

    return false;
}
