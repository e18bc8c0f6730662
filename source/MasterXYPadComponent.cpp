#include "MasterXYPadComponent.h"

#include "AstrelParameters.h"
#include "ChaosGlowRaster.h"
#include "JuceCompat.h"
#include "ParameterText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    using AstrelColours::withAlphaByte;
    using AstrelColours::withAlphaFraction;

    void drawDashedLine (juce::Graphics& g, juce::Line<float> line, float thickness)
    {
        if (line.getLength() < 0.1f)
            return;

        const float dashes[] = { 4.0f, 4.0f };
        g.drawDashedLine (line, dashes, 2, thickness);
    }

    const juce::Colour blueColour (MasterXYPadComponent::blue);
    const juce::Colour purpleColour (MasterXYPadComponent::purple);

    constexpr int dotLabelWidth = 80, dotLabelHeight = 15;

    /** A circle as four curves, the way the framework draws an ellipse, clockwise or the
        other way round; a ring is a circle with a smaller one inside it turning the other
        way, which the non-zero rule leaves empty. */
    void addCircle (juce::Path& path, juce::Point<float> c, float r, bool anticlockwise)
    {
        const auto k = r * 0.55228475f;
        const auto s = anticlockwise ? -1.0f : 1.0f;
        path.startNewSubPath (c.x, c.y - r);
        path.cubicTo (c.x + s * k, c.y - r, c.x + s * r, c.y - k, c.x + s * r, c.y);
        path.cubicTo (c.x + s * r, c.y + k, c.x + s * k, c.y + r, c.x, c.y + r);
        path.cubicTo (c.x - s * k, c.y + r, c.x - s * r, c.y + k, c.x - s * r, c.y);
        path.cubicTo (c.x - s * r, c.y - k, c.x - s * k, c.y - r, c.x, c.y - r);
        path.closeSubPath();
    }
} // namespace

MasterXYPadComponent::MasterXYPadComponent (SelectionModel& selectionModel)
    : selection (selectionModel)
{
    chaosGlowImage = juce::Image (juce::Image::ARGB, 1, 1, true);
}

MasterXYPadComponent::~MasterXYPadComponent()
{
    stopTimer();

    if (undo.active && undo.id != 0)
        commandController().endGesture (undo.id, {});
}

//==============================================================================
void MasterXYPadComponent::resized()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    fieldArea = { 58.0f, 40.0f, std::max (0.0f, width - 116.0f), std::max (0.0f, height - 80.0f) };
    chaosGlowImage = juce::Image (juce::Image::ARGB, std::max (1, getWidth()), std::max (1, getHeight()), true);
    glowDirtyArea = {};
}

void MasterXYPadComponent::setStatuses (SharedStatusManager::StatusMap newStatuses)
{
    statuses = std::move (newStatuses);
    anySoloed = std::any_of (statuses.begin(), statuses.end(), [] (const auto& entry) { return entry.second.soloed; });
}

void MasterXYPadComponent::setMeteringFrames (SharedStatusManager::MeteringMap newFrames)
{
    meteringFrames = std::move (newFrames);
}

void MasterXYPadComponent::setSpreadPreviewMode (SelectionSpreadMode mode)
{
    if (mode != spreadPreview)
    {
        spreadPreview = mode;
        repaint();
    }
}

//==============================================================================
juce::Point<float> MasterXYPadComponent::dotPositionFor (const PluginStatus& status) const noexcept
{
    return { fieldArea.getX() + (status.pan + 1.0f) / 2.0f * fieldArea.getWidth(),
             fieldArea.getY() + (1.0f - status.ratio) * fieldArea.getHeight() };
}

juce::Point<float> MasterXYPadComponent::panAndRatioAt (juce::Point<float> position) const noexcept
{
    const auto x = juce::jlimit (fieldArea.getX(), fieldArea.getRight(), position.x);
    const auto y = juce::jlimit (fieldArea.getY(), fieldArea.getBottom(), position.y);
    const auto pan = fieldArea.getWidth() > 0.0f ? 2.0f * (x - fieldArea.getX()) / fieldArea.getWidth() - 1.0f : 0.0f;
    const auto ratio = fieldArea.getHeight() > 0.0f ? 1.0f - (y - fieldArea.getY()) / fieldArea.getHeight() : 0.0f;
    return { pan, ratio };
}

bool MasterXYPadComponent::isAudible (const PluginStatus& status) const noexcept
{
    return status.visible && ! status.muted && (status.soloed || ! anySoloed);
}

juce::Rectangle<float> MasterXYPadComponent::getCompassBounds() const noexcept
{
    return { static_cast<float> (getWidth()) / 2.0f - 18.0f, fieldArea.getY() - 37.0f, 36.0f, 36.0f };
}

MasterXYPadComponent::PositionMap MasterXYPadComponent::getSelectedVisibleDotPositionsFromCurrentStatus() const
{
    PositionMap positions;

    for (const auto& id : selection.getSelectedIDs())
        if (const auto status = statuses.find (id); status != statuses.end() && status->second.visible)
            positions[id] = dotPositionFor (status->second);

    return positions;
}

bool MasterXYPadComponent::getSingleSelectedGuideTarget (juce::String& id, juce::Point<float>& position) const
{
    if (selection.getSelectedIDs().size() != 1)
        return false;

    const auto& only = *selection.getSelectedIDs().begin();
    const auto status = statuses.find (only);

    if (status == statuses.end() || ! status->second.visible)
        return false;

    id = only;
    position = dotPositionFor (status->second);
    return true;
}

float MasterXYPadComponent::getMaxSelectionSpreadFactorForPositions (const PositionMap& positions,
                                                                     juce::Point<float> centre,
                                                                     SelectionSpreadMode mode) const
{
    auto factor = 1000.0f;

    const auto lower = [&factor] (float offset, float edgeOffset) {
        if (std::abs (offset) <= 0.0001f)
            return;

        const auto candidate = edgeOffset / offset;

        if (candidate > 0.0f && candidate < factor)
            factor = candidate;
    };

    for (const auto& [id, p] : positions)
    {
        lower (p.x - centre.x, (p.x > centre.x ? fieldArea.getRight() : fieldArea.getX()) - centre.x);

        if (mode == SelectionSpreadMode::radial)
            lower (p.y - centre.y, (p.y > centre.y ? fieldArea.getBottom() : fieldArea.getY()) - centre.y);
    }

    return juce::jlimit (1.0f, 1000.0f, factor);
}

std::optional<float> MasterXYPadComponent::getConstellationSpreadProportion (bool panOnly) const
{
    const auto positions = getSelectedVisibleDotPositionsFromCurrentStatus();

    if (positions.size() < 2)
        return std::nullopt;

    const auto centre = centreOf (positions);
    const auto mode = panOnly ? SelectionSpreadMode::panOnly : SelectionSpreadMode::radial;

    if (allOnCentre (positions, centre, mode))
        return std::nullopt;

    const auto factor = getMaxSelectionSpreadFactorForPositions (positions, centre, mode);
    return juce::jlimit (0.0f,
                         1.0f,
                         (1.0f / factor - Spread::smallestProportion) / (1.0f - Spread::smallestProportion));
}

juce::String MasterXYPadComponent::panReadoutText (float pan)
{
    return ParameterText::panReadout (pan);
}

juce::String MasterXYPadComponent::depthReadoutText (float ratio)
{
    return ParameterText::depthReadout (ratio);
}

