/*
 * Tests InspectorComponent by reading what it shows and by driving it with pointer and key events
 * through DesktopComponent and the component's peer. The fixture builds an inspector whose own
 * instance is "own" and fills a status map for three instances. It records every callback in a
 * Calls log, then each test calls updateFromSelection through select() and checks texts, bounds,
 * enabled states or the logged callbacks. The checks cover value formatting, the single-instance
 * and multi-instance pages, which instance each knob, spread and name gesture reports to, layout
 * to the pixel, and painting. Every test that sends keys or pointer events first wraps the
 * inspector in a DesktopComponent, because type() and press() go through getPeer().
 */
#include "GuiHarness.h"
#include "InspectorComponent.h"
#include "KeyNames.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using Rect = juce::Rectangle<int>;
    using Ids = SelectionModel::IDSet;

    // The fixture size. The pixel bounds in the layout test and the separator rows 44 and 314 in
    // the paint test hold only for this 180 x 498 panel.
    constexpr int width = 180, height = 498;
    // The Alt modifier, which is the Option key on macOS. Tests pass it with pointer events to ask
    // for the pan-only spread, or for a reset click on a knob.
    const juce::ModifierKeys option (juce::ModifierKeys::altModifier);

    // Gives every shown field a non-default value, so a test that changes one field still has
    // sensible values in the others. The 2 dB gain trim is the starting point that the gain drag
    // and arrow-key tests add to.
    PluginStatus makeStatus (const juce::String& id, const juce::String& name)
    {
        PluginStatus status;
        status.pluginID = id;
        status.trackName = name;
        status.pan = -0.25f;
        status.ratio = 0.5f;
        status.sideLowCutHz = 120.0f;
        status.spotlightPercent = 30.0f;
        status.gainTrimDb = 2.0f;
        return status;
    }

    /** Every callback the inspector raises, in order, as "name argument..." with the values
        kept apart (drag values depend on the pointer path). */
    struct Calls
    {
        // Parallel to values: entry i of names belongs with values[i], which is how the spread
        // tests find the value of "spreadEnded".
        std::vector<std::string> names;
        std::vector<float> values;

        // Pushes into both vectors together so they stay the same length. Callbacks without a
        // float, such as rename, hover and the drag starts, are logged with 0.
        void add (const std::string& name, float value = 0.0f)
        {
            names.push_back (name);
            values.push_back (value);
        }

        /** The names with runs of the same entry folded into one. */
        std::vector<std::string> folded() const
        {
            // Only adjacent repeats collapse. {"gainChanged b", "gainChanged b", "gainEnded b"}
            // becomes {"gainChanged b", "gainEnded b"}, but "hover true true", "spreadStarted
            // true", "hover true false" keep both hover entries. Drags can then be compared no
            // matter how many change reports the pointer path produced.
            std::vector<std::string> result;

            for (const auto& name : names)
                if (result.empty() || result.back() != name)
                    result.push_back (name);

            return result;
        }

        // Clears both vectors so the index pairing still holds for the next gesture.
        void clear()
        {
            names.clear();
            values.clear();
        }

        // Returns -999 on an empty log, so a check that expects 0 after a reset fails instead of
        // reading an element that is not there.
        float lastValue() const { return values.empty() ? -999.0f : values.back(); }

        // Puts a logging lambda on each inspector callback. Each lambda builds the entry name from
        // a fixed word, the instance ID and any flags, and logs drag values through the second
        // argument of add().
        void wire (InspectorComponent& inspector)
        {
            // Prefixes a space, so "rename" + id ("b") + " " + name builds "rename b Sub Bass".
            const auto id = [] (const juce::String& s) { return " " + s.toStdString(); };
            // Booleans are logged as words, so a hover over the spread knob with Option held reads
            // "hover true true".
            const auto flag = [] (bool b) { return b ? std::string (" true") : std::string (" false"); };

            inspector.onTrackNameChanged = [=] (const juce::String& i, const juce::String& name) {
                add ("rename" + id (i) + " " + name.toStdString());
            };
            // A drag start carries no value, so its entry holds 0 and only the changed and ended
            // entries carry knob values.
            inspector.bassProtect.onDragStarted = [=] (const juce::String& i) { add ("bassStarted" + id (i)); };
            inspector.bassProtect.onChanged = [=] (const juce::String& i, float v) { add ("bassChanged" + id (i), v); };
            inspector.bassProtect.onDragEnded = [=] (const juce::String& i, float v) { add ("bassEnded" + id (i), v); };
            // The mono toggle reports its new state, so two clicks log "mono b true" and then
            // "mono b false".
            inspector.onMonoBassChanged = [=] (const juce::String& i, bool on) { add ("mono" + id (i) + flag (on)); };
            inspector.spotlight.onDragStarted = [=] (const juce::String& i) { add ("spotStarted" + id (i)); };
            inspector.spotlight.onChanged = [=] (const juce::String& i, float v) { add ("spotChanged" + id (i), v); };
            inspector.spotlight.onDragEnded = [=] (const juce::String& i, float v) { add ("spotEnded" + id (i), v); };
            inspector.gainTrim.onDragStarted = [=] (const juce::String& i) { add ("gainStarted" + id (i)); };
            inspector.gainTrim.onChanged = [=] (const juce::String& i, float v) { add ("gainChanged" + id (i), v); };
            inspector.gainTrim.onDragEnded = [=] (const juce::String& i, float v) { add ("gainEnded" + id (i), v); };
            inspector.onShowCurrentInstance = [=] { add ("showCurrent"); };
            // The flag records whether the spread drag began in pan-only mode. The tests log
            // "spreadStarted true" for an Option press and "spreadStarted false" for an arrow key.
            inspector.onSpreadDragStarted = [=] (bool panOnly) { add ("spreadStarted" + flag (panOnly)); };
            inspector.onSpreadChanged = [=] (float v) { add ("spreadChanged", v); };
            inspector.onSpreadDragEnded = [=] (float v) { add ("spreadEnded", v); };
            // Logs the hover state first and then the pan-only flag, so "hover true false" means
            // the pointer is over the knob without Option and "hover false false" means the
            // preview has ended.
            inspector.onSpreadHoverChanged = [=] (bool hovering, bool panOnly) {
                add ("hover" + flag (hovering) + flag (panOnly));
            };
        }

        // The lambdas above capture this object by pointer through add().
        Calls() = default;
        // Deleting the copy constructor also removes the implicit move constructor, so a Calls
        // stays at the address its lambdas use.
        Calls (const Calls&) = delete;
    };

    // Runs the JUCE message loop for the given milliseconds, so that messages posted to the queue
    // are delivered before the next check.
    void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    struct Inspector : testing::Test
    {
        // Each test gets a fresh inspector, log and status map. The callbacks are wired before any
        // event can arrive. setSize lays out the children, which is why the layout test can read
        // bounds without showing a window.
        Inspector()
        {
            statuses["own"] = makeStatus ("own", "Own Track");
            statuses["b"] = makeStatus ("b", "Bass");
            statuses["c"] = makeStatus ("c", "Choir");
            calls.wire (inspector);
            inspector.setSize (width, height);
        }

        // The two proportions go to the multi page as fractions, where 0.64 is shown as "64%".
        // Leaving radial at nullopt with two or more instances disables the spread knob and shows
        // "--".
        void select (Ids ids, std::optional<float> radial = std::nullopt, std::optional<float> panOnly = std::nullopt)
        {
            inspector.updateFromSelection (ids, statuses, radial, panOnly);
        }

        // The centre of the component's bounds in its parent's coordinates, used as the point
        // where the tests press, click or hover.
        static juce::Point<float> centreOf (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); }

        /** Sends key presses to the focused component through the window, as typing does. */
        void type (const juce::String& text)
        {
            // Each character becomes a KeyPress whose key code and text character are that
            // character, with no modifiers. It is handed straight to the peer, so it reaches
            // whichever component has keyboard focus.
            for (auto character : text)
                inspector.getPeer()->handleKeyPress (juce::KeyPress (static_cast<int> (character), {}, character));
        }

        void press (int keyCode)
        {
            // Unlike type(), this builds the KeyPress from a key code alone, for Return, Escape
            // and the arrow keys.
            inspector.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
            runMessageLoop (30); // the text editor reports Return and Escape through the message queue
        }

        // The inspector's own instance is "own". The multi page offers it through the
        // select-this-track button, and its status decides that button's text and enabled state.
        InspectorComponent inspector { "own" };
        Calls calls;
        // Keyed by instance ID. It is read again on every select(), so tests change or erase
        // entries and then call select() to refresh.
        SharedStatusManager::StatusMap statuses;
    };
} // namespace

