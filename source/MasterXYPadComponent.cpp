/*
 * Shows every instance as a dot placed by its pan across and its ratio up a field inset from the
 * edges, and turns presses, drags, double clicks and Command-wheel turns into edits: moving dots,
 * dragging the guides of a lone selected dot, rubber-band selection, spreading a selection about
 * its centre, and trimming every visible dot by a compass drag or the wheel. Statuses come in
 * through setStatuses; an edit is written into the local statuses at once and sent as patches
 * inside the one gesture held in undo, opened by beginUndoGesture and closed by endUndoGesture.
 * Painting builds a PadScene and redraws the cached picture only when the scene or placement
 * changed, with a glow layer grown from metering frames by updateChaosGlowBuffer. A 33 ms timer
 * drives the compass pulse and closes wheel gestures after 260 ms without a wheel event.
 */
#include "MasterXYPadComponent.h"

#include "AstrelParameters.h"
#include "JuceCompat.h"
#include "ParameterText.h"

#include <algorithm>
#include <cmath>
#include <limits>

MasterXYPadComponent::MasterXYPadComponent (SelectionModel& selectionModel)
    : selection (selectionModel)
{
    // Every pixel is drawn, so the editor need not paint what lies beneath.
    setOpaque (true);
}

// Stops the timer before teardown so no tick reaches a half-destroyed pad, and hands a gesture
// still open to the controller's endGesture with no final patches.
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
    // Insets the field 58 px left and right and 40 px top and bottom; a 400 x 300 pad gives a
    // field at (58, 40) sized 284 x 220. The sizes are clamped at zero so a tiny pad yields an
    // empty field rather than a negative one.
    fieldArea = { 58.0f, 40.0f, std::max (0.0f, width - 116.0f), std::max (0.0f, height - 80.0f) };
    // Keeps the current display scale and fraction but takes the new size, which rebuilds the glow
    // layer for it.
    placeGlow ({ glowPlacement.scale, glowPlacement.fraction, getWidth(), getHeight() });
}

// Sizes the glow layer to the picture's pixel bounds and forgets the dirty area, the rings and the
// settling count, so the next glow update draws from scratch; bumping glowStep makes the next
// scene differ from the painted one, forcing the picture to be redrawn.
void MasterXYPadComponent::placeGlow (const DeviceFrame::Placement& placement)
{
    glowPlacement = placement;
    const auto bounds = DeviceFrame::pictureBoundsFor (placement);
    chaosGlow.setSize (bounds.getWidth(), bounds.getHeight());
    glowDirtyArea = {};
    glowRings.clear();
    glowStepsUnchanged = 0;
    ++glowStep;
}

void MasterXYPadComponent::setStatuses (SharedStatusManager::StatusMap newStatuses)
{
    statuses = std::move (newStatuses);
    // Cached here so isAudible need not scan every status for each dot.
    anySoloed = std::any_of (statuses.begin(), statuses.end(), [] (const auto& entry) { return entry.second.soloed; });
}

void MasterXYPadComponent::setMeteringFrames (SharedStatusManager::MeteringMap newFrames)
{
    meteringFrames = std::move (newFrames);
}

void MasterXYPadComponent::setSpreadPreviewMode (SelectionSpreadMode mode)
{
    // Repaints only on a real change, since the spread overlay reads this mode.
    if (mode != spreadPreview)
    {
        spreadPreview = mode;
        repaint();
    }
}

//==============================================================================
juce::Point<float> MasterXYPadComponent::dotPositionFor (const PluginStatus& status) const noexcept
{
    // Pan -1..1 runs from the field's left edge to its right; ratio 0 sits on the bottom edge and
    // 1 on the top. With a field at x 58, width 284, pan 0 lands at 58 + 142 = 200; with y 40,
    // height 220, ratio 0.25 lands at 40 + 0.75 * 220 = 205.
    return { fieldArea.getX() + (status.pan + 1.0f) / 2.0f * fieldArea.getWidth(),
             fieldArea.getY() + (1.0f - status.ratio) * fieldArea.getHeight() };
}

// Inverse of dotPositionFor. The point is clamped into the field first, so a drag past an edge
// pins the value at its limit; an empty field returns 0 for an axis instead of dividing by zero.
// Example: x 200 in the field above gives 2 * 142 / 284 - 1 = 0.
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
    // Audible means shown, not muted, and either soloed itself or nothing soloed at all.
    return status.visible && ! status.muted && (status.soloed || ! anySoloed);
}

juce::Rectangle<float> MasterXYPadComponent::getCompassBounds() const noexcept
{
    return PadPainter::compassBoundsFor (getWidth(), fieldArea);
}

// Only selected ids that have a status and are visible; the result is keyed by id, so it iterates
// in id order.
MasterXYPadComponent::PositionMap MasterXYPadComponent::getSelectedVisibleDotPositionsFromCurrentStatus() const
{
    PositionMap positions;

    for (const auto& id : selection.getSelectedIDs())
        if (const auto status = statuses.find (id); status != statuses.end() && status->second.visible)
            positions[id] = dotPositionFor (status->second);

    return positions;
}

// Guides belong to exactly one selected, visible dot; id and position are written only when this
// returns true.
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