//==============================================================================
void MasterXYPadComponent::updateChaosGlowBuffer()
{
    // The layer starts afresh when an instance turns audible or silent, or is bypassed or
    // brought back; one that leaves does not count.
    const auto flagsOf = [this] (const PluginStatus& status) {
        return GlowFlags { isAudible (status), status.bypass };
    };

    const bool changed = std::any_of (statuses.begin(), statuses.end(), [&] (const auto& entry) {
        const auto previous = previousGlowFlags.find (entry.first);
        return previous == previousGlowFlags.end() || previous->second != flagsOf (entry.second);
    });

    if (changed || previousGlowFlags.size() != statuses.size())
    {
        previousGlowFlags.clear();

        for (const auto& [id, status] : statuses)
            previousGlowFlags.emplace (id, flagsOf (status));
    }

    if (changed)
    {
        chaosGlowImage.clear (chaosGlowImage.getBounds());
        glowDirtyArea = {};
    }
    else
    {
        ChaosGlowRaster::fade (chaosGlowImage, glowDirtyArea);
    }

    for (const auto& [id, status] : statuses)
    {
        if (! isAudible (status))
            continue;

        const auto centre = dotPositionFor (status);
        float sideRms = 0.0f, chaos = 0.0f;

        if (const auto frame = meteringFrames.find (id); frame != meteringFrames.end())
        {
            sideRms = frame->second.sideRms;
            chaos = frame->second.chaos;
        }

        const auto radius = (chaos * 20.0f + 1.0f) * 5.0f * (std::sqrt (std::max (sideRms, 0.0f)) * 7.0f + 1.0f);
        const auto colour = status.bypass ? juce::Colours::darkgrey : purpleColour;
        const auto touched =
            ChaosGlowRaster::drawRing (chaosGlowImage,
                                       centre,
                                       radius,
                                       colour,
                                       { 2.5f, static_cast<juce::uint8> (status.bypass ? 0x38 : 0x2e) },
                                       { 1.5f, static_cast<juce::uint8> (status.bypass ? 0x8c : 0xf2) });
        glowDirtyArea = glowDirtyArea.isEmpty() ? touched : glowDirtyArea.getUnion (touched);
    }
}

//==============================================================================
void MasterXYPadComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    g.setColour (AstrelColours::white (0xb2));
    g.drawLine ({ fieldArea.getBottomLeft(), fieldArea.getBottomRight() }, 0.5f);
    g.drawLine (fieldArea.getCentreX(), fieldArea.getBottom(), fieldArea.getCentreX(), fieldArea.getY(), 0.5f);

    // Only the part of the glow layer that was ever drawn, pixel for pixel.
    if (const auto glow = glowDirtyArea.getIntersection (g.getClipBounds()); ! glow.isEmpty())
        g.drawImage (chaosGlowImage,
                     glow.getX(),
                     glow.getY(),
                     glow.getWidth(),
                     glow.getHeight(),
                     glow.getX(),
                     glow.getY(),
                     glow.getWidth(),
                     glow.getHeight());

    juce::String guideID;
    juce::Point<float> guideDot;

    if (getSingleSelectedGuideTarget (guideID, guideDot))
        drawGuides (g, guideDot);

    drawDots (g);
    drawSelectionGuideReadouts (g);
    drawSpreadOverlay (g);
    drawCompass (g);

    if (rubberBand.active)
    {
        g.setColour (AstrelColours::white (0x26));
        g.fillRect (rubberBand.bounds);
        g.setColour (AstrelColours::white (0x80));
        g.drawRect (rubberBand.bounds, 1.0f);
    }
}

void MasterXYPadComponent::drawGuides (juce::Graphics& g, juce::Point<float> dot) const
{
    const auto style = [this] (GuideKind kind) {
        if (guideDrag.guide == kind)
            return std::make_pair (1.0f, 1.5f);

        if (hover.guide == kind)
            return std::make_pair (0.82f, 1.25f);

        return std::make_pair (0.65f, 1.0f);
    };

    const auto [depthAlpha, depthThickness] = style (GuideKind::depth);
    g.setColour (withAlphaFraction (blueColour, depthAlpha));
    drawDashedLine (g, { fieldArea.getX(), dot.y, fieldArea.getRight(), dot.y }, depthThickness);

    const auto [panAlpha, panThickness] = style (GuideKind::pan);
    g.setColour (withAlphaFraction (blueColour, panAlpha));
    drawDashedLine (g, { dot.x, fieldArea.getBottom(), dot.x, fieldArea.getY() }, panThickness);
}

void MasterXYPadComponent::drawDots (juce::Graphics& g) const
{
    // The outlines and level rings go into one path per colour: a mix has dozens of dots, and
    // filling a path for every ring and outline cost more than all else the pad draws. Then
    // the filled dots of the selection, then every name on top.
    std::map<juce::uint32, juce::Path> outlines, fills;

    const auto addRing = [&outlines] (juce::Colour colour, juce::Point<float> centre, float radius, float width) {
        auto& path = outlines[colour.getARGB()];
        addCircle (path, centre, radius + width * 0.5f, false);
        addCircle (path, centre, std::max (0.0f, radius - width * 0.5f), true);
    };

    for (const auto& [id, status] : statuses)
    {
        if (! status.visible)
            continue;

        const auto centre = dotPositionFor (status);
        const bool audible = isAudible (status);
        const bool selected = selection.isSelected (id);

        if (selected)
            addCircle (fills[withAlphaFraction (blueColour, audible ? 1.0f : 0.45f).getARGB()], centre, 6.0f, false);
        else
            addRing (AstrelColours::white (audible ? 0xeb : 0x59), centre, 6.0f, 1.35f);

        if (audible)
        {
            const auto frame = meteringFrames.find (id);
            const auto midRms = frame != meteringFrames.end() ? std::max (frame->second.midRms, 0.0f) : 0.0f;
            const auto radius = 6.0f + 68.0f * std::sqrt (midRms);
            const auto colour = status.bypass ? withAlphaByte (juce::Colours::darkgrey, 0xb8)
                                              : (selected ? blueColour : juce::Colours::white);
            addRing (colour, centre, radius, 1.0f);
        }
    }

    for (const auto* shapes : { &outlines, &fills })
    {
        for (const auto& [argb, path] : *shapes)
        {
            g.setColour (juce::Colour (argb));
            g.fillPath (path);
        }
    }

    for (const auto& [id, status] : statuses)
    {
        if (! status.visible)
            continue;

        const auto centre = dotPositionFor (status);
        const juce::Rectangle<int> labelArea ((int) (centre.x + 9.0f),
                                              (int) (centre.y - 10.0f),
                                              dotLabelWidth,
                                              dotLabelHeight);

        if (status.trackName.isNotEmpty() && g.clipRegionIntersects (labelArea))
        {
            g.setColour (isAudible (status) ? juce::Colours::white : AstrelColours::white (0x59));
            dotLabelLayout (status.trackName)
                .draw (g, juce::AffineTransform::translation ((float) labelArea.getX(), (float) labelArea.getY()));
        }
    }

    if (dotLabelLayouts.size() > 2 * statuses.size() + 16)
        dotLabelLayouts.clear();
}