//==============================================================================
TEST_F (Inspector, ShowsTheValueTextsOfTheSelectedInstance)
{
    // One readout case: which status field to set, the value to set it to, and the text the
    // matching label must show.
    struct Case
    {
        const char* field;
        float value;
        const char* expected;
    };

    // The no-break space between number and unit keeps "120 Hz" on one line.
    const Case cases[] = { { "pan", 0.0004f, "C" },
                           { "pan", -0.37f, "37% L" },
                           { "pan", 0.37f, "37% R" },
                           { "pan", -1.0f, "100% L" },
                           { "depth", 0.125f, "13%" },
                           { "depth", 0.0f, "0%" },
                           { "bass", 0.4f, "OFF" },
                           { "bass", 120.0f, "120\xc2\xa0Hz" },
                           { "bass", 119.5f, "120\xc2\xa0Hz" },
                           { "bass", 2000.0f, "2000\xc2\xa0Hz" },
                           { "gain", -0.04f, "0.0 dB" },
                           { "gain", 3.46f, "+3.5 dB" },
                           { "gain", -2.0f, "-2.0 dB" },
                           { "gain", 20.0f, "+12.0 dB" },
                           { "spotlight", 42.5f, "43%" },
                           { "spotlight", 150.0f, "100%" } };

    // Each pass resets b's status with makeStatus before setting one field, so a value from an
    // earlier case cannot change a later label. The cases show the edges: pan 0.0004 shows "C",
    // bass 0.4 shows "OFF", bass 119.5 rounds up to 120, gain -0.04 shows "0.0 dB" with no minus
    // sign, gain 20 is held at "+12.0 dB", and spotlight 150 is held at "100%".
    for (const auto& c : cases)
    {
        auto& status = statuses["b"];
        status = makeStatus ("b", "Bass");
        const std::string field (c.field);
        juce::Label* label = nullptr;

        if (field == "pan")
        {
            status.pan = c.value;
            label = &inspector.panReadout.value;
        }
        else if (field == "depth")
        {
            status.ratio = c.value;
            label = &inspector.depthReadout.value;
        }
        else if (field == "bass")
        {
            status.sideLowCutHz = c.value;
            label = &inspector.bassProtect.value;
        }
        else if (field == "gain")
        {
            status.gainTrimDb = c.value;
            label = &inspector.gainTrim.value;
        }
        else
        {
            status.spotlightPercent = c.value;
            label = &inspector.spotlight.value;
        }

        // A selection that keeps the same instance still re-reads its status, so each case's value
        // reaches the label.
        select ({ "b" });
        EXPECT_EQ (label->getText(), juce::String::fromUTF8 (c.expected)) << c.field << " " << c.value;
    }

    // Filling labels from a status must not echo back as a user change.
    EXPECT_TRUE (calls.names.empty()) << "showing values raises no callback";
}

