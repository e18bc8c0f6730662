#pragma once

#include "AstrelColours.h"
#include "AstrelUndoController.h"
#include "ChaosGlowLayer.h"
#include "DeviceFrame.h"
#include "PadPainter.h"
#include "PadScene.h"
#include "SelectionModel.h"
#include "SharedStatusManager.h"
#include "ShownNames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

/**
    The master view's field: every registered instance as a dot, left to right by pan and
    bottom to top by depth, with level rings, a fading chaos glow, guides and readouts for a
    single selected dot, a spread overlay for a multi-selection, the trim compass and the
    rubber band. The editor hands it copies of the registry's tables on every refresh.
*/
class MasterXYPadComponent : public juce::Component, private juce::Timer
{
public:
    enum class GuideKind
    {
        none = 0,
        depth = 1,
        pan = 2
    };

    enum class SelectionSpreadMode
    {
        none = 0,
        radial = 1,
        panOnly = 2
    };

    enum class ScrollGestureKind
    {
        none = 0,
        constellationSpread = 1,
        depthTrim = 2,
        panTrim = 3
    };

    using PositionMap = std::map<juce::String, juce::Point<float>>;

    explicit MasterXYPadComponent (SelectionModel& selectionModel);
    ~MasterXYPadComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Repaints only when what the pad shows differs from what it last painted. */
    void repaintIfChanged();

    /** Everything the pad would draw now. */
    PadScene makeScene() const;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override;

    void setStatuses (SharedStatusManager::StatusMap newStatuses);
    void setMeteringFrames (SharedStatusManager::MeteringMap newFrames);
    const SharedStatusManager::StatusMap& getStatuses() const noexcept { return statuses; }

    /** Advances the glow layer one step: fade, or clear when the audible or bypass set changed,
        then the rings of every audible instance. */
    void updateChaosGlowBuffer();

    /** True once the glow has settled and nothing on the pad moves by itself: a refresh with
        the same tables would change nothing on it. */
    bool isStill() const noexcept;

    /** The overlay the inspector's spread knob asks for while the pointer is over it. */
    void setSpreadPreviewMode (SelectionSpreadMode mode);

    juce::Rectangle<float> getFieldArea() const noexcept { return fieldArea; }
    juce::Rectangle<float> getCompassBounds() const noexcept;

    /** Where a status's dot sits; not clamped. */
    juce::Point<float> dotPositionFor (const PluginStatus& status) const noexcept;

    /** Pan and depth for a point, clamped into the field. */
    juce::Point<float> panAndRatioAt (juce::Point<float> position) const noexcept;

    /** Visible, not muted, and soloed or nobody soloed. */
    bool isAudible (const PluginStatus& status) const noexcept;

    PositionMap getSelectedVisibleDotPositionsFromCurrentStatus() const;

    /** The largest scale about the centre that keeps every position in the field, 1 to 1000. */
    float getMaxSelectionSpreadFactorForPositions (const PositionMap& positions,
                                                   juce::Point<float> centre,
                                                   SelectionSpreadMode mode) const;

    /** How far the selected constellation is spread relative to the widest spread that fits. */
    std::optional<float> getConstellationSpreadProportion (bool panOnly) const;

    /** The visible dot nearest to the point within 30 px (ties go to the smaller id), or an empty
        id; the radius is fixed, maxDistance is not used. */
    juce::String findClosestVisibleDotID (juce::Point<float> point, float maxDistance, float& distance) const;

    /** The dot a press at the point takes: a dot under the point, else the dot of a shown name
        under it, else the nearest dot within 30 px; an empty id when there is none. */
    juce::String pickDotAt (juce::Point<float> point) const;

    /** The guide of the single selected dot under the point, never within reach of a dot. */
    GuideKind hitTestSelectionGuide (juce::Point<float> point) const;

    //==============================================================================
    bool isUndoGestureActive() const noexcept { return undo.active; }

    //==============================================================================
    /** Starts scaling the positions about their mean; false for fewer than two positions, when
        they all sit on the centre, or while another gesture is open. */
    bool beginSelectionSpread (const PositionMap& positions,
                               SelectionSpreadMode mode,
                               bool knobDriven,
                               const juce::String& name);

    /** The inspector's spread knob: drag start (pan only or radial), a value 0..1 during the
        drag, and the value at its end. */
    bool beginKnobDrivenSpread (bool panOnly);
    void setKnobDrivenSpreadValue (float knobValue);
    void endKnobDrivenSpread (float knobValue);

    /** Forgets the trim baseline and factors and any spread: what a recalled layout needs, so
        that the next trim or spread starts from the recalled positions. */
    void resetTrimAndSpreadState();

    bool isSpreadActive() const noexcept { return spread.active; }

    //==============================================================================
    /** Ends a wheel gesture now, committing what it changed. */
    void finishScrollGesture();

    ScrollGestureKind getWheelGestureKind() const noexcept { return wheelGesture.kind; }
    float getDepthTrimFactor() const noexcept { return trim.depthFactor; }

    /** One tick of the 33 ms timer at the given time: the compass animation and the end of a
        wheel gesture 260 ms after its last event. */
    void timerTick (double nowMs);