// Finds the largest factor by which every offset from the centre can be scaled before the first
// dot reaches the field's edge. Each dot offers the distance from centre to the edge it faces
// divided by its own offset; the smallest positive offer wins. Example: centre x 200, dot x 250,
// right edge 342 offers 142 / 50 = 2.84. Offsets within 0.0001 px offer nothing, the result starts
// from and is capped at 1000, and it never falls below 1.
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

        // A pan-only spread moves dots sideways alone, so only radial mode is limited by the top
        // and bottom edges.
        if (mode == SelectionSpreadMode::radial)
            lower (p.y - centre.y, (p.y > centre.y ? fieldArea.getBottom() : fieldArea.getY()) - centre.y);
    }

    return juce::jlimit (1.0f, 1000.0f, factor);
}

// Expresses the selection's current spread as a knob position from 0 to 1. 1 / factor is how far
// the dots are towards their widest spread: a widest factor of 2 means they sit at half of it,
// 0.5. That proportion is then rescaled so Spread::smallestProportion maps to 0 and touching an
// edge maps to 1.
std::optional<float> MasterXYPadComponent::getConstellationSpreadProportion (bool panOnly) const
{
    const auto positions = getSelectedVisibleDotPositionsFromCurrentStatus();

    // Fewer than two visible selected dots, or all of them on their centre, have no spread to
    // report.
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
        // The pair compared per id to decide whether the glow layer starts afresh.
        return GlowFlags { isAudible (status), status.bypass };
    };

    // Both tables are in id order: with the same ids, one walk through both compares them.
    const bool sameIds =
        previousGlowFlags.size() == statuses.size()
        && std::equal (statuses.begin(),
                       statuses.end(),
                       previousGlowFlags.begin(),
                       [] (const auto& status, const auto& previous) { return status.first == previous.first; });
    // With the same ids the tables are compared pairwise; otherwise each current id is looked up,
    // and an id missing from the old table counts as a change while an id that left does not.
    const bool changed =
        sameIds ? ! std::equal (
            statuses.begin(),
            statuses.end(),
            previousGlowFlags.begin(),
            [&] (const auto& status, const auto& previous) { return ! (previous.second != flagsOf (status.second)); })
                : std::any_of (statuses.begin(), statuses.end(), [&] (const auto& entry) {
                      const auto previous = previousGlowFlags.find (entry.first);
                      return previous == previousGlowFlags.end() || previous->second != flagsOf (entry.second);
                  });

    // Also refreshed when only the count differs, so that after an instance leaves, the next
    // update can take the fast pairwise comparison again.
    if (changed || previousGlowFlags.size() != statuses.size())
    {
        previousGlowFlags.clear();

        for (const auto& [id, status] : statuses)
            previousGlowFlags.emplace (id, flagsOf (status));
    }

    std::vector<GlowRing> rings;
    rings.reserve (statuses.size());

    for (const auto& [id, status] : statuses)
    {
        // Silent instances draw no ring.
        if (! isAudible (status))
            continue;

        float sideRms = 0.0f, chaos = 0.0f;

        if (const auto frame = meteringFrames.find (id); frame != meteringFrames.end())
        {
            sideRms = frame->second.sideRms;
            chaos = frame->second.chaos;
        }

        // The ring grows with chaos and with the square root of the side level, a negative level
        // counting as zero. With no metering frame: 1 * 5 * 1 = 5 px. With chaos 0.1 and side RMS
        // 0.25: (2 + 1) * 5 * (0.5 * 7 + 1) = 67.5 px.
        const auto radius = (chaos * 20.0f + 1.0f) * 5.0f * (std::sqrt (std::max (sideRms, 0.0f)) * 7.0f + 1.0f);
        rings.push_back ({ dotPositionFor (status), radius, status.bypass });
    }

    // Fading a byte and blending the same rings over it are both monotonic in that byte, so
    // with the same rings step after step every byte moves one way until it stops, within
    // 255 steps. From then on a step changes nothing, and is not taken.
    if (! changed && rings == glowRings)
    {
        // Once settled the update returns before bumping glowStep, so the scene matches the
        // painted one and nothing is repainted; isStill reads the same counter.
        if (glowStepsUnchanged >= glowSettlingSteps)
            return;

        ++glowStepsUnchanged;
    }
    else
    {
        glowStepsUnchanged = 0;
        glowRings = rings;
    }

    // A change of flags clears the whole layer; otherwise only the area last drawn on is faded,
    // since no pixel outside it is lit.
    if (changed)
    {
        chaosGlow.clear();
        glowDirtyArea = {};
    }
    else
    {
        chaosGlow.fade (glowDirtyArea);
    }

    // Drawn on the picture's pixels, at the display's scale.
    const auto scale = glowPlacement.scale;

    for (const auto& ring : rings)
    {
        // The ring's centre and sizes are scaled into picture pixels and offset by the placement's
        // fraction; bypassed instances use the second tint and their own pair of alpha bytes.
        const auto touched =
            chaosGlow.drawRing (ring.centre * scale + glowPlacement.fraction,
                                ring.radius * scale,
                                ring.bypassed ? ChaosGlowLayer::Tint::second : ChaosGlowLayer::Tint::first,
                                { 2.5f * scale, static_cast<juce::uint8> (ring.bypassed ? 0x38 : 0x2e) },
                                { 1.5f * scale, static_cast<juce::uint8> (ring.bypassed ? 0x8c : 0xf2) });
        // The union of everything drawn this step, so the next fade covers every lit pixel.
        glowDirtyArea = glowDirtyArea.isEmpty() ? touched : glowDirtyArea.getUnion (touched);
    }

    // A new step number makes the scene differ from the painted one, so paint redraws the picture
    // with the new glow.
    ++glowStep;
}