TEST_F (Inspector, ShowMeteringShowsTheFirstCorrelationAtOnceAndGlidesAfterwards)
{
    // The left peak is twice the right, so the stereo meter's left level must end up above its
    // right level.
    MeteringFrame frame;
    frame.peakLeft = 0.5f;
    frame.peakRight = 0.25f;
    frame.correlation = 0.5f;
    frame.correlationValid = true;

    inspector.showMetering (&frame, 1000.0);
    EXPECT_FLOAT_EQ (inspector.correlationMeter.getDisplayed(), 0.5f) << "the first value shows at once";
    EXPECT_TRUE (inspector.correlationMeter.isValid());
    EXPECT_GT (inspector.outputMeter.getLevelLeft(), inspector.outputMeter.getLevelRight());

    frame.correlation = -0.5f;
    // The time argument moves on by 16. The displayed correlation lands strictly between the old
    // 0.5 and the new -0.5 target, which shows it glides instead of jumping.
    inspector.showMetering (&frame, 1016.0);
    EXPECT_FLOAT_EQ (inspector.correlationMeter.getTarget(), -0.5f);
    EXPECT_LT (inspector.correlationMeter.getDisplayed(), 0.5f);
    EXPECT_GT (inspector.correlationMeter.getDisplayed(), -0.5f) << "later values glide";

    // A null frame marks the correlation invalid and sets its target to 0.
    inspector.showMetering (nullptr, 1032.0);
    EXPECT_FALSE (inspector.correlationMeter.isValid());
    EXPECT_FLOAT_EQ (inspector.correlationMeter.getTarget(), 0.0f);
}

TEST_F (Inspector, MonoIsDimmedWhileBassProtectIsOffAndFollowsTheStatus)
{
    // 0.4 Hz is below the point where bass protect shows "OFF", which dims the mono button to 0.55
    // alpha while it keeps its toggle state.
    statuses["b"].sideLowCutHz = 0.4f;
    statuses["b"].monoBass = true;
    select ({ "b" });
    // The tolerance is half of one 8-bit alpha step, because component alpha is kept as a byte.
    EXPECT_NEAR (inspector.monoBassButton.getAlpha(), 0.55f, 0.5f / 255.0f);
    EXPECT_TRUE (inspector.monoBassButton.getToggleState());

    statuses["b"].sideLowCutHz = 120.0f;
    statuses["b"].monoBass = false;
    select ({ "b" });
    EXPECT_FLOAT_EQ (inspector.monoBassButton.getAlpha(), 1.0f);
    EXPECT_FALSE (inspector.monoBassButton.getToggleState());
    EXPECT_TRUE (calls.names.empty());
}

TEST_F (Inspector, ShowsTheNameAndTheHiddenBadge)
{
    // The name is trimmed before it is shown. A name made only of spaces falls back to "Track",
    // and visible = false shows the HIDDEN badge.
    statuses["b"].trackName = "  Lead Vocal  ";
    select ({ "b" });
    EXPECT_EQ (inspector.nameEditor.getText(), "Lead Vocal");
    EXPECT_FALSE (inspector.hiddenBadge.isVisible());

    statuses["b"].trackName = "   ";
    statuses["b"].visible = false;
    select ({ "b" });
    EXPECT_EQ (inspector.nameEditor.getText(), "Track");
    EXPECT_TRUE (inspector.hiddenBadge.isVisible());
    EXPECT_EQ (inspector.hiddenBadge.getText(), "HIDDEN");
}

TEST_F (Inspector, AnInstanceWithoutStatusShowsDashesAndDisabledControls)
{
    // The first select gives the gain knob a position of 4 dB. Erasing the status then shows that
    // a status-less selection leaves the knob where it was.
    statuses["b"].gainTrimDb = 4.0f;
    select ({ "b" });
    statuses.erase ("b");
    select ({ "b" });

    // The instance stays shown without a status, with the title "Current Instance", "--" in every
    // readout and every editing control disabled.
    EXPECT_EQ (inspector.getShownInstanceId(), "b");
    EXPECT_EQ (inspector.nameEditor.getText(), "Current Instance");

    for (auto* label : { &inspector.panReadout.value,
                         &inspector.depthReadout.value,
                         &inspector.bassProtect.value,
                         &inspector.spotlight.value,
                         &inspector.gainTrim.value })
        EXPECT_EQ (label->getText(), "--");

    for (auto* control : std::initializer_list<juce::Component*> { &inspector.nameEditor,
                                                                   &inspector.bassProtect.knob,
                                                                   &inspector.monoBassButton,
                                                                   &inspector.spotlight.knob,
                                                                   &inspector.gainTrim.knob })
        EXPECT_FALSE (control->isEnabled()) << control->getName();

    EXPECT_DOUBLE_EQ (inspector.gainTrim.knob.getValue(), 4.0) << "the knobs keep their positions";
}

TEST_F (Inspector, TheKnobsCarryTheirRangesNamesAndTexts)
{
    // One knob's expected name, range, value at mid travel and arc mode.
    struct Case
    {
        AstrelKnob* knob;
        const char* name;
        double minimum, maximum, middle;
        AstrelKnob::ArcMode arcMode;
    };

    // Bass protect puts 120 Hz at half of its 0 to 2000 travel, so its mapping is not linear. The
    // other knobs put their middle value at half travel, and every knob steps by 0.1.
    for (const auto& c :
         { Case { &inspector.gainTrim.knob, "Gain Trim", -12.0, 12.0, 0.0, AstrelKnob::ArcMode::fromCentre },
           Case { &inspector.bassProtect.knob, "Bass Protect", 0.0, 2000.0, 120.0, AstrelKnob::ArcMode::fromStart },
           Case { &inspector.spotlight.knob, "Spotlight", 0.0, 100.0, 50.0, AstrelKnob::ArcMode::fromStart },
           Case { &inspector.spread.knob, "Constellation Spread", 0.0, 100.0, 50.0, AstrelKnob::ArcMode::fromStart } })
    {
        EXPECT_EQ (c.knob->getName(), c.name);
        EXPECT_EQ (c.knob->getTitle(), c.name);
        EXPECT_EQ (c.knob->getMinimum(), c.minimum) << c.name;
        EXPECT_EQ (c.knob->getMaximum(), c.maximum) << c.name;
        EXPECT_DOUBLE_EQ (c.knob->getInterval(), 0.1) << c.name;
        EXPECT_NEAR (c.knob->valueToProportionOfLength (c.middle), 0.5, 1.0e-6) << c.name << ": mid travel";
        EXPECT_TRUE (c.knob->getArcMode() == c.arcMode) << c.name;
        EXPECT_TRUE (c.knob->getTooltip().isNotEmpty()) << c.name;
    }

    EXPECT_TRUE (inspector.gainTrim.knob.hasInvertedBodyShading());
    EXPECT_EQ (inspector.outputMeter.getName(), "Stereo Output Meter");
    EXPECT_EQ (inspector.correlationMeter.getName(), "Correlation Meter");
}