const juce::GlyphArrangement& MasterXYPadComponent::dotLabelLayout (const juce::String& trackName) const
{
    auto layout = dotLabelLayouts.find (trackName);

    if (layout == dotLabelLayouts.end())
    {
        // What drawing the name into its box with the framework's drawText lays out: cut with
        // an ellipsis to the box's width, centred vertically, from the left.
        juce::GlyphArrangement arrangement;
        arrangement.addCurtailedLineOfText (JuceCompat::defaultFont (12.0f),
                                            trackName,
                                            0.0f,
                                            0.0f,
                                            (float) dotLabelWidth,
                                            true);
        arrangement.justifyGlyphs (0,
                                   arrangement.getNumGlyphs(),
                                   0.0f,
                                   0.0f,
                                   (float) dotLabelWidth,
                                   (float) dotLabelHeight,
                                   juce::Justification::centredLeft);
        layout = dotLabelLayouts.emplace (trackName, std::move (arrangement)).first;
    }

    return layout->second;
}

void MasterXYPadComponent::drawSelectionGuideReadouts (juce::Graphics& g) const
{
    juce::String id;
    juce::Point<float> dot;

    if (! getSingleSelectedGuideTarget (id, dot))
        return;

    const auto status = statuses.find (id);

    if (status == statuses.end())
        return;

    const bool panEmphasised = guideDrag.guide == GuideKind::pan || hover.guide == GuideKind::pan;
    const bool depthEmphasised = guideDrag.guide == GuideKind::depth || hover.guide == GuideKind::depth;

    const auto tickColour = [] (bool emphasised) { return emphasised ? blueColour : withAlphaByte (blueColour, 0xa6); };

    g.setColour (tickColour (panEmphasised));
    g.drawLine (dot.x, fieldArea.getBottom(), dot.x, fieldArea.getBottom() + 5.0f, panEmphasised ? 1.2f : 0.8f);

    const bool onTheRight = status->second.pan >= 0.0f;
    const juce::Point<float> depthCorner (onTheRight ? fieldArea.getRight() + 6.0f : fieldArea.getX() - 55.0f,
                                          dot.y - 8.5f);
    g.setColour (tickColour (depthEmphasised));

    if (onTheRight)
        g.drawLine (fieldArea.getRight(), dot.y, fieldArea.getRight() + 6.0f, dot.y, depthEmphasised ? 1.2f : 0.8f);
    else
        g.drawLine (fieldArea.getX() - 6.0f, dot.y, fieldArea.getX(), dot.y, depthEmphasised ? 1.2f : 0.8f);

    const auto drawBox = [&g] (juce::Point<float> corner, const juce::String& text, bool emphasised) {
        const juce::Rectangle<float> box (corner.x, corner.y, 49.0f, 17.0f);
        g.setColour (withAlphaByte (juce::Colours::black, emphasised ? 0xe0 : 0xc2));
        g.fillRoundedRectangle (box, 3.5f);
        g.setColour (withAlphaFraction (blueColour, emphasised ? 1.0f : 0.72f));
        g.drawRoundedRectangle (box, 3.5f, emphasised ? 1.0f : 0.75f);
        g.setColour (withAlphaFraction (juce::Colour (readoutText), emphasised ? 1.0f : 0.82f));
        g.setFont (JuceCompat::defaultFont (10.5f));
        g.drawText (text,
                    juce::Rectangle<float> (corner.x + 3.0f, corner.y, 43.0f, 17.0f),
                    juce::Justification::centred,
                    false);
    };

    drawBox ({ dot.x - 24.5f, fieldArea.getBottom() + 5.0f }, panReadoutText (status->second.pan), panEmphasised);
    drawBox (depthCorner, depthReadoutText (status->second.ratio), depthEmphasised);
}

MasterXYPadComponent::SelectionSpreadMode MasterXYPadComponent::currentSpreadOverlayMode() const
{
    if (spread.active)
        return spread.mode;

    const bool noGestureOpen = ! undo.active;

    if (hover.inField && hover.modifiers.isCommandDown() && ! rubberBand.active && ! trim.compassDragActive
        && noGestureOpen)
        return spreadPreview != SelectionSpreadMode::none
                   ? spreadPreview
                   : (hover.modifiers.isAltDown() ? SelectionSpreadMode::panOnly : SelectionSpreadMode::radial);

    return spreadPreview;
}

void MasterXYPadComponent::drawSpreadOverlay (juce::Graphics& g) const
{
    if (selection.getSelectedIDs().size() < 2)
        return;

    const auto mode = currentSpreadOverlayMode();

    if (mode == SelectionSpreadMode::none)
        return;

    const auto positions = getSelectedVisibleDotPositionsFromCurrentStatus();

    if (positions.size() < 2)
        return;

    auto centre = spread.centre;

    if (! spread.active)
        centre = centreOf (positions);

    if (mode == SelectionSpreadMode::radial)
    {
        g.setColour (withAlphaByte (blueColour, spread.active ? 0xb8 : 0x85));

        for (const auto& [id, p] : positions)
            drawDashedLine (g, { centre, p }, 1.0f);

        const auto m = spread.active ? 4.0f : 3.2f;
        const auto circle = [&centre] (float radius) {
            return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
        };
        g.setColour (withAlphaByte (juce::Colours::black, 0xb8));
        g.fillEllipse (circle (m + 1.5f));
        g.setColour (withAlphaByte (purpleColour, spread.active ? 0xff : 0xd1));
        g.fillEllipse (circle (m));
        g.setColour (AstrelColours::white (0x8c));
        g.drawEllipse (circle (m + 3.0f), 1.0f);
        return;
    }

    const juce::Rectangle<float> badge (centre.x - 22.0f, centre.y - 9.0f, 44.0f, 18.0f);
    g.setColour (withAlphaByte (juce::Colours::black, 0xb8));
    g.fillRoundedRectangle (badge, 9.0f);

    const auto arrowColour = withAlphaByte (blueColour, spread.active ? 0xff : 0xe0);
    g.setColour (arrowColour);
    g.drawLine (centre.x - 15.0f, centre.y, centre.x + 15.0f, centre.y, 1.5f);

    juce::Path heads;
    heads
        .addTriangle (centre.x - 15.0f, centre.y, centre.x - 10.0f, centre.y - 4.0f, centre.x - 10.0f, centre.y + 4.0f);
    heads
        .addTriangle (centre.x + 15.0f, centre.y, centre.x + 10.0f, centre.y - 4.0f, centre.x + 10.0f, centre.y + 4.0f);
    g.fillPath (heads);

    g.setColour (AstrelColours::white (0x33));
    g.drawRoundedRectangle (badge, 9.0f, 1.0f);
}