//==============================================================================
PadScene MasterXYPadComponent::makeScene() const
{
    // Everything the painter needs is gathered into a value, so two scenes can be compared to
    // decide whether to redraw.
    PadScene scene;
    scene.width = getWidth();
    scene.height = getHeight();
    scene.field = fieldArea;
    scene.dots.reserve (statuses.size());

    for (const auto& [id, status] : statuses)
    {
        // Hidden dots are left out of the scene entirely.
        if (! status.visible)
            continue;

        PadScene::Dot dot;
        dot.centre = dotPositionFor (status);
        dot.audible = isAudible (status);
        dot.selected = selection.isSelected (id);
        dot.bypassed = status.bypass;
        dot.name = status.trackName;

        // Only audible dots get a level ring: 6 px plus 68 px times the square root of the mid
        // level. A mid RMS of 0.25 gives 6 + 34 = 40 px; no frame gives 6 px.
        if (dot.audible)
        {
            const auto frame = meteringFrames.find (id);
            const auto midRms = frame != meteringFrames.end() ? std::max (frame->second.midRms, 0.0f) : 0.0f;
            dot.levelRadius = 6.0f + 68.0f * std::sqrt (midRms);
        }

        scene.dots.push_back (std::move (dot));
    }

    // Built from the same statuses in the same order with the same filter as the loop below, which
    // is what lets the index of the named dots line up with the candidates.
    updateShownNames();
    const auto& candidates = shownNames.candidates();
    size_t candidate = 0;

    for (auto& dot : scene.dots)
    {
        if (dot.name.isEmpty())
            continue;

        // Candidates are the named dots in the same order.
        dot.nameShown = shownNames.shown()[candidate];
        dot.nameOnTop = candidates[candidate].alwaysShown;
        ++candidate;
    }

    // The three overlays are each optional or inert, so the scene only carries what is currently
    // showing.
    scene.guides = guidesScene();
    scene.spread = spreadOverlayScene();
    scene.compass = compassScene();

    if (rubberBand.active)
        scene.rubberBand = rubberBand.bounds;

    // The glow step and area are part of the scene, so a glow change alone still triggers a
    // redraw.
    scene.glowStep = glowStep;
    scene.glowArea = glowDirtyArea;
    return scene;
}

// Offers every visible, named dot as a candidate with its label bounds; selected and hovered dots
// must be shown, and ShownNames decides which of the others fit.
void MasterXYPadComponent::updateShownNames() const
{
    std::vector<ShownNames::Candidate> candidates;
    candidates.reserve (statuses.size());

    for (const auto& [id, status] : statuses)
    {
        if (! status.visible || status.trackName.isEmpty())
            continue;

        candidates.push_back ({ id,
                                painter.nameBounds (dotPositionFor (status), status.trackName),
                                selection.isSelected (id) || id == hover.dot });
    }

    shownNames.update (std::move (candidates));
}

// Guides appear only for a lone visible selected dot; each guide's style is strongest while
// dragged, lighter while hovered, and faintest otherwise.
std::optional<PadScene::Guides> MasterXYPadComponent::guidesScene() const
{
    juce::String id;
    juce::Point<float> dot;

    if (! getSingleSelectedGuideTarget (id, dot))
        return std::nullopt;

    const auto style = [this] (GuideKind kind) -> PadScene::LineStyle {
        if (guideDrag.guide == kind)
            return { 1.0f, 1.5f };

        if (hover.guide == kind)
            return { 0.82f, 1.25f };

        return { 0.65f, 1.0f };
    };

    // at() cannot throw here, since getSingleSelectedGuideTarget has just found this id.
    const auto& status = statuses.at (id);
    PadScene::Guides guides;
    guides.dot = dot;
    guides.pan = status.pan;
    guides.ratio = status.ratio;
    guides.depthGuide = style (GuideKind::depth);
    guides.panGuide = style (GuideKind::pan);
    guides.panEmphasised = guideDrag.guide == GuideKind::pan || hover.guide == GuideKind::pan;
    guides.depthEmphasised = guideDrag.guide == GuideKind::depth || hover.guide == GuideKind::depth;
    return guides;
}

// A running spread shows its own mode. Otherwise, hovering the field with Command held while no
// band, compass drag or gesture is open previews a spread: the externally set preview if any, else
// pan-only with Alt and radial without. In every other case only the external preview shows.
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