    /** The texts of the single-selection readouts. */
    static juce::String panReadoutText (float pan);
    static juce::String depthReadoutText (float ratio);

    /** The glow layer's premultiplied pixels, as an ARGB image of the size of the pad's picture
        on the display it was last painted to, pixel for pixel. */
    juce::Image getChaosGlowImage() const { return chaosGlow.toImage(); }

    static constexpr juce::uint32 blue = AstrelColours::accent;
    static constexpr juce::uint32 purple = AstrelColours::purple;
    static constexpr juce::uint32 readoutText = AstrelColours::lightText;

private:
    enum class UndoGestureKind
    {
        none,
        wholefieldTrim,
        moveDots,
        selectionSpread,
        adjustDepth,
        adjustPan
    };

    void timerCallback() override;
    bool getSingleSelectedGuideTarget (juce::String& id, juce::Point<float>& position) const;

    void storeMouseState (const juce::MouseEvent& e);
    void reevaluateTimer();
    void updateInteractiveMouseCursor();
    void setHoveredGuide (GuideKind guide);
    void setCompassHovered (bool hovered);
    void setHoveredDot (const juce::String& id);
    void updateHoverAfterRelease (juce::Point<float> position);
    bool wantsAnimation() const;
    bool isOverCompass (juce::Point<float> position) const;
    std::vector<juce::String> visibleIDs() const;
    PositionMap currentDotPositions() const;
    static juce::Point<float> centreOf (const PositionMap& positions);

    /** Whether spreading the positions from the centre in the mode would move none of them. */
    static bool allOnCentre (const PositionMap& positions, juce::Point<float> centre, SelectionSpreadMode mode);
    AstrelCommandController& commandController();

    void beginUndoGesture (const juce::String& name,
                           const std::vector<juce::String>& ids,
                           UndoGestureKind kind,
                           AstrelCommandOrigin origin);
    void endUndoGesture (const std::vector<AstrelTargetPatch>& finalPatches);
    std::uint32_t maskForGesture (UndoGestureKind kind) const;
    void sendGestureUpdate (const std::vector<AstrelTargetPatch>& patches);
    std::vector<AstrelTargetPatch> finalPatchesOfOpenGesture();

    bool pressStartsSpread (juce::Point<float> position, const juce::String& hit) const;
    void startMouseSpread (juce::Point<float> position, bool panOnly);
    void pressDot (const juce::String& hit, bool shift);
    void startGuideDrag (GuideKind guide, juce::Point<float> position);
    void startRubberBand (juce::Point<float> position);
    void startCompassTrim (juce::Point<float> position);

    void dragCompassTrim (juce::Point<float> position, bool shift);
    void dragMouseSpread (juce::Point<float> position, bool shift);
    void dragGuide (juce::Point<float> position);
    void dragRubberBand (juce::Point<float> position);
    void dragSelection (juce::Point<float> position, bool shift);

    void endCompassDrag();
    void endRubberBand();
    void endGuideDrag();

    std::vector<AstrelTargetPatch> buildMovePatches (juce::Point<float> delta, bool writeToStatuses);
    static juce::Point<float> constrainedToOneAxis (juce::Point<float> delta);
    std::optional<AstrelTargetPatch> guidePatchForTarget() const;

    void applySelectionSpreadFactor (float factor);
    std::vector<AstrelTargetPatch> buildSelectionSpreadPatchesForFactor (float factor, bool writeToStatuses);

    void takeTrimBaseline();
    bool dotsStillWhereTheTrimLeftThem() const;
    bool trimBaselineCoversVisibleDots (const std::vector<juce::String>& visible) const;
    bool beginWholefieldScrollGesture (ScrollGestureKind kind);
    void applyTrimFactors();
    std::vector<AstrelTargetPatch> buildTrimPatches (bool writeToStatuses);

    static float wheelDelta (const juce::MouseWheelDetails& details);
    ScrollGestureKind wheelGestureKindFor (const juce::ModifierKeys& modifiers) const;
    bool openWheelGesture (ScrollGestureKind kind);
    void stepWheelGesture (ScrollGestureKind kind, float delta);

    std::optional<PadScene::Guides> guidesScene() const;
    std::optional<PadScene::SpreadOverlay> spreadOverlayScene() const;
    PadScene::Compass compassScene() const;
    bool compassPulses() const noexcept;
    SelectionSpreadMode currentSpreadOverlayMode() const;

    /** Where the pointer is and which of the pad's targets under it is lit. */
    struct Hover
    {
        bool inField = false;
        juce::ModifierKeys modifiers;
        GuideKind guide = GuideKind::none;
        bool compass = false;
        juce::String dot; // the one a press here would take
    };

    /** The gesture the pad has open with the command controller. */
    struct UndoGesture
    {
        bool active = false;
        UndoGestureKind kind = UndoGestureKind::none;
        std::uint64_t id = 0;
        bool changed = false; // an update went out since it opened

        void reset() { *this = {}; }
    };