void MasterXYPadComponent::drawCompass (juce::Graphics& g)
{
    compassBounds = getCompassBounds();
    const auto centre = compassBounds.getCentre();
    float purpleAlpha = 0.65f, blueAlpha = 0.65f;
    int dotAlpha = 0x6b;

    const bool animated =
        hover.compass || (hover.inField && hover.modifiers.isCommandDown() && selection.getSelectedIDs().empty());

    if (trim.compassDragActive)
    {
        const bool undecided = trim.axis == TrimAxis::undecided;
        purpleAlpha = trim.scalesDepth() ? 1.0f : (undecided ? 0.65f : 0.0f);
        blueAlpha = trim.scalesPan() ? 1.0f : (undecided ? 0.65f : 0.0f);
        dotAlpha = 0xb2;
    }
    else if (animated)
    {
        const auto t = static_cast<float> (juce::Time::getMillisecondCounterHiRes());
        const auto u = std::sin (0.0052f * t) * 0.5f + 0.5f;
        const auto e = u * u * (3.0f - 2.0f * u);
        purpleAlpha = 0.42f + 0.58f * (1.0f - e);
        blueAlpha = 0.42f + 0.58f * e;
        dotAlpha = 0x94;

        const auto halo = compassBounds.expanded (3.0f);
        g.setColour (AstrelColours::white (0x09));
        g.fillEllipse (halo);
        g.setColour (AstrelColours::white (0x13));
        g.drawEllipse (halo, 1.0f);
    }

    const auto x = compassBounds.getX(), y = compassBounds.getY(), w = compassBounds.getWidth(),
               h = compassBounds.getHeight();
    const auto cx = centre.x, cy = centre.y;

    juce::Path vertical, horizontal;
    vertical.addTriangle (cx, y + 2.0f, cx - 5.0f, cy - 6.0f, cx + 5.0f, cy - 6.0f);
    vertical.addTriangle (cx, y + h - 2.0f, cx - 5.0f, cy + 6.0f, cx + 5.0f, cy + 6.0f);
    horizontal.addTriangle (x + 2.0f, cy, cx - 6.0f, cy - 5.0f, cx - 6.0f, cy + 5.0f);
    horizontal.addTriangle (x + w - 2.0f, cy, cx + 6.0f, cy - 5.0f, cx + 6.0f, cy + 5.0f);

    g.setColour (withAlphaFraction (purpleColour, purpleAlpha));
    g.fillPath (vertical);
    g.setColour (withAlphaFraction (blueColour, blueAlpha));
    g.fillPath (horizontal);

    g.setColour (AstrelColours::white (dotAlpha));
    g.fillEllipse (cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
}

//==============================================================================
namespace
{
    constexpr float dotHitRadius = 30.0f;
    constexpr float guideHitDistance = 6.0f;
    constexpr float valueTolerance = 0.000001f;
    constexpr double wheelGestureTimeoutMs = 260.0;
    constexpr int animationTimerMs = 33;
} // namespace

AstrelCommandController& MasterXYPadComponent::commandController()
{
    return sharedStatusManager->getCommandController();
}

juce::String MasterXYPadComponent::findClosestVisibleDotID (juce::Point<float> point, float, float& distance) const
{
    juce::String closest;
    distance = std::numeric_limits<float>::max();

    for (const auto& [id, status] : statuses)
    {
        if (! status.visible)
            continue;

        const auto d = point.getDistanceFrom (dotPositionFor (status));

        if (d <= dotHitRadius && d < distance)
        {
            closest = id;
            distance = d;
        }
    }

    if (closest.isEmpty())
        distance = std::numeric_limits<float>::max();

    return closest;
}

MasterXYPadComponent::GuideKind MasterXYPadComponent::hitTestSelectionGuide (juce::Point<float> point) const
{
    juce::String id;
    juce::Point<float> dot;
    float distance = 0.0f;

    if (! fieldArea.contains (point) || ! getSingleSelectedGuideTarget (id, dot)
        || findClosestVisibleDotID (point, dotHitRadius, distance).isNotEmpty())
        return GuideKind::none;

    const auto dx = std::abs (point.x - dot.x);
    const auto dy = std::abs (point.y - dot.y);
    const bool nearDepthGuide = dy <= guideHitDistance;
    const bool nearPanGuide = dx <= guideHitDistance;

    if (nearDepthGuide && nearPanGuide)
        return dx < dy ? GuideKind::pan : GuideKind::depth;

    if (nearDepthGuide)
        return GuideKind::depth;

    return nearPanGuide ? GuideKind::pan : GuideKind::none;
}

bool MasterXYPadComponent::isOverCompass (juce::Point<float> position) const
{
    return getCompassBounds().contains (position);
}

std::vector<juce::String> MasterXYPadComponent::visibleIDs() const
{
    std::vector<juce::String> ids;

    for (const auto& [id, status] : statuses)
        if (status.visible)
            ids.push_back (id);

    return ids;
}

MasterXYPadComponent::PositionMap MasterXYPadComponent::currentDotPositions() const
{
    PositionMap positions;

    for (const auto& [id, status] : statuses)
        positions[id] = dotPositionFor (status);

    return positions;
}

juce::Point<float> MasterXYPadComponent::centreOf (const PositionMap& positions)
{
    juce::Point<float> centre;

    for (const auto& [id, p] : positions)
        centre += p;

    return centre / static_cast<float> (positions.size());
}

bool MasterXYPadComponent::allOnCentre (const PositionMap& positions,
                                        juce::Point<float> centre,
                                        SelectionSpreadMode mode)
{
    return std::all_of (positions.begin(), positions.end(), [&centre, mode] (const auto& entry) {
        const auto& p = entry.second;
        return std::abs (p.x - centre.x) <= 0.0001f
               && (mode == SelectionSpreadMode::panOnly || std::abs (p.y - centre.y) <= 0.0001f);
    });
}

//==============================================================================
bool MasterXYPadComponent::wantsAnimation() const
{
    return hover.compass
           || (hover.inField && hover.modifiers.isCommandDown() && selection.getSelectedIDs().empty()
               && ! trim.compassDragActive);
}

void MasterXYPadComponent::reevaluateTimer()
{
    const bool wanted = wantsAnimation() || wheelGesture.kind != ScrollGestureKind::none;

    if (! wanted)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (animationTimerMs);
}

void MasterXYPadComponent::timerCallback()
{
    timerTick (juce::Time::getMillisecondCounterHiRes());
}

void MasterXYPadComponent::timerTick (double nowMs)
{
    if (wantsAnimation())
        repaint();

    if (wheelGesture.kind != ScrollGestureKind::none && nowMs - wheelGesture.lastEventMs >= wheelGestureTimeoutMs)
        finishScrollGesture();

    reevaluateTimer();
}

void MasterXYPadComponent::updateInteractiveMouseCursor()
{
    if (hover.compass && ! trim.compassDragActive)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }

    const auto guide = guideDrag.isActive() ? guideDrag.guide : hover.guide;

    if (guide == GuideKind::pan)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (guide == GuideKind::depth)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void MasterXYPadComponent::setHoveredGuide (GuideKind guide)
{
    if (hover.guide == guide)
        return;

    hover.guide = guide;
    updateInteractiveMouseCursor();
    repaint();
}

void MasterXYPadComponent::setCompassHovered (bool hovered)
{
    if (hover.compass == hovered)
        return;

    hover.compass = hovered;
    reevaluateTimer();
    updateInteractiveMouseCursor();
    repaint();
}

void MasterXYPadComponent::updateHoverAfterRelease (juce::Point<float> position)
{
    const bool overCompass = isOverCompass (position);
    setCompassHovered (overCompass);
    const auto guide = overCompass ? GuideKind::none : hitTestSelectionGuide (position);

    if (guide != hover.guide)
        setHoveredGuide (guide);
    else
        updateInteractiveMouseCursor();
}

void MasterXYPadComponent::storeMouseState (const juce::MouseEvent& e)
{
    hover.modifiers = e.mods;
    hover.inField = fieldArea.contains (e.position);
}

//==============================================================================
void MasterXYPadComponent::mouseMove (const juce::MouseEvent& e)
{
    storeMouseState (e);

    if (isOverCompass (e.position))
    {
        const bool wanted = ! trim.compassDragActive;

        if (hover.compass != wanted)
            setCompassHovered (wanted);
        else if (! trim.compassDragActive)
            setHoveredGuide (GuideKind::none);

        return;
    }

    if (hover.compass)
    {
        setCompassHovered (false);
        return;
    }

    const auto guide = hitTestSelectionGuide (e.position);

    if (guide != hover.guide)
    {
        setHoveredGuide (guide);
        return;
    }

    reevaluateTimer();

    if (selection.getSelectedIDs().size() != 1)
        repaint();
}

void MasterXYPadComponent::mouseExit (const juce::MouseEvent& e)
{
    hover.modifiers = e.mods;
    hover.inField = false;

    if (hover.compass)
    {
        setCompassHovered (false);
        return;
    }

    if (hover.guide != GuideKind::none)
    {
        setHoveredGuide (GuideKind::none);
        reevaluateTimer();
        return;
    }

    reevaluateTimer();

    if (selection.getSelectedIDs().size() != 1)
        repaint();
}

void MasterXYPadComponent::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    hover.modifiers = modifiers;

    if (! modifiers.isCommandDown())
        finishScrollGesture();

    reevaluateTimer();

    if (hover.inField && selection.getSelectedIDs().size() != 1)
        repaint();
}