// An overlay needs at least two selected dots, two of them visible; during a spread its centre
// stays where the spread began rather than following the moving dots.
std::optional<PadScene::SpreadOverlay> MasterXYPadComponent::spreadOverlayScene() const
{
    if (selection.getSelectedIDs().size() < 2)
        return std::nullopt;

    const auto mode = currentSpreadOverlayMode();

    if (mode == SelectionSpreadMode::none)
        return std::nullopt;

    const auto positions = getSelectedVisibleDotPositionsFromCurrentStatus();

    if (positions.size() < 2)
        return std::nullopt;

    PadScene::SpreadOverlay overlay;
    overlay.radial = mode == SelectionSpreadMode::radial;
    overlay.active = spread.active;
    overlay.centre = spread.active ? spread.centre : centreOf (positions);

    for (const auto& [id, position] : positions)
        overlay.positions.push_back (position);

    return overlay;
}

// The compass pulses while hovered, or while Command is held over the field with nothing selected,
// hinting that a drag would trim everything; never during its own drag.
bool MasterXYPadComponent::compassPulses() const noexcept
{
    return ! trim.compassDragActive
           && (hover.compass
               || (hover.inField && hover.modifiers.isCommandDown() && selection.getSelectedIDs().empty()));
}

// True once the glow has stopped changing and the compass is not pulsing, that is when no frame
// would differ from the last.
bool MasterXYPadComponent::isStill() const noexcept
{
    return glowStepsUnchanged >= glowSettlingSteps && ! compassPulses();
}

PadScene::Compass MasterXYPadComponent::compassScene() const
{
    PadScene::Compass compass;

    // During a drag, the arrows of the axis being scaled show fully, the other axis vanishes, and
    // before an axis is chosen both sit at 0.65.
    if (trim.compassDragActive)
    {
        const bool undecided = trim.axis == TrimAxis::undecided;
        compass.purpleAlpha = trim.scalesDepth() ? 1.0f : (undecided ? 0.65f : 0.0f);
        compass.blueAlpha = trim.scalesPan() ? 1.0f : (undecided ? 0.65f : 0.0f);
        compass.dotAlpha = 0xb2;
    }
    else if (compassPulses())
    {
        // The two pairs of arrows pulse in turn, a cycle about every 1.2 s.
        const auto t = static_cast<float> (juce::Time::getMillisecondCounterHiRes());
        // sin(0.0052 t) repeats every 2 pi / 0.0052 ≈ 1208 ms; the smoothstep e eases the turn,
        // and the two alphas move between 0.42 and 1 in opposite directions.
        const auto u = std::sin (0.0052f * t) * 0.5f + 0.5f;
        const auto e = u * u * (3.0f - 2.0f * u);
        compass.purpleAlpha = 0.42f + 0.58f * (1.0f - e);
        compass.blueAlpha = 0.42f + 0.58f * e;
        compass.dotAlpha = 0x94;
        compass.halo = true;
    }

    return compass;
}

void MasterXYPadComponent::paint (juce::Graphics& g)
{
    // The placement carries the display scale; a new scale rebuilds the glow at the new pixel
    // size.
    const auto placement = DeviceFrame::placementFor (*this, g);

    if (placement != glowPlacement)
        placeGlow (placement);

    auto scene = makeScene();

    // The cached picture is redrawn only when there is none, the placement moved, or the scene
    // differs; otherwise the last picture is just copied to the screen.
    if (! paintedScene || placement != picture.getPlacement() || scene != *paintedScene)
    {
        picture.prepare (placement);
        painter.paint (picture, scene, chaosGlow);
        paintedScene = std::move (scene);
    }

    picture.drawTo (g);
}

// Lets a caller after new statuses or metering skip the repaint when nothing visible changed.
void MasterXYPadComponent::repaintIfChanged()
{
    if (! paintedScene || makeScene() != *paintedScene)
        repaint();
}

//==============================================================================
namespace
{
    // Radius for the fallback pick of the nearest dot, well beyond the dot's own disc.
    constexpr float dotHitRadius = 30.0f;
    // Pixels either side of a guide line that still count as on it.
    constexpr float guideHitDistance = 6.0f;
    // Value changes below this are not sent during guide and trim drags.
    constexpr float valueTolerance = 0.000001f;
    // Wheel events carry no end, so a wheel gesture closes after this long without one.
    constexpr double wheelGestureTimeoutMs = 260.0;
    // About 30 ticks a second for the compass pulse and the wheel timeout.
    constexpr int animationTimerMs = 33;
} // namespace

AstrelCommandController& MasterXYPadComponent::commandController()
{
    return sharedStatusManager->getCommandController();
}

// Nearest visible dot within 30 px of the point, or an empty id with distance set to the float
// maximum when none is. The strict comparison keeps the first dot in id order on a tie.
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

// Picks in three tiers: a dot whose disc contains the point, the nearest of those winning; then a
// shown name label under the point; then the nearest visible dot within 30 px.
juce::String MasterXYPadComponent::pickDotAt (juce::Point<float> point) const
{
    // A dot is as wide as its outline.
    constexpr float dotRadius = 6.0f + 1.35f / 2.0f;
    juce::String under;
    auto nearest = dotRadius;

    for (const auto& [id, status] : statuses)
    {
        if (! status.visible)
            continue;

        if (const auto d = point.getDistanceFrom (dotPositionFor (status)); d <= nearest)
        {
            under = id;
            nearest = d;
        }
    }

    if (under.isNotEmpty())
        return under;

    updateShownNames();

    if (auto named = shownNames.nameAt (point); named.isNotEmpty())
        return named;

    float distance = 0.0f;
    return findClosestVisibleDotID (point, dotHitRadius, distance);
}