//==============================================================================
TEST_F (Inspector, TheMultiPageNamesTheSelectionAndOffersTheOwnInstance)
{
    // An empty selection shows the multi page with no instance: only the select-this-track button.
    // The spread knob and the single-instance controls are hidden.
    select ({});
    EXPECT_EQ (inspector.getShownInstanceId(), "");
    EXPECT_EQ (inspector.selectionTitle.getText(), "NO INSTANCE SELECTED");
    EXPECT_TRUE (inspector.selectThisTrackButton.isVisible());
    EXPECT_TRUE (inspector.selectThisTrackButton.isEnabled());
    EXPECT_EQ (inspector.selectThisTrackButton.getButtonText(), "SELECT THIS TRACK");
    EXPECT_FALSE (inspector.spread.knob.isVisible());
    EXPECT_FALSE (inspector.nameEditor.isVisible());
    EXPECT_FALSE (inspector.gainTrim.knob.isVisible());

    // Once the own track's status says hidden, the button text also offers to show the track.
    statuses["own"].visible = false;
    select ({});
    EXPECT_EQ (inspector.selectThisTrackButton.getButtonText(), "SHOW & SELECT THIS TRACK");

    {
        // The window exists only inside this block, long enough to click the button. The click
        // raises onShowCurrentInstance once.
        DesktopComponent shown (inspector, width, height);
        const auto centre = centreOf (inspector.selectThisTrackButton);
        shown.click (centre.x, centre.y);
    }
    EXPECT_EQ (calls.names, (std::vector<std::string> { "showCurrent" }));

    // Without a status for "own", the button falls back to the plain text and is disabled.
    statuses.erase ("own");
    select ({});
    EXPECT_EQ (inspector.selectThisTrackButton.getButtonText(), "SELECT THIS TRACK") << "no status counts as visible";
    EXPECT_FALSE (inspector.selectThisTrackButton.isEnabled());

    // With radial 0.64 the knob sits at 64 and the label reads "64%". The hint names the modifier
    // key with the platform's own word.
    select ({ "b", "c" }, 0.64f, 0.5f);
    EXPECT_EQ (inspector.selectionTitle.getText(), "2 INSTANCES");
    EXPECT_FALSE (inspector.selectThisTrackButton.isVisible());
    EXPECT_TRUE (inspector.spread.knob.isVisible());
    EXPECT_TRUE (inspector.spread.knob.isEnabled());
    EXPECT_EQ (inspector.spread.caption.getText(), "CONSTELLATION SPREAD");
    EXPECT_EQ (inspector.spread.value.getText(), "64%");
    EXPECT_DOUBLE_EQ (inspector.spread.knob.getValue(), 64.0);
    EXPECT_EQ (inspector.spread.hint.getText(),
               KeyNames::macNames ? "Hold Option for Pan Only" : "Hold Alt for Pan Only");

    // Selecting the own instance together with others still shows the multi page, but with no
    // radial proportion the spread knob is disabled.
    select ({ "b", "c", "own" }, std::nullopt, 0.5f);
    EXPECT_EQ (inspector.selectionTitle.getText(), "3 INSTANCES");
    EXPECT_FALSE (inspector.spread.knob.isEnabled()) << "no radial proportion: the dots sit at one point";
    EXPECT_EQ (inspector.spread.value.getText(), "--");
}

TEST_F (Inspector, OptionOverTheSpreadKnobSwitchesToPanSpread)
{
    // The radial proportion is 0.64 and the pan-only proportion is 0.3, so the mode shown can be
    // read from the value text, "64%" or "30%".
    select ({ "b", "c" }, 0.64f, 0.3f);
    DesktopComponent shown (inspector, width, height);
    const auto knob = centreOf (inspector.spread.knob);

    // Hovering with Option held switches the caption and value to the pan-only proportion.
    shown.move (knob.x, knob.y, option);
    EXPECT_EQ (inspector.spread.caption.getText(), "PAN SPREAD");
    EXPECT_EQ (inspector.spread.value.getText(), "30%") << "the pan-only proportion";

    // Releasing Option over the knob goes back to the constellation spread.
    juce::ModifierKeys::currentModifiers = {};
    // Tells the peer that the modifiers changed without moving the pointer. The knob must follow
    // the key alone, both when Option is released and when it is pressed again.
    inspector.getPeer()->handleModifierKeysChange();
    EXPECT_EQ (inspector.spread.caption.getText(), "CONSTELLATION SPREAD");
    EXPECT_EQ (inspector.spread.value.getText(), "64%");

    juce::ModifierKeys::currentModifiers = option;
    inspector.getPeer()->handleModifierKeysChange();
    EXPECT_EQ (inspector.spread.caption.getText(), "PAN SPREAD");

    shown.leave();
    EXPECT_EQ (inspector.spread.caption.getText(), "CONSTELLATION SPREAD");
    // Each mode change while hovering is reported, and leaving ends with both flags false.
    EXPECT_EQ (
        calls.names,
        (std::vector<std::string> { "hover true true", "hover true false", "hover true true", "hover false false" }));

    // A refresh that leaves the multi page ends the hover preview.
    shown.move (knob.x, knob.y);
    // Clears the hover entry logged by the move, so only the refresh's own report is checked.
    calls.clear();
    select ({ "b" });
    EXPECT_EQ (calls.names, (std::vector<std::string> { "hover false false" }));
}