//==============================================================================
void MasterXYPadComponent::mouseDown (const juce::MouseEvent& e)
{
    storeMouseState (e);
    finishScrollGesture();

    const auto position = e.position;
    dotDrag.reset();
    dotDrag.pressPosition = position;
    dotDrag.startPositions = currentDotPositions();

    if (isOverCompass (position))
    {
        startCompassTrim (position);
        return;
    }

    rubberBand.reset();
    spread.reset();

    float distance = 0.0f;
    const auto hit = findClosestVisibleDotID (position, dotHitRadius, distance);

    if (e.mods.isCommandDown() && pressStartsSpread (position, hit))
    {
        startMouseSpread (position, e.mods.isAltDown());
        return;
    }

    if (hit.isNotEmpty())
    {
        pressDot (hit, e.mods.isShiftDown());
        return;
    }

    if (const auto guide = hitTestSelectionGuide (position); guide != GuideKind::none)
    {
        startGuideDrag (guide, position);
        return;
    }

    startRubberBand (position);
}

bool MasterXYPadComponent::pressStartsSpread (juce::Point<float> position, const juce::String& hit) const
{
    if (selection.getSelectedIDs().size() < 2)
        return false;

    const auto selected = getSelectedVisibleDotPositionsFromCurrentStatus();
    const bool nearSelectionCentre = selected.size() >= 2 && centreOf (selected).getDistanceFrom (position) <= 12.0f;
    return nearSelectionCentre || (hit.isNotEmpty() && selection.isSelected (hit));
}

void MasterXYPadComponent::startMouseSpread (juce::Point<float> position, bool panOnly)
{
    if (beginSelectionSpread (getSelectedVisibleDotPositionsFromCurrentStatus(),
                              panOnly ? SelectionSpreadMode::panOnly : SelectionSpreadMode::radial,
                              false,
                              panOnly ? "Pan Spread" : "Selection Spread"))
        spread.lastDragPosition = position;
}

void MasterXYPadComponent::pressDot (const juce::String& hit, bool shift)
{
    setHoveredGuide (GuideKind::none);

    if (shift)
    {
        auto ids = selection.getSelectedIDs();

        if (ids.count (hit) > 0)
            ids.erase (hit);
        else
            ids.insert (hit);

        selection.setSelection (std::move (ids));

        if (! selection.isSelected (hit))
        {
            repaint();
            return;
        }
    }
    else if (! selection.isSelected (hit))
    {
        selection.selectOnly (hit);
    }

    trim.reset();

    std::vector<juce::String> ids;

    for (const auto& id : selection.getSelectedIDs())
        if (id.isNotEmpty())
            ids.push_back (id);

    beginUndoGesture (ids.size() > 1 ? "Move Dots" : "Move Dot",
                      ids,
                      UndoGestureKind::moveDots,
                      AstrelCommandOrigin::masterPad);
    repaint();
}

void MasterXYPadComponent::startGuideDrag (GuideKind guide, juce::Point<float> position)
{
    juce::String id;
    juce::Point<float> dot;

    if (getSingleSelectedGuideTarget (id, dot))
    {
        trim.reset();
        guideDrag.guide = guide;
        guideDrag.targetId = id;
        guideDrag.grabOffset = guide == GuideKind::depth ? position.y - dot.y : position.x - dot.x;
        hover.guide = guide;
        updateInteractiveMouseCursor();

        const bool depth = guide == GuideKind::depth;
        beginUndoGesture (depth ? "Adjust Depth" : "Adjust Pan",
                          { id },
                          depth ? UndoGestureKind::adjustDepth : UndoGestureKind::adjustPan,
                          AstrelCommandOrigin::masterPad);

        if (! undo.active)
        {
            guideDrag.reset();
            updateInteractiveMouseCursor();
        }
    }

    repaint();
}

void MasterXYPadComponent::startRubberBand (juce::Point<float> position)
{
    setHoveredGuide (GuideKind::none);
    selection.setSelection ({});
    reevaluateTimer();
    rubberBand.active = true;
    rubberBand.origin = position;
    rubberBand.bounds = { position.x, position.y, 0.0f, 0.0f };
    repaint();
}

void MasterXYPadComponent::mouseDrag (const juce::MouseEvent& e)
{
    storeMouseState (e);
    const auto position = e.position;
    const bool shift = e.mods.isShiftDown();

    if (trim.compassDragActive)
    {
        dragCompassTrim (position, shift);
        return;
    }

    if (spread.active)
    {
        if (! spread.knobDriven)
            dragMouseSpread (position, shift);

        return;
    }

    if (guideDrag.isActive() && guideDrag.targetId.isNotEmpty())
    {
        dragGuide (position);
        return;
    }

    if (rubberBand.active)
    {
        dragRubberBand (position);
        return;
    }

    // Only a press on a dot opens a move; a press that only changed the selection moves nothing.
    if (! selection.getSelectedIDs().empty() && undo.active && undo.kind == UndoGestureKind::moveDots)
        dragSelection (position, shift);
}

void MasterXYPadComponent::dragGuide (juce::Point<float> position)
{
    const auto status = statuses.find (guideDrag.targetId);

    if (status == statuses.end() || ! status->second.visible || ! undo.active)
        return;

    AstrelTargetPatch patch;
    patch.pluginID = guideDrag.targetId;

    if (guideDrag.guide == GuideKind::depth)
    {
        const auto ratio =
            AstrelParameters::clamp (AstrelParameters::Index::ratio,
                                     panAndRatioAt (position - juce::Point (0.0f, guideDrag.grabOffset)).y);

        if (std::abs (ratio - status->second.ratio) <= valueTolerance)
            return;

        status->second.ratio = ratio;
        patch.values.ratio = ratio;
    }
    else
    {
        const auto pan =
            AstrelParameters::clamp (AstrelParameters::Index::pan,
                                     panAndRatioAt (position - juce::Point (guideDrag.grabOffset, 0.0f)).x);

        if (std::abs (pan - status->second.pan) <= valueTolerance)
            return;

        status->second.pan = pan;
        patch.values.pan = pan;
    }

    sendGestureUpdate ({ patch });
}