MasterXYPadComponent::GuideKind MasterXYPadComponent::hitTestSelectionGuide (juce::Point<float> point) const
{
    juce::String id;
    juce::Point<float> dot;

    // No guide outside the field, without a lone visible selected dot, or where a dot or name
    // would take the press instead.
    if (! fieldArea.contains (point) || ! getSingleSelectedGuideTarget (id, dot) || pickDotAt (point).isNotEmpty())
        return GuideKind::none;

    const auto dx = std::abs (point.x - dot.x);
    const auto dy = std::abs (point.y - dot.y);
    // The depth guide counts as hit when the pointer's y is within 6 px of the dot's, the pan
    // guide when its x is.
    const bool nearDepthGuide = dy <= guideHitDistance;
    const bool nearPanGuide = dx <= guideHitDistance;

    // Near both, the guide the pointer is closer to wins: dx 2 and dy 5 picks pan.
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

    // In status order, which is id order; trimBaselineCoversVisibleDots relies on that when it
    // compares with the baseline maps.
    for (const auto& [id, status] : statuses)
        if (status.visible)
            ids.push_back (id);

    return ids;
}

MasterXYPadComponent::PositionMap MasterXYPadComponent::currentDotPositions() const
{
    PositionMap positions;

    // Includes hidden dots, so a drag snapshot covers every id a selection may hold.
    for (const auto& [id, status] : statuses)
        positions[id] = dotPositionFor (status);

    return positions;
}

// Mean of the positions; every caller passes at least two, so the division never sees zero.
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
    // Within 0.0001 px of the centre on x, and on y too unless the spread is pan-only; a spread
    // cannot move such dots.
    return std::all_of (positions.begin(), positions.end(), [&centre, mode] (const auto& entry) {
        const auto& p = entry.second;
        return std::abs (p.x - centre.x) <= 0.0001f
               && (mode == SelectionSpreadMode::panOnly || std::abs (p.y - centre.y) <= 0.0001f);
    });
}

//==============================================================================
bool MasterXYPadComponent::wantsAnimation() const
{
    // The same hover conditions as compassPulses, except that a hovered compass keeps the timer
    // running.
    return hover.compass
           || (hover.inField && hover.modifiers.isCommandDown() && selection.getSelectedIDs().empty()
               && ! trim.compassDragActive);
}