TEST_F (Inspector, ADisabledSpreadKnobShowsNoHover)
{
    // No proportions are given, so the spread knob is disabled. Hover, press and leave over it
    // must raise nothing and leave the hover flag false.
    select ({ "b", "c" });
    DesktopComponent shown (inspector, width, height);
    const auto knob = centreOf (inspector.spread.knob);

    shown.move (knob.x, knob.y, option);
    shown.click (knob.x, knob.y);
    shown.leave();
    EXPECT_TRUE (calls.names.empty());
    EXPECT_FALSE (inspector.isSpreadHovered());
}

TEST_F (Inspector, TheSpreadKnobDrivesASpreadThatARefreshDoesNotMove)
{
    // The pan-only proportion 0.4 puts the knob at 40 once the Option press picks pan mode.
    select ({ "b", "c" }, 0.5f, 0.4f);
    DesktopComponent shown (inspector, width, height);
    const auto knob = centreOf (inspector.spread.knob);

    shown.press (knob.x, knob.y, option);
    EXPECT_EQ (inspector.spread.caption.getText(), "PAN SPREAD");
    EXPECT_DOUBLE_EQ (inspector.spread.knob.getValue(), 40.0);

    // Five steps of 6 px up, 30 px in all, must raise the value past 45.
    for (int step = 1; step <= 5; ++step)
        shown.drag (knob.x, knob.y - 6.0f * static_cast<float> (step), option);

    const auto dragged = inspector.spread.knob.getValue();
    EXPECT_GT (dragged, 45.0);

    // The pad reports new proportions while the drag runs; the knob stays under the pointer.
    select ({ "b", "c" }, 0.9f, 0.9f);
    // The knob keeps the dragged value even though the refresh offers 0.9.
    EXPECT_DOUBLE_EQ (inspector.spread.knob.getValue(), dragged);
    EXPECT_EQ (inspector.spread.caption.getText(), "PAN SPREAD") << "the mode chosen at the press holds";

    // Option is let go before the button.
    shown.release (knob.x, knob.y - 30.0f);
    // The knob works in percent and the callback in proportions, so the ended value must equal the
    // dragged knob value times 0.01.
    const auto ended = std::find (calls.names.begin(), calls.names.end(), "spreadEnded");
    ASSERT_NE (ended, calls.names.end());
    EXPECT_NEAR (calls.values[(size_t) (ended - calls.names.begin())], static_cast<float> (dragged) * 0.01f, 1.0e-4f);

    // With Option no longer held at the release, the hover turns radial.
    EXPECT_EQ (calls.folded(),
               (std::vector<std::string> { "hover true true",
                                           "spreadStarted true",
                                           "spreadChanged",
                                           "spreadEnded",
                                           "hover true false" }));
    // After the drag the knob shows the radial 0.9 from the last refresh as 90, because the
    // release left the hover in radial mode.
    EXPECT_DOUBLE_EQ (inspector.spread.knob.getValue(), 90.0) << "back to showing the pad's proportion";
    shown.leave();
}

TEST_F (Inspector, OptionClickOnTheSpreadKnobChoosesPanOnlyInsteadOfResetting)
{
    select ({ "b", "c" }, 0.5f, 0.4f);
    DesktopComponent shown (inspector, width, height);
    const auto knob = centreOf (inspector.spread.knob);

    // An Option click is a pan-only gesture that starts and ends at once. It does not reset the
    // knob as an Option click on the other knobs does.
    shown.click (knob.x, knob.y, option);
    auto heard = calls.folded();

    // On Windows the framework reads the keyboard itself after the click, finds no option key
    // held (the click was made up by the test, not typed), and tells the knob so.
    if (heard.size() == 4 && heard.back() == "hover true false")
        heard.pop_back();

    EXPECT_EQ (heard, (std::vector<std::string> { "hover true true", "spreadStarted true", "spreadEnded" }));
    // The value read from the log must still be the pan-only 0.4 and not 0.
    EXPECT_NEAR (calls.values[2], 0.4f, 1.0e-6f) << "no reset to zero";

    calls.clear();
    // A double click resets the spread, and its final entry is "spreadEnded" with 0.
    shown.doubleClick (knob.x, knob.y);
    ASSERT_FALSE (calls.names.empty());
    EXPECT_EQ (calls.names.back(), "spreadEnded");
    EXPECT_EQ (calls.lastValue(), 0.0f) << "a double click still resets";
    shown.leave();
}

//==============================================================================
TEST_F (Inspector, AKnobDragReportsToTheInstanceWhereItBegan)
{
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);
    const auto knob = centreOf (inspector.gainTrim.knob);

    // Starting from makeStatus's 2 dB, four 5 px steps move the pointer 20 px up. The expected
    // value scales that distance by the knob's 24 dB range, from -12 to 12.
    shown.press (knob.x, knob.y);

    for (int step = 1; step <= 4; ++step)
        shown.drag (knob.x, knob.y - 5.0f * static_cast<float> (step));

    const auto dragged = static_cast<float> (inspector.gainTrim.knob.getValue());
    EXPECT_NEAR (dragged, 2.0f + 24.0f * 20.0f / 260.0f, 0.15f);
    // The value label follows the knob during the drag, in the same format formatGainTrim gives.
    EXPECT_EQ (inspector.gainTrim.value.getText(), InspectorComponent::formatGainTrim (dragged));

    // A refresh tick from the registry during the drag does not move the knob.
    statuses["b"].gainTrimDb = -6.0f;
    // The registry refresh offers -6 dB, but neither the knob nor the label may move while the
    // pointer holds the knob.
    select ({ "b" });
    EXPECT_FLOAT_EQ (static_cast<float> (inspector.gainTrim.knob.getValue()), dragged);
    EXPECT_EQ (inspector.gainTrim.value.getText(), InspectorComponent::formatGainTrim (dragged));

    shown.release (knob.x, knob.y - 20.0f);
    // Start, changes and end all name b, and the end carries the dragged value.
    EXPECT_EQ (calls.folded(), (std::vector<std::string> { "gainStarted b", "gainChanged b", "gainEnded b" }));
    EXPECT_FLOAT_EQ (calls.lastValue(), dragged);

    // Only the next refresh after the release shows the status value again.
    select ({ "b" });
    EXPECT_DOUBLE_EQ (inspector.gainTrim.knob.getValue(), -6.0) << "after the release the status shows again";
    shown.leave();
}