void MasterXYPadComponent::dragRubberBand (juce::Point<float> position)
{
    const auto spanned = juce::Rectangle<float> (rubberBand.origin, position);
    const auto clipped = spanned.getIntersection (fieldArea);
    rubberBand.bounds = clipped.isEmpty() ? juce::Rectangle<float>() : clipped;

    SelectionModel::IDSet inside;

    if (! clipped.isEmpty())
    {
        const auto& band = rubberBand.bounds;

        for (const auto& [id, status] : statuses)
        {
            if (! status.visible)
                continue;

            const auto p = dotPositionFor (status);

            if (p.x >= band.getX() && p.x <= band.getRight() && p.y >= band.getY() && p.y <= band.getBottom())
                inside.insert (id);
        }
    }

    selection.setSelection (std::move (inside));
    repaint();
}

juce::Point<float> MasterXYPadComponent::constrainedToOneAxis (juce::Point<float> delta)
{
    if (std::abs (delta.y) <= std::abs (delta.x))
        return { delta.x, 0.0f };

    return { 0.0f, delta.y };
}

std::vector<AstrelTargetPatch> MasterXYPadComponent::buildMovePatches (juce::Point<float> delta, bool writeToStatuses)
{
    std::vector<AstrelTargetPatch> patches;

    for (const auto& id : selection.getSelectedIDs())
    {
        const auto status = statuses.find (id);
        const auto start = dotDrag.startPositions.find (id);

        if (status == statuses.end() || start == dotDrag.startPositions.end())
            continue;

        const auto values = panAndRatioAt (start->second + delta);

        AstrelTargetPatch patch;
        patch.pluginID = id;
        patch.values.pan = values.x;
        patch.values.ratio = values.y;

        if (writeToStatuses)
            patch.values.applyTo (status->second);

        patches.push_back (std::move (patch));
    }

    return patches;
}

void MasterXYPadComponent::dragSelection (juce::Point<float> position, bool shift)
{
    auto delta = position - dotDrag.pressPosition;

    if (shift)
        delta = constrainedToOneAxis (delta);

    // Back at the press point after moving, the dots go back to where they started.
    if (delta.isOrigin() && ! undo.changed)
        return;

    const auto patches = buildMovePatches (delta, true);

    if (! patches.empty())
    {
        commandController().updateGesture (undo.id, patches);
        undo.changed = true;
        dotDrag.lastPosition = position;
        dotDrag.lastShift = shift;
    }

    updateChaosGlowBuffer();
    repaint();
}

void MasterXYPadComponent::sendGestureUpdate (const std::vector<AstrelTargetPatch>& patches)
{
    commandController().updateGesture (undo.id, patches);
    undo.changed = true;
    updateChaosGlowBuffer();
    repaint();
}

void MasterXYPadComponent::mouseUp (const juce::MouseEvent& e)
{
    storeMouseState (e);

    // The inspector's knob owns a spread it drives; a click on the pad does not end it.
    const bool ownsGesture = undo.active && ! (spread.active && spread.knobDriven);
    const auto finalPatches =
        ownsGesture && undo.changed ? finalPatchesOfOpenGesture() : std::vector<AstrelTargetPatch>();

    endCompassDrag();
    endRubberBand();

    const bool mouseSpreadWasRunning = spread.active && ! spread.knobDriven;

    if (ownsGesture)
        endUndoGesture (finalPatches);

    endGuideDrag();

    if (mouseSpreadWasRunning)
        repaint();

    updateHoverAfterRelease (e.position);
}

std::vector<AstrelTargetPatch> MasterXYPadComponent::finalPatchesOfOpenGesture()
{
    switch (undo.kind)
    {
        case UndoGestureKind::moveDots:
        {
            auto delta = dotDrag.lastPosition - dotDrag.pressPosition;

            if (dotDrag.lastShift)
                delta = constrainedToOneAxis (delta);

            return buildMovePatches (delta, false);
        }

        case UndoGestureKind::adjustDepth:
        case UndoGestureKind::adjustPan:
            if (const auto patch = guidePatchForTarget())
                return { *patch };

            break;

        case UndoGestureKind::wholefieldTrim:
            return buildTrimPatches (false);

        case UndoGestureKind::selectionSpread:
            if (spread.startPositions.size() >= 2)
                return buildSelectionSpreadPatchesForFactor (spread.lastFactor, false);

            break;

        case UndoGestureKind::none:
            break;
    }

    return {};
}

std::optional<AstrelTargetPatch> MasterXYPadComponent::guidePatchForTarget() const
{
    const auto status = statuses.find (guideDrag.targetId);

    if (status == statuses.end())
        return std::nullopt;

    AstrelTargetPatch patch;
    patch.pluginID = guideDrag.targetId;

    if (undo.kind == UndoGestureKind::adjustDepth)
        patch.values.ratio = status->second.ratio;
    else
        patch.values.pan = status->second.pan;

    return patch;
}

void MasterXYPadComponent::endCompassDrag()
{
    if (! trim.compassDragActive)
        return;

    trim.endCompassDrag();
    repaint();
}

void MasterXYPadComponent::endRubberBand()
{
    if (! rubberBand.active)
        return;

    rubberBand.reset();
    repaint();
}

void MasterXYPadComponent::endGuideDrag()
{
    if (! guideDrag.isActive())
        return;

    guideDrag.reset();
    repaint();
}

void MasterXYPadComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    storeMouseState (e);
    finishScrollGesture();

    float distance = 0.0f;
    const auto hit = findClosestVisibleDotID (e.position, dotHitRadius, distance);

    if (hit.isEmpty())
        return;

    if (undo.active)
        endUndoGesture ({});

    beginUndoGesture ("Reset Dot", { hit }, UndoGestureKind::moveDots, AstrelCommandOrigin::masterPad);
    selection.selectOnly (hit);

    if (const auto status = statuses.find (hit); status != statuses.end())
    {
        status->second.pan = 0.0f;
        status->second.ratio = 0.0f;
    }

    trim.reset();
    spread.reset();
    rubberBand.reset();
    updateChaosGlowBuffer();
    repaint();
    undo.changed = true;

    AstrelTargetPatch patch;
    patch.pluginID = hit;
    patch.values.pan = 0.0f;
    patch.values.ratio = 0.0f;
    endUndoGesture ({ patch });
}

//==============================================================================
std::uint32_t MasterXYPadComponent::maskForGesture (UndoGestureKind kind) const
{
    constexpr std::uint32_t pan = AstrelParameterMask::pan, ratio = AstrelParameterMask::ratio;

    switch (kind)
    {
        case UndoGestureKind::wholefieldTrim:
            return trim.axis == TrimAxis::depth ? ratio : (trim.axis == TrimAxis::pan ? pan : pan | ratio);
        case UndoGestureKind::selectionSpread:
            return spread.mode == SelectionSpreadMode::panOnly ? pan : pan | ratio;
        case UndoGestureKind::adjustDepth:
            return ratio;
        case UndoGestureKind::adjustPan:
            return pan;
        case UndoGestureKind::moveDots:
        case UndoGestureKind::none:
            break;
    }

    return pan | ratio;
}

void MasterXYPadComponent::beginUndoGesture (const juce::String& name,
                                             const std::vector<juce::String>& ids,
                                             UndoGestureKind kind,
                                             AstrelCommandOrigin origin)
{
    if (ids.empty())
        return;

    undo.reset();
    undo.active = true;
    undo.kind = kind;
    undo.id = commandController().beginGesture (name, ids, origin, maskForGesture (kind));

    if (undo.id == 0)
        undo.reset();
}