void MasterXYPadComponent::reevaluateTimer()
{
    // The timer also runs while a wheel gesture is open, so that its timeout can close it; a
    // running timer is not restarted.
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

// Takes the time as an argument so the tick can be driven with a chosen clock.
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
    // Over the compass the pointer shows it can be grabbed; elsewhere a guide being dragged
    // decides the cursor before the hovered one.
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

void MasterXYPadComponent::setHoveredDot (const juce::String& id)
{
    // The hovered dot's name is always shown, on top.
    if (id != hover.dot)
    {
        hover.dot = id;
        repaint();
    }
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

// Hover is not tracked during a drag, so after release it is worked out afresh from where the
// pointer ended.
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

// Each pointer event records the modifiers and whether it is inside the field, which the overlay,
// pulse and wheel logic read later.
void MasterXYPadComponent::storeMouseState (const juce::MouseEvent& e)
{
    hover.modifiers = e.mods;
    hover.inField = fieldArea.contains (e.position);
}

//==============================================================================
void MasterXYPadComponent::mouseMove (const juce::MouseEvent& e)
{
    storeMouseState (e);
    // Over the compass no dot counts as hovered, so no name pops up beneath it.
    setHoveredDot (isOverCompass (e.position) ? juce::String() : pickDotAt (e.position));

    if (isOverCompass (e.position))
    {
        // Hover on the compass is suppressed while it is being dragged.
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

    // The pointer may have crossed the field's edge, which can start or stop the pulse timer.
    reevaluateTimer();

    // With no selection or several, the compass pulse and spread preview depend on the pointer
    // being in the field, so the frame is redrawn; a lone selection shows neither.
    if (selection.getSelectedIDs().size() != 1)
        repaint();
}

void MasterXYPadComponent::mouseExit (const juce::MouseEvent& e)
{
    hover.modifiers = e.mods;
    hover.inField = false;
    setHoveredDot ({});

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

    // Letting go of Command ends any wheel gesture, as the wheel only edits while it is held.
    if (! modifiers.isCommandDown())
        finishScrollGesture();

    reevaluateTimer();

    // The spread preview and compass pulse depend on Command and Alt, so the field is redrawn when
    // they change.
    if (hover.inField && selection.getSelectedIDs().size() != 1)
        repaint();
}

//==============================================================================
void MasterXYPadComponent::mouseDown (const juce::MouseEvent& e)
{
    storeMouseState (e);
    // Any press first closes a wheel gesture, so two gestures never overlap.
    finishScrollGesture();

    const auto position = e.position;
    // Snapshots every dot; a move is then computed from these positions plus the total pointer
    // offset, never accumulated step by step.
    dotDrag.reset();
    dotDrag.pressPosition = position;
    dotDrag.startPositions = currentDotPositions();

    // The press is tried, in order, as a compass trim, a Command spread, a dot press, a guide
    // drag, and finally a rubber band.
    if (isOverCompass (position))
    {
        startCompassTrim (position);
        return;
    }

    rubberBand.reset();
    spread.reset();

    const auto hit = pickDotAt (position);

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

// A Command press starts a spread only with two or more selected dots, and only within 12 px of
// the visible selection's centre or on a selected dot.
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
    // The drag reference is set only if the gesture actually opened.
    if (beginSelectionSpread (getSelectedVisibleDotPositionsFromCurrentStatus(),
                              panOnly ? SelectionSpreadMode::panOnly : SelectionSpreadMode::radial,
                              false,
                              panOnly ? "Pan Spread" : "Selection Spread"))
        spread.lastDragPosition = position;
}

void MasterXYPadComponent::pressDot (const juce::String& hit, bool shift)
{
    setHoveredGuide (GuideKind::none);

    // Shift toggles the dot in or out of the selection; a dot just removed starts no move.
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
        // A plain press on an already selected dot keeps the whole selection, so the group moves
        // together.
        selection.selectOnly (hit);
    }

    trim.reset();

    std::vector<juce::String> ids;

    for (const auto& id : selection.getSelectedIDs())
        if (id.isNotEmpty())
            ids.push_back (id);

    // The move covers every selected id; beginUndoGesture opens nothing for an empty list.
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
        // The gap between pointer and dot along the guide's axis, kept so the dot does not jump to
        // the pointer when the drag starts.
        guideDrag.grabOffset = guide == GuideKind::depth ? position.y - dot.y : position.x - dot.x;
        hover.guide = guide;
        updateInteractiveMouseCursor();

        const bool depth = guide == GuideKind::depth;
        beginUndoGesture (depth ? "Adjust Depth" : "Adjust Pan",
                          { id },
                          depth ? UndoGestureKind::adjustDepth : UndoGestureKind::adjustPan,
                          AstrelCommandOrigin::masterPad);

        // The controller refused the gesture, so the guide drag is dropped and the cursor
        // restored.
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
    // A rubber band replaces the selection, starting from nothing.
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

    // Drags go to whichever gesture the press began, tested in the same order as mouseDown.
    if (trim.compassDragActive)
    {
        dragCompassTrim (position, shift);
        return;
    }

    if (spread.active)
    {
        // A spread driven by the inspector's knob ignores the mouse.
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

    // The target may have left or been hidden since the press, or the gesture may have closed;
    // then nothing is sent.
    if (status == statuses.end() || ! status->second.visible || ! undo.active)
        return;

    AstrelTargetPatch patch;
    patch.pluginID = guideDrag.targetId;

    if (guideDrag.guide == GuideKind::depth)
    {
        // The grab offset is removed before converting, and the value clamped to the parameter's
        // range.
        const auto ratio =
            AstrelParameters::clamp (AstrelParameters::Index::ratio,
                                     panAndRatioAt (position - juce::Point (0.0f, guideDrag.grabOffset)).y);

        if (std::abs (ratio - status->second.ratio) <= valueTolerance)
            return;

        // Written locally first so the dot follows the pointer before the edit comes back.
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
    // Spans the two corners in either direction and is clipped to the field; a band lying wholly
    // outside shows nothing.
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

            // The edges count as inside; the selection is replaced on every drag step, so dots
            // leave it again as the band shrinks.
            if (p.x >= band.getX() && p.x <= band.getRight() && p.y >= band.getY() && p.y <= band.getBottom())
                inside.insert (id);
        }
    }

    selection.setSelection (std::move (inside));
    repaint();
}

// Keeps the larger component and zeroes the other, x winning a tie: (10, -4) becomes (10, 0).
juce::Point<float> MasterXYPadComponent::constrainedToOneAxis (juce::Point<float> delta)
{
    if (std::abs (delta.y) <= std::abs (delta.x))
        return { delta.x, 0.0f };

    return { 0.0f, delta.y };
}

// Each selected dot's start position plus the offset is turned back into values, clamped to the
// field. Dots without a status or a snapshot are skipped. The drag writes the values into the
// statuses; the final patches recompute the same values without writing.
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

    // The last position and Shift state are stored only when patches went out, so the final
    // patches match the last update sent.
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

// Every gesture update moves dots, and so moves glow rings, before the repaint.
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
    // Computed before the drag states are cleared below, since the final patches read the guide
    // target and spread state; an unchanged gesture gets an empty list, which cancels it.
    const auto finalPatches =
        ownsGesture && undo.changed ? finalPatchesOfOpenGesture() : std::vector<AstrelTargetPatch>();

    endCompassDrag();
    endRubberBand();

    // Read before endUndoGesture, which clears the spread.
    const bool mouseSpreadWasRunning = spread.active && ! spread.knobDriven;

    if (ownsGesture)
        endUndoGesture (finalPatches);

    endGuideDrag();

    if (mouseSpreadWasRunning)
        repaint();

    updateHoverAfterRelease (e.position);
}

// Rebuilds each kind's final values from the state the drag left, without writing the statuses
// again.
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

// The final value is whatever the status holds after the last guide drag step.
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

    const auto hit = pickDotAt (e.position);

    if (hit.isEmpty())
        return;

    // Any open gesture is closed with no patches, which cancels it.
    if (undo.active)
        endUndoGesture ({});

    // Reset to pan 0 and ratio 0 is a single-step gesture: opened, applied locally, and ended at
    // once with the one patch.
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
    // Tells the controller which parameters the gesture may change: a trim along one axis only
    // that one, an undecided or two-axis trim both, a pan-only spread pan, and a dot move both.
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
    // No ids opens nothing and leaves undo as it was.
    if (ids.empty())
        return;

    undo.reset();
    undo.active = true;
    undo.kind = kind;
    undo.id = commandController().beginGesture (name, ids, origin, maskForGesture (kind));

    // A zero id means the controller refused, so undo is cleared and callers see undo.active
    // false.
    if (undo.id == 0)
        undo.reset();
}