TEST_F (Inspector, AChangeOfShownInstanceDropsTheDragWithoutAnEnd)
{
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);
    // The meters hold non-zero readings before the loop, so the check at the end can see them
    // cleared by the change of instance.
    inspector.outputMeter.setPeaks (0.8f, 0.8f);
    inspector.correlationMeter.setState (0.5f, 0.5f, true, true);

    // For each knob the drag begins on b, the shown instance switches to c, and the pointer keeps
    // dragging and then releases.
    for (auto* knob : { &inspector.bassProtect.knob, &inspector.spotlight.knob, &inspector.gainTrim.knob })
    {
        select ({ "b" });
        calls.clear();
        const auto centre = centreOf (*knob);
        shown.press (centre.x, centre.y);
        shown.drag (centre.x, centre.y - 10.0f);

        select ({ "c" });
        shown.drag (centre.x, centre.y - 20.0f);
        shown.release (centre.x, centre.y - 20.0f);

        const auto folded = calls.folded();
        // Exactly a start and changes for b must be logged. There is no end for b and nothing for
        // c, so the new instance gets no value from a drag it did not start.
        ASSERT_EQ (folded.size(), 2u) << knob->getName();
        EXPECT_TRUE (juce::String (folded[0]).endsWith ("Started b")) << folded[0];
        EXPECT_TRUE (juce::String (folded[1]).endsWith ("Changed b")) << folded[1];
    }

    EXPECT_EQ (inspector.outputMeter.getLevelLeft(), 0.0f) << "the meters start again for the new instance";
    EXPECT_FALSE (inspector.correlationMeter.isValid());
    shown.leave();
}

TEST_F (Inspector, DoubleClickAndOptionClickResetAsOneGesture)
{
    // Non-zero values for all three knobs, so each reset to 0 is a real change.
    statuses["b"].sideLowCutHz = 300.0f;
    statuses["b"].spotlightPercent = 60.0f;
    statuses["b"].gainTrimDb = 5.0f;
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);

    struct Case
    {
        AstrelKnob* knob;
        const char* prefix;
    };

    for (const auto& c : { Case { &inspector.bassProtect.knob, "bass" },
                           Case { &inspector.spotlight.knob, "spot" },
                           Case { &inspector.gainTrim.knob, "gain" } })
    {
        const std::string p (c.prefix);
        const auto centre = centreOf (*c.knob);

        select ({ "b" });
        calls.clear();
        // An Option click resets the knob to 0 as one start, change and end gesture.
        shown.click (centre.x, centre.y, option);
        EXPECT_EQ (calls.folded(), (std::vector<std::string> { p + "Started b", p + "Changed b", p + "Ended b" }));
        EXPECT_EQ (calls.lastValue(), 0.0f);

        // Moves the knob to 42 without raising callbacks, so the double click has something to
        // reset.
        c.knob->setValue (42.0, juce::dontSendNotification);
        calls.clear();
        shown.doubleClick (centre.x, centre.y);
        ASSERT_GE (calls.names.size(), 3u);
        // Only the last three entries are compared, because the first click of the double click
        // may log a gesture of its own.
        const std::vector<std::string> lastThree (calls.names.end() - 3, calls.names.end());
        EXPECT_EQ (lastThree, (std::vector<std::string> { p + "Started b", p + "Changed b", p + "Ended b" }));
        EXPECT_EQ (calls.lastValue(), 0.0f);
    }

    shown.leave();
}

TEST_F (Inspector, AnArrowKeyStepIsAGestureOfItsOwn)
{
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);
    const auto knob = centreOf (inspector.gainTrim.knob);
    // The click gives the knob keyboard focus, which the arrow key needs.
    shown.click (knob.x, knob.y);
    ASSERT_TRUE (inspector.gainTrim.knob.hasKeyboardFocus (false));

    calls.clear();
    // One up step adds the 0.1 interval to 2 dB, giving 2.1. It is reported as a complete gesture
    // of its own.
    press (juce::KeyPress::upKey);
    EXPECT_EQ (calls.names, (std::vector<std::string> { "gainStarted b", "gainChanged b", "gainEnded b" }));
    EXPECT_NEAR (calls.lastValue(), 2.1f, 1.0e-4f);

    // With radial 0.5 the spread knob sits at 50. One down step gives 49.9, which is reported as
    // the proportion 0.499.
    select ({ "b", "c" }, 0.5f, 0.4f);
    const auto spread = centreOf (inspector.spread.knob);
    shown.click (spread.x, spread.y);
    ASSERT_TRUE (inspector.spread.knob.hasKeyboardFocus (false));

    calls.clear();
    press (juce::KeyPress::downKey);

    // The pointer still rests on the knob, so hover reports may come along; they are not the step.
    std::vector<std::string> stepCalls;
    float endValue = -1.0f;

    for (size_t i = 0; i < calls.names.size(); ++i)
    {
        // Skips any entry that starts with "hover", using rfind at position 0 as a prefix test.
        if (calls.names[i].rfind ("hover", 0) == 0)
            continue;

        stepCalls.push_back (calls.names[i]);
        endValue = calls.values[i];
    }

    // A keyboard step is never pan-only, so its start reports false.
    EXPECT_EQ (stepCalls, (std::vector<std::string> { "spreadStarted false", "spreadChanged", "spreadEnded" }));
    EXPECT_NEAR (endValue, 0.499f, 1.0e-5f);
    shown.leave();
}