void MasterXYPadComponent::endUndoGesture (const std::vector<AstrelTargetPatch>& finalPatches)
{
    if (! undo.active)
        return;

    const auto id = undo.id;
    undo.reset();

    if (spread.active)
        spread.reset();

    if (id == 0)
        return;

    if (finalPatches.empty())
        commandController().cancelGesture (id);
    else
        commandController().endGesture (id, finalPatches);
}

//==============================================================================
void MasterXYPadComponent::resetTrimAndSpreadState()
{
    trim.reset();
    spread.reset();
}

bool MasterXYPadComponent::beginSelectionSpread (const PositionMap& positions,
                                                 SelectionSpreadMode mode,
                                                 bool knobDriven,
                                                 const juce::String& name)
{
    if (positions.size() < 2 || undo.active || mode == SelectionSpreadMode::none)
        return false;

    const auto centre = centreOf (positions);

    if (allOnCentre (positions, centre, mode))
    {
        spread.reset();
        return false;
    }

    spread.reset();
    spread.startPositions = positions;
    spread.centre = centre;
    spread.mode = mode;
    const auto widest = getMaxSelectionSpreadFactorForPositions (positions, centre, mode);
    spread.baseProportion = spread.currentProportion = widest > 1.0f ? 1.0f / widest : 1.0f;
    spread.minProportion = std::min (spread.baseProportion, Spread::smallestProportion);
    spread.active = true;
    spread.knobDriven = knobDriven;
    trim.reset();

    std::vector<juce::String> ids;

    for (const auto& [id, p] : positions)
        ids.push_back (id);

    beginUndoGesture (name, ids, UndoGestureKind::selectionSpread, AstrelCommandOrigin::masterPad);

    if (! undo.active)
    {
        spread.reset();
        repaint();
        return false;
    }

    repaint();
    return true;
}

void MasterXYPadComponent::applySelectionSpreadFactor (float factor)
{
    if (! spread.active || spread.startPositions.size() < 2)
        return;

    const auto lowest = spread.minProportion / std::max (spread.baseProportion, 0.0001f);
    const auto highest = getMaxSelectionSpreadFactorForPositions (spread.startPositions, spread.centre, spread.mode);
    const auto f = factor < lowest ? lowest : std::min (factor, highest);

    if (! undo.changed && std::abs (f - 1.0f) < 0.0005f)
    {
        spread.lastFactor = 1.0f;
        return;
    }

    if (std::abs (f - spread.lastFactor) < 0.0001f)
        return;

    spread.lastFactor = f;
    const auto patches = buildSelectionSpreadPatchesForFactor (f, true);

    if (! patches.empty())
        sendGestureUpdate (patches);
}

std::vector<AstrelTargetPatch> MasterXYPadComponent::buildSelectionSpreadPatchesForFactor (float factor,
                                                                                           bool writeToStatuses)
{
    std::vector<AstrelTargetPatch> patches;
    const bool radial = spread.mode != SelectionSpreadMode::panOnly;
    const auto centre = spread.centre;

    for (const auto& [id, start] : spread.startPositions)
    {
        const auto status = statuses.find (id);

        if (status == statuses.end())
            continue;

        const juce::Point<float> scaled { centre.x + (start.x - centre.x) * factor,
                                          radial ? centre.y + (start.y - centre.y) * factor : start.y };
        const auto values = panAndRatioAt (scaled);

        AstrelTargetPatch patch;
        patch.pluginID = id;
        patch.values.pan = values.x;

        if (radial)
            patch.values.ratio = values.y;

        if (writeToStatuses)
            patch.values.applyTo (status->second);

        patches.push_back (std::move (patch));
    }

    return patches;
}

bool MasterXYPadComponent::beginKnobDrivenSpread (bool panOnly)
{
    if (undo.active)
        return false;

    return beginSelectionSpread (getSelectedVisibleDotPositionsFromCurrentStatus(),
                                 panOnly ? SelectionSpreadMode::panOnly : SelectionSpreadMode::radial,
                                 true,
                                 panOnly ? "Pan Spread" : "Constellation Spread");
}

void MasterXYPadComponent::setKnobDrivenSpreadValue (float knobValue)
{
    if (! spread.active || ! spread.knobDriven)
        return;

    spread.currentProportion =
        spread.minProportion + (1.0f - spread.minProportion) * juce::jlimit (0.0f, 1.0f, knobValue);
    applySelectionSpreadFactor (spread.factorForCurrentProportion());
}

void MasterXYPadComponent::endKnobDrivenSpread (float knobValue)
{
    if (! spread.active || ! spread.knobDriven)
        return;

    setKnobDrivenSpreadValue (knobValue);
    endUndoGesture (undo.changed ? finalPatchesOfOpenGesture() : std::vector<AstrelTargetPatch>());
    repaint();
}

void MasterXYPadComponent::dragMouseSpread (juce::Point<float> position, bool shift)
{
    if (spread.startPositions.size() < 2)
        return;

    const auto dy = position.y - spread.lastDragPosition.y;
    spread.lastDragPosition = position;
    const auto k = shift ? 0.0012f : 0.006f;
    spread.currentProportion = juce::jlimit (spread.minProportion, 1.0f, std::exp (-dy * k) * spread.currentProportion);
    applySelectionSpreadFactor (spread.factorForCurrentProportion());
}

//==============================================================================
void MasterXYPadComponent::takeTrimBaseline()
{
    trim.baseRatios.clear();
    trim.basePans.clear();

    for (const auto& [id, status] : statuses)
    {
        if (status.visible)
        {
            trim.baseRatios[id] = status.ratio;
            trim.basePans[id] = status.pan;
        }
    }
}

bool MasterXYPadComponent::dotsStillWhereTheTrimLeftThem() const
{
    // An undo, a redo or an edit from elsewhere may have moved the dots since the last trim;
    // a baseline kept across that would bring the trim back at the next compass drag. The
    // tolerance covers the parameters' steps of 0.001.
    constexpr float tolerance = 0.0015f;

    for (const auto& [id, baseRatio] : trim.baseRatios)
    {
        const auto status = statuses.find (id);
        const auto basePan = trim.basePans.find (id);

        if (status == statuses.end() || basePan == trim.basePans.end())
            return false;

        const auto ratio = AstrelParameters::clamp (AstrelParameters::Index::ratio, baseRatio * trim.depthFactor);
        const auto pan = AstrelParameters::clamp (AstrelParameters::Index::pan, basePan->second * trim.panFactor);

        if (std::abs (status->second.ratio - ratio) > tolerance || std::abs (status->second.pan - pan) > tolerance)
            return false;
    }

    return true;
}

bool MasterXYPadComponent::trimBaselineCoversVisibleDots (const std::vector<juce::String>& visible) const
{
    const auto sameKeys = [&visible] (const std::map<juce::String, float>& base) {
        if (base.size() != visible.size())
            return false;

        return std::equal (visible.begin(), visible.end(), base.begin(), [] (const auto& id, const auto& entry) {
            return id == entry.first;
        });
    };

    return sameKeys (trim.baseRatios) && sameKeys (trim.basePans);
}