void MasterXYPadComponent::endUndoGesture (const std::vector<AstrelTargetPatch>& finalPatches)
{
    if (! undo.active)
        return;

    const auto id = undo.id;
    // Cleared before calling the controller; an open spread always ends with its gesture.
    undo.reset();

    if (spread.active)
        spread.reset();

    if (id == 0)
        return;

    // An empty patch list cancels the gesture instead of ending it.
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

    // Dots all on their centre cannot spread, so no gesture opens.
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
    // The current proportion of the widest spread: a widest factor of 2.84 gives 1 / 2.84 ≈ 0.352,
    // and dots already touching an edge give 1.
    spread.baseProportion = spread.currentProportion = widest > 1.0f ? 1.0f / widest : 1.0f;
    // The floor is the smaller of the start and the fixed smallest proportion, so the starting
    // spread is always within reach.
    spread.minProportion = std::min (spread.baseProportion, Spread::smallestProportion);
    spread.active = true;
    spread.knobDriven = knobDriven;
    trim.reset();

    std::vector<juce::String> ids;

    for (const auto& [id, p] : positions)
        ids.push_back (id);

    // The undo gesture covers exactly the dots being spread.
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

    // The factor is kept between the one giving the smallest proportion and the one putting a dot
    // on an edge.
    const auto lowest = spread.minProportion / std::max (spread.baseProportion, 0.0001f);
    const auto highest = getMaxSelectionSpreadFactorForPositions (spread.startPositions, spread.centre, spread.mode);
    const auto f = factor < lowest ? lowest : std::min (factor, highest);

    // Until something has changed, a factor near 1 sends nothing, so a spread that is never really
    // moved ends cancelled.
    if (! undo.changed && std::abs (f - 1.0f) < 0.0005f)
    {
        spread.lastFactor = 1.0f;
        return;
    }

    // Skips steps too small to matter.
    if (std::abs (f - spread.lastFactor) < 0.0001f)
        return;

    spread.lastFactor = f;
    const auto patches = buildSelectionSpreadPatchesForFactor (f, true);

    if (! patches.empty())
        sendGestureUpdate (patches);
}

// Scales each start position's offset from the frozen centre; pan-only keeps y and sends no ratio.
// Centre x 200, start x 250, factor 2 gives x 300.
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
    // A knob spread cannot open over a gesture already running.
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

    // Knob 0 maps to the floor proportion and 1 to the widest spread: with a floor of 0.2, knob
    // 0.5 gives 0.2 + 0.8 * 0.5 = 0.6.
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

    // Measured from the last drag event, not from the press, so the spread compounds as the
    // pointer moves.
    const auto dy = position.y - spread.lastDragPosition.y;
    spread.lastDragPosition = position;
    const auto k = shift ? 0.0012f : 0.006f;
    // Dragging up widens: 100 px up at 0.006 per px multiplies the proportion by e^0.6 ≈ 1.82;
    // Shift makes it five times finer.
    spread.currentProportion = juce::jlimit (spread.minProportion, 1.0f, std::exp (-dy * k) * spread.currentProportion);
    applySelectionSpreadFactor (spread.factorForCurrentProportion());
}

//==============================================================================
void MasterXYPadComponent::takeTrimBaseline()
{
    trim.baseRatios.clear();
    trim.basePans.clear();

    // Only visible dots enter the baseline; trims multiply these stored values, never the current
    // ones.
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

        // The value the trim would have left for this dot, clamped as when it was sent.
        const auto ratio = AstrelParameters::clamp (AstrelParameters::Index::ratio, baseRatio * trim.depthFactor);
        const auto pan = AstrelParameters::clamp (AstrelParameters::Index::pan, basePan->second * trim.panFactor);

        if (std::abs (status->second.ratio - ratio) > tolerance || std::abs (status->second.pan - pan) > tolerance)
            return false;
    }

    return true;
}