TEST_F (Inspector, MonoBassTogglesOnClickAndReportsTheNewState)
{
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);
    const auto button = centreOf (inspector.monoBassButton);

    shown.click (button.x, button.y);
    EXPECT_TRUE (inspector.monoBassButton.getToggleState());
    shown.click (button.x, button.y);
    EXPECT_EQ (calls.names, (std::vector<std::string> { "mono b true", "mono b false" }));

    // Without a status the button is disabled, so a click neither toggles it nor reports anything.
    statuses.erase ("b");
    select ({ "b" });
    calls.clear();
    shown.click (button.x, button.y);
    EXPECT_TRUE (calls.names.empty()) << "disabled without a status";
    shown.leave();
}

//==============================================================================
TEST_F (Inspector, ReturnCommitsTheTypedNameAndEscapeRestoresIt)
{
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);
    const auto name = centreOf (inspector.nameEditor);

    shown.click (name.x, name.y);
    ASSERT_TRUE (inspector.nameEditor.hasKeyboardFocus (false));
    // The first click selects the whole name, so typing replaces it instead of adding to it.
    EXPECT_EQ (inspector.nameEditor.getHighlightedText(), "Bass") << "the first click selects the whole name";

    // Return with the name unchanged sends nothing.
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (inspector.nameEditor.hasKeyboardFocus (false));
    EXPECT_TRUE (calls.names.empty());

    // Escape puts the name back and sends nothing, not even through the focus loss.
    shown.click (name.x, name.y);
    type ("Drums");
    EXPECT_EQ (inspector.nameEditor.getText(), "Drums");
    press (juce::KeyPress::escapeKey);
    EXPECT_EQ (inspector.nameEditor.getText(), "Bass");
    EXPECT_FALSE (inspector.nameEditor.hasKeyboardFocus (false));
    EXPECT_TRUE (calls.names.empty());

    shown.click (name.x, name.y);
    // Leading and trailing spaces are trimmed before the rename is sent.
    type ("  Sub Bass ");
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (calls.names, (std::vector<std::string> { "rename b Sub Bass" }));
    EXPECT_FALSE (inspector.nameEditor.hasKeyboardFocus (false));

    // A second Return after the commit has nothing new to send.
    calls.clear();
    // The name is now "Sub Bass" on the editor's side, so Return with no edit sends nothing.
    shown.click (name.x, name.y);
    press (juce::KeyPress::returnKey);
    EXPECT_TRUE (calls.names.empty());
    shown.leave();
}

TEST_F (Inspector, AClickElsewhereCommitsAndABlankNameBecomesTrack)
{
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);
    const auto name = centreOf (inspector.nameEditor);
    const auto caption = centreOf (inspector.panReadout.caption);

    shown.click (name.x, name.y);
    // Seventy characters are typed but the editor keeps 64, and exactly those 64 are sent on
    // commit.
    type (juce::String::repeatedString ("x", 70));
    EXPECT_EQ (inspector.nameEditor.getText().length(), 64) << "typing stops at 64 characters";

    // A click on the pan caption takes focus from the editor, and that commits the name.
    shown.click (caption.x, caption.y);
    EXPECT_FALSE (inspector.nameEditor.hasKeyboardFocus (false));
    // After the commit the editor no longer asks for keyboard focus.
    EXPECT_FALSE (inspector.nameEditor.getWantsKeyboardFocus());
    EXPECT_EQ (calls.names, (std::vector<std::string> { "rename b " + std::string (64, 'x') }));

    calls.clear();
    shown.click (name.x, name.y);
    // The click selected the whole name, so one Delete empties the editor. Committing an empty
    // name sends "Track".
    inspector.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (inspector.nameEditor.getText(), "");
    shown.click (caption.x, caption.y);
    EXPECT_EQ (calls.names, (std::vector<std::string> { "rename b Track" }));
    shown.leave();
}

TEST_F (Inspector, ANameBeingTypedGoesToTheInstanceItWasTypedFor)
{
    select ({ "b" });
    DesktopComponent shown (inspector, width, height);
    const auto name = centreOf (inspector.nameEditor);

    shown.click (name.x, name.y);
    // Typing is left uncommitted when the selection moves to c. The rename goes to b, and the
    // editor then shows c's name.
    type ("Kick");
    select ({ "c" });
    EXPECT_EQ (calls.names, (std::vector<std::string> { "rename b Kick" }));
    EXPECT_EQ (inspector.nameEditor.getText(), "Choir");

    calls.clear();
    shown.click (name.x, name.y);
    type ("Snare");
    // Switching to the multi page also commits the pending name to the instance it was typed for,
    // which is now c.
    select ({ "b", "c" });
    EXPECT_EQ (calls.names, (std::vector<std::string> { "rename c Snare" }));
    shown.leave();
}