bool MasterXYPadComponent::beginWholefieldScrollGesture (ScrollGestureKind kind)
{
    if (kind != ScrollGestureKind::depthTrim && kind != ScrollGestureKind::panTrim)
        return false;

    takeTrimBaseline();

    if (trim.baseRatios.empty())
        return false;

    const bool pan = kind == ScrollGestureKind::panTrim;
    trim.baselineValid = true;
    trim.compassDragActive = false;
    trim.axis = pan ? TrimAxis::pan : TrimAxis::depth;
    trim.depthFactor = trim.panFactor = 1.0f;
    spread.reset();

    beginUndoGesture (pan ? "Wholefield Pan Trim" : "Wholefield Depth Trim",
                      visibleIDs(),
                      UndoGestureKind::wholefieldTrim,
                      AstrelCommandOrigin::masterPad);

    if (! undo.active)
    {
        trim.reset();
        return false;
    }

    wheelGesture.kind = kind;
    return true;
}

std::vector<AstrelTargetPatch> MasterXYPadComponent::buildTrimPatches (bool writeToStatuses)
{
    std::vector<AstrelTargetPatch> patches;

    if (trim.axis == TrimAxis::undecided)
        return patches;

    const bool depth = trim.scalesDepth();
    const bool pan = trim.scalesPan();

    for (const auto& [id, baseRatio] : trim.baseRatios)
    {
        const auto status = statuses.find (id);

        if (status == statuses.end() || ! status->second.visible)
            continue;

        const auto basePan = trim.basePans.count (id) > 0 ? trim.basePans.at (id) : status->second.pan;
        AstrelTargetPatch patch;
        patch.pluginID = id;
        bool changed = false;

        if (depth)
        {
            const auto ratio = AstrelParameters::clamp (AstrelParameters::Index::ratio, baseRatio * trim.depthFactor);
            changed = changed || std::abs (ratio - status->second.ratio) > valueTolerance;
            patch.values.ratio = ratio;
        }

        if (pan)
        {
            const auto newPan = AstrelParameters::clamp (AstrelParameters::Index::pan, basePan * trim.panFactor);
            changed = changed || std::abs (newPan - status->second.pan) > valueTolerance;
            patch.values.pan = newPan;
        }

        if (writeToStatuses)
            patch.values.applyTo (status->second);

        if (changed || ! writeToStatuses)
            patches.push_back (std::move (patch));
    }

    return patches;
}

void MasterXYPadComponent::applyTrimFactors()
{
    const auto patches = buildTrimPatches (true);

    if (! patches.empty() && undo.active)
        sendGestureUpdate (patches);
}

void MasterXYPadComponent::finishScrollGesture()
{
    if (wheelGesture.kind == ScrollGestureKind::none)
        return;

    const auto kind = wheelGesture.kind;
    const auto finalPatches = undo.changed ? finalPatchesOfOpenGesture() : std::vector<AstrelTargetPatch>();
    wheelGesture.reset();
    endUndoGesture (finalPatches);

    if (kind != ScrollGestureKind::constellationSpread)
        trim.reset();

    reevaluateTimer();
    repaint();
}

float MasterXYPadComponent::wheelDelta (const juce::MouseWheelDetails& details)
{
    const auto delta = std::abs (details.deltaX) > std::abs (details.deltaY) ? -details.deltaX : details.deltaY;
    return details.isReversed ? -delta : delta;
}

MasterXYPadComponent::ScrollGestureKind
MasterXYPadComponent::wheelGestureKindFor (const juce::ModifierKeys& modifiers) const
{
    if (selection.getSelectedIDs().size() >= 2)
        return ScrollGestureKind::constellationSpread;

    return modifiers.isShiftDown() ? ScrollGestureKind::panTrim : ScrollGestureKind::depthTrim;
}

bool MasterXYPadComponent::openWheelGesture (ScrollGestureKind kind)
{
    if (undo.active)
        return false;

    if (kind != ScrollGestureKind::constellationSpread)
        return beginWholefieldScrollGesture (kind);

    if (! beginSelectionSpread (getSelectedVisibleDotPositionsFromCurrentStatus(),
                                SelectionSpreadMode::radial,
                                false,
                                "Constellation Spread"))
        return false;

    wheelGesture.kind = kind;
    return true;
}

void MasterXYPadComponent::stepWheelGesture (ScrollGestureKind kind, float delta)
{
    const auto step = std::exp (0.42f * delta);

    if (kind == ScrollGestureKind::constellationSpread)
    {
        spread.currentProportion = juce::jlimit (spread.minProportion, 1.0f, step * spread.currentProportion);
        applySelectionSpreadFactor (spread.factorForCurrentProportion());
        return;
    }

    if (kind == ScrollGestureKind::depthTrim)
        trim.depthFactor = juce::jlimit (0.0f, 10.0f, step * trim.depthFactor);
    else
        trim.panFactor = juce::jlimit (0.0f, 10.0f, step * trim.panFactor);

    applyTrimFactors();
}

void MasterXYPadComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    storeMouseState (e);

    const auto delta = wheelDelta (details);
    const bool command = e.mods.isCommandDown();

    const bool wheelOverField = hover.inField && command && std::abs (delta) >= 0.00001f;

    // Over a single selection the wheel is not the pad's either; Command let go ends a gesture.
    if (! wheelOverField || selection.getSelectedIDs().size() == 1)
    {
        if (! command || wheelOverField)
            finishScrollGesture();

        Component::mouseWheelMove (e, details);
        return;
    }

    const auto kind = wheelGestureKindFor (e.mods);

    if (wheelGesture.kind != ScrollGestureKind::none && wheelGesture.kind != kind)
        finishScrollGesture();

    if (wheelGesture.kind == ScrollGestureKind::none && ! openWheelGesture (kind))
        return;

    stepWheelGesture (kind, delta);
    wheelGesture.lastEventMs = juce::Time::getMillisecondCounterHiRes();
    reevaluateTimer();
}

//==============================================================================
void MasterXYPadComponent::startCompassTrim (juce::Point<float> position)
{
    setCompassHovered (false);
    setHoveredGuide (GuideKind::none);
    guideDrag.reset();

    const auto visible = visibleIDs();

    if (! trimBaselineCoversVisibleDots (visible) || ! dotsStillWhereTheTrimLeftThem())
        trim.reset();

    if (! trim.baselineValid)
        takeTrimBaseline();

    trim.baselineValid = true;
    trim.compassDragActive = true;
    trim.axis = TrimAxis::undecided;
    trim.compassDragStart = trim.compassReference = position;
    spread.reset();

    beginUndoGesture ("Master Trim", visible, UndoGestureKind::wholefieldTrim, AstrelCommandOrigin::masterPad);
    repaint();
}

void MasterXYPadComponent::dragCompassTrim (juce::Point<float> position, bool shift)
{
    if (trim.axis == TrimAxis::undecided)
    {
        const auto fromStart = position - trim.compassDragStart;

        if (std::max (std::abs (fromStart.x), std::abs (fromStart.y)) < 3.0f)
            return;

        trim.axis = shift ? TrimAxis::both
                          : (std::abs (fromStart.x) < std::abs (fromStart.y) ? TrimAxis::depth : TrimAxis::pan);
        trim.compassReference = position;
        repaint();
        return;
    }

    const auto d = position - trim.compassReference;

    if (shift)
        trim.axis = TrimAxis::both;

    if (trim.scalesDepth())
        trim.depthFactor = juce::jlimit (0.0f, 10.0f, trim.depthFactor - d.y / 150.0f);

    if (trim.scalesPan())
        trim.panFactor = juce::jlimit (0.0f, 10.0f, trim.panFactor + d.x / 150.0f);

    trim.compassReference = position;
    applyTrimFactors();
}