bool MasterXYPadComponent::trimBaselineCoversVisibleDots (const std::vector<juce::String>& visible) const
{
    // Both the vector and the maps are in id order, so a single walk compares their keys.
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

    // Each wheel trim takes a fresh baseline with both factors at 1.
    takeTrimBaseline();

    // No visible dot, nothing to trim.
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

    // A compass drag that has not chosen an axis changes nothing.
    if (trim.axis == TrimAxis::undecided)
        return patches;

    const bool depth = trim.scalesDepth();
    const bool pan = trim.scalesPan();

    for (const auto& [id, baseRatio] : trim.baseRatios)
    {
        const auto status = statuses.find (id);

        if (status == statuses.end() || ! status->second.visible)
            continue;

        // A baseline pan is always stored with its ratio; the fallback uses the current pan.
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

        // During a drag only dots that moved are sent; the final list has every baseline dot.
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
    // Taken before the gesture state is cleared, since the final patches read it.
    const auto finalPatches = undo.changed ? finalPatchesOfOpenGesture() : std::vector<AstrelTargetPatch>();
    wheelGesture.reset();
    endUndoGesture (finalPatches);

    // A trim baseline is dropped after a wheel trim, so the next compass drag starts anew; the
    // spread state already ended with the gesture.
    if (kind != ScrollGestureKind::constellationSpread)
        trim.reset();

    reevaluateTimer();
    repaint();
}

float MasterXYPadComponent::wheelDelta (const juce::MouseWheelDetails& details)
{
    // The larger axis wins; horizontal movement is negated, and a reversed wheel flips the sign.
    const auto delta = std::abs (details.deltaX) > std::abs (details.deltaY) ? -details.deltaX : details.deltaY;
    return details.isReversed ? -delta : delta;
}

MasterXYPadComponent::ScrollGestureKind
MasterXYPadComponent::wheelGestureKindFor (const juce::ModifierKeys& modifiers) const
{
    // Two or more selected dots spread about their centre; otherwise the wheel trims every visible
    // dot, pan with Shift and depth without.
    if (selection.getSelectedIDs().size() >= 2)
        return ScrollGestureKind::constellationSpread;

    return modifiers.isShiftDown() ? ScrollGestureKind::panTrim : ScrollGestureKind::depthTrim;
}

bool MasterXYPadComponent::openWheelGesture (ScrollGestureKind kind)
{
    // A wheel gesture never opens over one already running.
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
    // Each wheel step multiplies by e^(0.42 delta): a delta of 0.1 scales by about 1.043, and the
    // opposite step undoes it.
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

    // The wheel edits only with Command held, over the field, and with a real movement.
    const bool wheelOverField = hover.inField && command && std::abs (delta) >= 0.00001f;

    // Over a single selection the wheel is not the pad's either; Command let go ends a gesture.
    if (! wheelOverField || selection.getSelectedIDs().size() == 1)
    {
        // A Command-wheel over a lone selection ends a running gesture; so does any wheel turned
        // without Command.
        if (! command || wheelOverField)
            finishScrollGesture();

        // JUCE's default handling passes the event up to the parent, so an outer viewport still
        // scrolls.
        Component::mouseWheelMove (e, details);
        return;
    }

    const auto kind = wheelGestureKindFor (e.mods);

    // Switching kinds mid-gesture, by pressing Shift or changing the selection, closes the old
    // gesture first.
    if (wheelGesture.kind != ScrollGestureKind::none && wheelGesture.kind != kind)
        finishScrollGesture();

    if (wheelGesture.kind == ScrollGestureKind::none && ! openWheelGesture (kind))
        return;

    stepWheelGesture (kind, delta);
    // Stamped for the timer, which ends the gesture after 260 ms of quiet.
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

    // The baseline is kept across compass drags, so repeated drags compound the factors, but is
    // dropped when the visible dots changed or something else moved them.
    if (! trimBaselineCoversVisibleDots (visible) || ! dotsStillWhereTheTrimLeftThem())
        trim.reset();

    if (! trim.baselineValid)
        takeTrimBaseline();

    trim.baselineValid = true;
    trim.compassDragActive = true;
    trim.axis = TrimAxis::undecided;
    // The start decides the axis; the reference tracks each step.
    trim.compassDragStart = trim.compassReference = position;
    spread.reset();

    // The gesture covers the visible dots; if it fails to open, later drag steps still scale the
    // local statuses but send nothing.
    beginUndoGesture ("Master Trim", visible, UndoGestureKind::wholefieldTrim, AstrelCommandOrigin::masterPad);
    repaint();
}

void MasterXYPadComponent::dragCompassTrim (juce::Point<float> position, bool shift)
{
    if (trim.axis == TrimAxis::undecided)
    {
        const auto fromStart = position - trim.compassDragStart;

        // A 3 px dead zone before an axis is chosen; then the dominant direction picks depth or
        // pan, and Shift picks both.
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

    // Moving up 150 px adds 1 to the depth factor and moving right 150 px adds 1 to the pan
    // factor, each clamped to 0..10.
    if (trim.scalesDepth())
        trim.depthFactor = juce::jlimit (0.0f, 10.0f, trim.depthFactor - d.y / 150.0f);

    if (trim.scalesPan())
        trim.panFactor = juce::jlimit (0.0f, 10.0f, trim.panFactor + d.x / 150.0f);

    trim.compassReference = position;
    applyTrimFactors();
}