//==============================================================================
TEST_F (Inspector, LaysOutBothPagesToThePixel)
{
    // With 12 px margins on the 180 px panel the content area is 156 px wide. The header line sits
    // at 44 and the section line at 314.
    EXPECT_EQ (inspector.nameEditor.getBounds(), Rect (12, 12, 156, 28));
    EXPECT_EQ (inspector.hiddenBadge.getBounds(), Rect (114, 19, 54, 14));
    EXPECT_EQ (inspector.getHeaderSeparatorY(), 44);
    EXPECT_EQ (inspector.outputMeter.getBounds(), Rect (13, 55, 70, 195));
    EXPECT_EQ (inspector.panReadout.caption.getBounds(), Rect (89, 69, 79, 12));
    EXPECT_EQ (inspector.panReadout.value.getBounds(), Rect (89, 81, 79, 24));
    EXPECT_EQ (inspector.depthReadout.caption.getBounds(), Rect (89, 134, 79, 12));
    EXPECT_EQ (inspector.depthReadout.value.getBounds(), Rect (89, 146, 79, 24));
    EXPECT_EQ (inspector.gainTrim.caption.getBounds(), Rect (89, 185, 79, 12));
    EXPECT_EQ (inspector.gainTrim.knob.getBounds(), Rect (110, 199, 36, 36));
    EXPECT_EQ (inspector.gainTrim.value.getBounds(), Rect (89, 237, 79, 13));
    EXPECT_EQ (inspector.correlationMeter.getBounds(), Rect (12, 257, 156, 46));
    EXPECT_EQ (inspector.getSectionSeparatorY(), 314);
    EXPECT_EQ (inspector.bassProtect.caption.getBounds(), Rect (12, 326, 156, 14));
    EXPECT_EQ (inspector.bassProtect.knob.getBounds(), Rect (13, 345, 50, 50));
    EXPECT_EQ (inspector.bassProtect.value.getBounds(), Rect (68, 340, 52, 60));
    EXPECT_EQ (inspector.monoBassButton.getBounds(), Rect (124, 360, 44, 20));
    EXPECT_EQ (inspector.spotlight.caption.getBounds(), Rect (12, 409, 156, 14));
    EXPECT_EQ (inspector.spotlight.knob.getBounds(), Rect (14, 427, 52, 52));
    EXPECT_EQ (inspector.spotlight.value.getBounds(), Rect (71, 423, 44, 60));

    // The multi page reuses the header's rectangle for its title, because only one page is shown
    // at a time.
    EXPECT_EQ (inspector.selectionTitle.getBounds(), Rect (12, 12, 156, 28));
    EXPECT_EQ (inspector.spread.caption.getBounds(), Rect (12, 55, 156, 14));
    EXPECT_EQ (inspector.spread.knob.getBounds(), Rect (54, 73, 72, 72));
    EXPECT_EQ (inspector.spread.value.getBounds(), Rect (50, 147, 80, 20));
    EXPECT_EQ (inspector.spread.hint.getBounds(), Rect (12, 175, 156, 28));
    // The select-this-track button is 12 px narrower than the content area on each side: 156 - 24
    // = 132, starting at x = 24.
    EXPECT_EQ (inspector.selectThisTrackButton.getBounds(), Rect (24, 72, 132, 27));
}

TEST_F (Inspector, ASmallPanelKeepsItsMinimumSections)
{
    // 100 x 300 with 12 px margins leaves the 76 x 276 area that the comment below uses.
    inspector.setSize (100, 300);

    // Area 76 x 276: the main section never goes below 112, the gain knob never below 36.
    EXPECT_EQ (inspector.outputMeter.getHeight(), 112);
    EXPECT_EQ (inspector.outputMeter.getWidth(), 62);
    EXPECT_EQ (inspector.gainTrim.knob.getWidth(), 36);
    // The same 24 px inset gives 76 - 24 = 52. At width 40 the area is 16, and the width is held
    // at 0 instead of going negative.
    EXPECT_EQ (inspector.selectThisTrackButton.getWidth(), 52);

    inspector.setSize (40, 300);
    EXPECT_EQ (inspector.selectThisTrackButton.getWidth(), 0);
}

TEST_F (Inspector, PaintsTheSeparatorsOnlyForAPageThatHasThem)
{
    DesktopComponent shown (inspector, width, height);

    // A separator counts as painted when the pixel at x = 90 on that row differs from the pixel
    // two rows above it.
    const auto rowsDiffer = [&] (int y) {
        const auto image = shown.snapshot();
        return image.getPixelAt (90, y) != image.getPixelAt (90, y - 2);
    };

    select ({});
    EXPECT_FALSE (rowsDiffer (44)) << "nothing selected: no header line";

    // The multi page draws the header line but not the section line, while the single-instance
    // page draws both.
    select ({ "b", "c" }, 0.5f, 0.5f);
    EXPECT_TRUE (rowsDiffer (44));
    EXPECT_FALSE (rowsDiffer (314)) << "the multi page has no section line";

    select ({ "b" });
    EXPECT_TRUE (rowsDiffer (44));
    EXPECT_TRUE (rowsDiffer (314));

    // The body runs from black on the left to the plum colour on the right.
    const auto image = shown.snapshot();
    const auto left = image.getPixelAt (3, 250), right = image.getPixelAt (176, 250);
    // Sample points near both side edges on row 250: the left red channel is near black, and the
    // right red channel is high and clearly above green.
    EXPECT_LT (left.getRed(), 6);
    EXPECT_GT (right.getRed(), 0x28);
    EXPECT_GT (right.getRed(), right.getGreen() + 0x20);
}

TEST (InspectorToggle, FillFollowsStateAndHover)
{
    // The button is shown alone at the size it has in the inspector, so the fill can be sampled at
    // (3, 10).
    InspectorToggleButton button ("MONO");
    DesktopComponent shown (button, 44, 20);

    const auto fillAlpha = [&] { return shown.snapshot().getPixelAt (3, 10).getAlpha(); };

    // The fill alpha is 0.025 off (6 of 255), 0.15 on (38) and 0.195 on and hovered (50), each
    // rounded to a byte.
    EXPECT_EQ (fillAlpha(), juce::roundToInt (0.025f * 255.0f));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (fillAlpha(), juce::roundToInt (0.15f * 255.0f));

    const auto onColour = shown.snapshot().getPixelAt (3, 10);
    EXPECT_GT (onColour.getBlue(), onColour.getRed()) << "the accent blue when on";

    shown.move (22.0f, 10.0f);
    EXPECT_EQ (fillAlpha(), juce::roundToInt (0.195f * 255.0f));
    shown.leave();

    // Since the button does not toggle itself, the toggling on click in the mono-bass test must
    // come from the inspector.
    shown.click (22.0f, 10.0f);
    EXPECT_TRUE (button.getToggleState()) << "a click does not toggle the button by itself";
}