    /** A press on a dot: the selection follows the pointer's travel from the press. */
    struct DotDrag
    {
        juce::Point<float> pressPosition;
        PositionMap startPositions; // every dot, at the press
        juce::Point<float> lastPosition;
        bool lastShift = false;

        void reset() { *this = {}; }
    };

    /** A press on a guide of the single selected dot moves that dot along one axis. */
    struct GuideDrag
    {
        GuideKind guide = GuideKind::none;
        juce::String targetId;
        float grabOffset = 0.0f; // from the dot to the press, along the guide's axis

        bool isActive() const noexcept { return guide != GuideKind::none; }
        void reset() { *this = {}; }
    };

    struct RubberBand
    {
        bool active = false;
        juce::Point<float> origin;
        juce::Rectangle<float> bounds;

        void reset() { *this = {}; }
    };

    /** The selection scaled about its mean, by the mouse, the wheel or the inspector's knob.
        Proportions are the spread relative to the widest that fits, 1 being the widest. */
    struct Spread
    {
        static constexpr float smallestProportion = 0.08f;

        bool active = false;
        SelectionSpreadMode mode = SelectionSpreadMode::none;
        bool knobDriven = false;
        juce::Point<float> centre;
        PositionMap startPositions;
        juce::Point<float> lastDragPosition;
        float lastFactor = 1.0f;
        float baseProportion = 1.0f, minProportion = smallestProportion, currentProportion = 1.0f;

        float factorForCurrentProportion() const noexcept
        {
            return currentProportion / std::max (baseProportion, 0.0001f);
        }
        void reset() { *this = {}; }
    };

    /** Which values a wholefield trim scales; the compass decides after a few pixels of travel. */
    enum class TrimAxis
    {
        undecided,
        depth,
        pan,
        both
    };

    /** Every visible dot's depth and pan scaled by a factor each, by the compass or the wheel.
        The baseline outlives one compass drag, so that the next drag goes on from it. */
    struct Trim
    {
        bool baselineValid = false;
        std::map<juce::String, float> baseRatios, basePans;
        float depthFactor = 1.0f, panFactor = 1.0f;
        TrimAxis axis = TrimAxis::undecided;
        bool compassDragActive = false;
        juce::Point<float> compassDragStart, compassReference;

        bool scalesDepth() const noexcept { return axis == TrimAxis::depth || axis == TrimAxis::both; }
        bool scalesPan() const noexcept { return axis == TrimAxis::pan || axis == TrimAxis::both; }

        void endCompassDrag()
        {
            compassDragActive = false;
            axis = TrimAxis::undecided;
        }

        void reset() { *this = {}; }
    };

    /** A wheel gesture ends 260 ms after its last event, or when Command is let go. */
    struct WheelGesture
    {
        ScrollGestureKind kind = ScrollGestureKind::none;
        double lastEventMs = 0.0;

        void reset() { *this = {}; }
    };

    SharedStatusManager::StatusMap statuses;
    bool anySoloed = false; // of the statuses above, decided once per table
    SharedStatusManager::MeteringMap meteringFrames;
    SelectionModel& selection;
    juce::Rectangle<float> fieldArea;
    ChaosGlowLayer chaosGlow { juce::Colour (purple), juce::Colours::darkgrey };

    // The glow layer lies on the physical pixels of the pad's picture, placed as it was last
    // painted; it starts afresh when that placement changes.
    DeviceFrame::Placement glowPlacement;
    void placeGlow (const DeviceFrame::Placement& placement);

    juce::Rectangle<int> glowDirtyArea; // where the glow layer may hold anything, in its pixels
    struct GlowFlags
    {
        bool audible = false, bypassed = false;

        bool operator!= (const GlowFlags& other) const noexcept
        {
            return audible != other.audible || bypassed != other.bypassed;
        }
    };

    // What the glow layer was last drawn for, by instance.
    std::map<juce::String, GlowFlags> previousGlowFlags;

    struct GlowRing
    {
        juce::Point<float> centre;
        float radius = 0.0f;
        bool bypassed = false;

        bool operator== (const GlowRing& other) const noexcept
        {
            return centre == other.centre && FloatCompare::exactlyEqual (radius, other.radius)
                   && bypassed == other.bypassed;
        }
    };

    static constexpr int glowSettlingSteps = 256;
    std::vector<GlowRing> glowRings; // the rings of the last step
    int glowStepsUnchanged = 0;      // steps in a row with the same rings and no reset
    juce::uint64 glowStep = 0;       // counts the steps that changed the layer

    void updateShownNames() const;

    DeviceFrame picture;
    mutable PadPainter painter; // its kept names also measure them for the shown names
    mutable ShownNames shownNames;
    std::optional<PadScene> paintedScene;
    SelectionSpreadMode spreadPreview = SelectionSpreadMode::none;

    Hover hover;
    UndoGesture undo;
    DotDrag dotDrag;
    GuideDrag guideDrag;
    RubberBand rubberBand;
    Spread spread;
    Trim trim;
    WheelGesture wheelGesture;
    juce::SharedResourcePointer<SharedStatusManager> sharedStatusManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterXYPadComponent)
};
