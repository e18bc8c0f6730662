/*
 * Tests for the top bar and the About overlay: exact layout at several widths, which pointer
 * gestures count as clicks, how disabled, hovered, flashing, armed, modified and current states
 * draw, and how the About card sizes itself, closes and follows its link. DesktopComponent shows a
 * component at a given size and sends it synthetic pointer events in that component's coordinates.
 * Drawing is checked by rendering a child with createComponentSnapshot and reading pixel alphas
 * from the result. The pointerUses table and expectOnlyRealClicks are shared by the top bar
 * buttons, the clickable label and the link. The About fixture replaces onClose and openAddress
 * with recorders, so each test counts closes and sees the addresses that would open.
 */
#include "AboutComponent.h"
#include "GuiHarness.h"
#include "PluginEditor.h"
#include "TopBarComponent.h"

#include <functional>

namespace
{
    using Rect = juce::Rectangle<int>;

    // Scans every pixel and keeps the highest alpha. It returns 0 for an empty or fully
    // transparent image. Over a transparent background this measures the strongest stroke drawn.
    int largestAlpha (const juce::Image& image)
    {
        int largest = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                largest = std::max (largest, (int) image.getPixelAt (x, y).getAlpha());

        return largest;
    }

    /** The slots draw white at low alphas over nothing, so the alpha tells how much is drawn. */
    int coverage (const juce::Image& image, int x, int y)
    {
        // Callers sample (6, 12), a point inside a slot's face, so flashes and the plain fill can
        // be compared at one pixel.
        return image.getPixelAt (x, y).getAlpha();
    }
} // namespace

// At 984 wide the default sizes apply: Bypass All starts at 14 + 98 + 8 = 120. Redo ends at 942 +
// 28 = 970, which is 984 - 14, and undo sits 4 pixels to its left. The slots start at 464 + 58 + 8
// = 530 and step by 30 + 5 = 35.
TEST (TopBar, LaysOutTheDefaultBarToThePixel)
{
    TopBarComponent bar;
    bar.setBounds (0, 0, 984, 38);

    EXPECT_EQ (bar.listenMonoButton.getBounds(), Rect (14, 7, 98, 24));
    EXPECT_EQ (bar.bypassAllButton.getBounds(), Rect (120, 7, 98, 24));
    EXPECT_EQ (bar.undoButton.getBounds(), Rect (910, 9, 28, 20));
    EXPECT_EQ (bar.redoButton.getBounds(), Rect (942, 9, 28, 20));
    EXPECT_EQ (bar.storeButton.getBounds(), Rect (464, 7, 58, 24));

    const int slotX[] = { 530, 565, 600, 635 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (bar.slotButtons[i].getBounds(), Rect (slotX[i], 7, 30, 24)) << i;
}

// At 619 wide the compact sizes apply: a 10 pixel margin, 84 pixel buttons with a 6 pixel gap (10
// + 84 + 6 = 100), redo ending at 583 + 26 = 609 = 619 - 10, and 3 pixel gaps between slots. 620
// already gets the default sizes, so the switch is strictly below 620.
TEST (TopBar, SwitchesToCompactSizesBelow620Pixels)
{
    TopBarComponent bar;
    bar.setBounds (0, 0, 619, 38);
    EXPECT_EQ (bar.listenMonoButton.getBounds(), Rect (10, 7, 84, 24));
    EXPECT_EQ (bar.bypassAllButton.getBounds(), Rect (100, 7, 84, 24));
    EXPECT_EQ (bar.redoButton.getBounds(), Rect (583, 9, 26, 20));
    EXPECT_EQ (bar.undoButton.getBounds(), Rect (555, 9, 26, 20));
    EXPECT_EQ (bar.storeButton.getWidth(), 48);
    EXPECT_EQ (bar.slotButtons[1].getX() - bar.slotButtons[0].getRight(), 3);

    bar.setBounds (0, 0, 620, 38);
    EXPECT_EQ (bar.listenMonoButton.getBounds(), Rect (14, 7, 98, 24));
    EXPECT_EQ (bar.storeButton.getWidth(), 58);
}

TEST (TopBar, TheGroupShrinksFromTheRight)
{
    TopBarComponent bar;
    bar.setBounds (0, 0, 400, 38);

    // Free space 336 - 8 - 190 + 2 = 140: Store, slot 1 and slot 2 whole, slot 3 cut, slot 4 gone.
    EXPECT_EQ (bar.storeButton.getBounds(), Rect (190, 7, 48, 24));
    // The 140 pixels add up as 48 for Store, 6 of gap, 27 + 3 + 27 + 3 for slots 1 and 2, and the
    // remaining 26 for slot 3. Slot 4 keeps zero width rather than being moved.
    EXPECT_EQ (bar.slotButtons[0].getWidth(), 27);
    EXPECT_EQ (bar.slotButtons[1].getWidth(), 27);
    EXPECT_EQ (bar.slotButtons[2].getWidth(), 26);
    EXPECT_EQ (bar.slotButtons[3].getWidth(), 0);

    // At 200 wide the two left buttons and undo/redo leave no room between them, so even Store
    // gets zero width.
    bar.setBounds (0, 0, 200, 38);
    EXPECT_EQ (bar.storeButton.getWidth(), 0) << "no free space at all";
}

TEST (TopBar, ReportsClicksAndIgnoresEmptySlotsUnlessArmed)
{
    TopBarComponent bar;
    // getBounds is relative to the parent. The buttons are the bar's children, so clickOn's centre
    // is already in the bar's coordinates, which the shown component's clicks use.
    DesktopComponent shown (bar, 984, 38);
    std::vector<juce::String> calls;
    bar.onListenMono = [&] { calls.push_back ("listen mono"); };
    bar.onBypassAll = [&] { calls.push_back ("bypass all"); };
    bar.onStore = [&] { calls.push_back ("store"); };
    bar.onSlotClicked = [&] (int slot) { calls.push_back ("slot " + juce::String (slot)); };
    bar.onUndo = [&] { calls.push_back ("undo"); };
    bar.onRedo = [&] { calls.push_back ("redo"); };

    const auto clickOn = [&] (const juce::Component& c) {
        const auto centre = c.getBounds().getCentre().toFloat();
        shown.click (centre.x, centre.y);
    };

    clickOn (bar.listenMonoButton);
    clickOn (bar.bypassAllButton);
    clickOn (bar.storeButton);
    clickOn (bar.slotButtons[1]); // empty and not armed
    clickOn (bar.undoButton);     // disabled
    // Only three callbacks fired. The empty unarmed slot and the disabled undo swallow the click
    // without reporting anything.
    EXPECT_EQ (calls, (std::vector<juce::String> { "listen mono", "bypass all", "store" }));

    // Arming lets an empty slot report its index. A stored slot reports when unarmed. Enabling
    // undo and redo lets them report. The recorded order matches the click order.
    bar.setStoreArmed (true);
    clickOn (bar.slotButtons[1]);
    bar.setStoreArmed (false);
    bar.slotButtons[3].setStored (true);
    clickOn (bar.slotButtons[3]);
    bar.undoButton.setEnabled (true);
    bar.redoButton.setEnabled (true);
    clickOn (bar.undoButton);
    clickOn (bar.redoButton);
    EXPECT_EQ (
        calls,
        (std::vector<juce::String> { "listen mono", "bypass all", "store", "slot 1", "slot 3", "undo", "redo" }));
}

namespace
{
    /** One way of using the pointer on a control at a point, and whether it is a click. */
    struct PointerUse
    {
        // Label printed when an expectation fails.
        const char* what;
        // Whether the gesture must report exactly one click; otherwise it must report none.
        bool clicks;
        // Runs the gesture at the given point on the shown component.
        std::function<void (DesktopComponent&, juce::Point<float>)> perform;
    };

    // Passed to click, press, drag and release to make them secondary-button events.
    const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

    // Five gestures, two of which are clicks: a plain primary click, and a primary press that
    // slides off and back before release. Sliding 60 pixels down leaves the 38 pixel bar and the
    // 20 pixel label. Release away from the control, and any right-button gesture, must not click.
    const PointerUse pointerUses[] = {
        { "a click", true, [] (DesktopComponent& d, juce::Point<float> p) { d.click (p.x, p.y); } },
        { "a press that slides off and is released elsewhere",
          false,
          [] (DesktopComponent& d, juce::Point<float> p) {
              d.press (p.x, p.y);
              d.drag (p.x, p.y + 60.0f);
              d.release (p.x, p.y + 60.0f);
          } },
        { "a press that slides off and back",
          true,
          [] (DesktopComponent& d, juce::Point<float> p) {
              d.press (p.x, p.y);
              d.drag (p.x, p.y + 60.0f);
              d.drag (p.x, p.y);
              d.release (p.x, p.y);
          } },
        { "a right click", false, [] (DesktopComponent& d, juce::Point<float> p) { d.click (p.x, p.y, rightButton); } },
        { "a right press slid off",
          false,
          [] (DesktopComponent& d, juce::Point<float> p) {
              d.press (p.x, p.y, rightButton);
              d.drag (p.x, p.y + 60.0f, rightButton);
              d.release (p.x, p.y + 60.0f, rightButton);
          } },
    };

    /** Every pointer use on a control, counting the clicks it reports. */
    void expectOnlyRealClicks (DesktopComponent& shown,
                               juce::Point<float> centre,
                               const int& clicks,
                               const juce::String& control)
    {
        // The counter arrives by const reference, so the difference after each gesture shows
        // exactly what that gesture added. All five gestures run in table order against the same
        // point.
        for (const auto& use : pointerUses)
        {
            const auto before = clicks;
            use.perform (shown, centre);
            EXPECT_EQ (clicks - before, use.clicks ? 1 : 0) << control << ": " << use.what;
        }
    }
} // namespace

TEST (TopBar, OnlyAPrimaryPressReleasedOverAButtonClicksIt)
{
    TopBarComponent bar;
    DesktopComponent shown (bar, 984, 38);
    int clicks = 0;
    // Chained assignment copies the one counting lambda into every no-argument callback, so any
    // button adds to the same total.
    bar.onListenMono = bar.onBypassAll = bar.onStore = bar.onUndo = bar.onRedo = [&] { ++clicks; };
    bar.onSlotClicked = [&] (int) { ++clicks; };
    // The slot is stored and undo and redo are enabled, so every button in the list does report a
    // plain click. The expected count of 1 can then be met.
    bar.slotButtons[2].setStored (true);
    bar.undoButton.setEnabled (true);
    bar.redoButton.setEnabled (true);

    const std::pair<const juce::Component*, const char*> buttons[] = {
        { &bar.listenMonoButton, "listen mono" },
        { &bar.bypassAllButton, "Bypass All" },
        { &bar.storeButton, "Store" },
        { &bar.slotButtons[2], "slot 3" },
        { &bar.undoButton, "undo" },
        { &bar.redoButton, "redo" },
    };

    for (const auto& [button, name] : buttons)
        expectOnlyRealClicks (shown, button->getBounds().getCentre().toFloat(), clicks, name);
}

TEST (ClickableLabel, OnlyAPrimaryPressReleasedOverItClicksIt)
{
    // Empty component name and the text "About". Shown at 100 by 20, so (50, 10) is its centre.
    ClickableLabel label ({}, "About");
    DesktopComponent shown (label, 100, 20);
    int clicks = 0;
    label.onClick = [&] { ++clicks; };
    expectOnlyRealClicks (shown, { 50.0f, 10.0f }, clicks, "the label");
}

TEST (TopBar, ADisabledUndoDrawsItsGlyphFaintlyWithoutHover)
{
    TopBarComponent bar;
    DesktopComponent shown (bar, 984, 38);
    const auto centre = bar.undoButton.getBounds().getCentre().toFloat();
    // Hovering first shows that a disabled undo keeps its faint glyph even under the pointer.
    shown.move (centre.x, centre.y);

    const auto disabled = bar.undoButton.createComponentSnapshot (bar.undoButton.getLocalBounds());
    EXPECT_EQ (largestAlpha (disabled), 0x42);

    // Leaving before enabling makes the second snapshot the enabled, unhovered state. The next
    // move then adds hover, which must reach full alpha.
    shown.leave();
    bar.undoButton.setEnabled (true);
    const auto enabled = bar.undoButton.createComponentSnapshot (bar.undoButton.getLocalBounds());
    EXPECT_EQ (largestAlpha (enabled), 0xb8);

    shown.move (centre.x, centre.y);
    const auto hovered = bar.undoButton.createComponentSnapshot (bar.undoButton.getLocalBounds());
    EXPECT_EQ (largestAlpha (hovered), 0xff);
    shown.leave();
}

TEST (TopBar, ArmingIsIdempotentAndPulsesStoreAndEverySlot)
{
    TopBarComponent bar;
    // Calling it twice must leave the same state as once.
    bar.setStoreArmed (true);
    bar.setStoreArmed (true);
    EXPECT_TRUE (bar.isStoreArmed());
    EXPECT_TRUE (bar.storeButton.isPulsing());

    for (auto& slot : bar.slotButtons)
        EXPECT_TRUE (slot.isArmed());

    // Disarming stops Store's pulse and clears the armed state of the slots.
    bar.setStoreArmed (false);
    EXPECT_FALSE (bar.storeButton.isPulsing());
    EXPECT_FALSE (bar.slotButtons[2].isArmed());
}

TEST (TopBar, ASlotFlashesForThreeHundredAndSixtyMilliseconds)
{
    TopBarComponent bar;
    DesktopComponent shown (bar, 984, 38);
    auto& slot = bar.slotButtons[0];
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // A negative start marks a slot that is not flashing, as the flashSlot test also relies on.
    slot.setFlashStartMs (-1.0);
    const auto plain = coverage (slot.createComponentSnapshot (slot.getLocalBounds()), 6, 12);

    slot.setFlashStartMs (now);
    const auto flashing = coverage (slot.createComponentSnapshot (slot.getLocalBounds()), 6, 12);
    EXPECT_GT (flashing, plain + 30) << "0.18 of white at the start";

    // Exactly 360 ms after the start, the pixel is back to the plain value, so the flash has fully
    // faded.
    slot.setFlashStartMs (now - 360.0);
    EXPECT_EQ (coverage (slot.createComponentSnapshot (slot.getLocalBounds()), 6, 12), plain);
}

// The bar's timer repaints only the slots that change between frames; a flash is still drawn
// once after it has faded, so that nothing of it stays on the screen.
TEST (TopBar, OnlyAPulsingOrFadingSlotIsAnimated)
{
    TopBarComponent bar;
    auto& slot = bar.slotButtons[1];
    // A fixed time is passed to isAnimating, so these checks do not depend on the real clock.
    const auto now = 100000.0;

    EXPECT_FALSE (slot.isAnimating (now)) << "never flashed";

    slot.setFlashStartMs (now - 10.0);
    EXPECT_TRUE (slot.isAnimating (now));

    slot.setFlashStartMs (now - TopBarComponent::StoreSlotButton::flashMs - 20.0);
    EXPECT_TRUE (slot.isAnimating (now)) << "the frame after the fade";

    // Long after the flash and its extra frame, with nothing armed, the slot has nothing to
    // redraw.
    slot.setFlashStartMs (now - 1000.0);
    EXPECT_FALSE (slot.isAnimating (now));

    // Arming the bar makes the slot animate regardless of its stale flash time.
    bar.setStoreArmed (true);
    EXPECT_TRUE (slot.isAnimating (now)) << "armed slots pulse";
}

TEST (TopBar, FlashSlotStartsOnlyThatSlotsFlashAndIgnoresOtherIndices)
{
    TopBarComponent bar;
    // Read before flashing, so a flash that started now must be at or after this value.
    const auto before = juce::Time::getMillisecondCounterHiRes();

    // -1, one past the last slot, and a large index are all ignored. No slot's start time moves
    // off its negative default.
    for (const auto index : { -1, 4, 1000 })
        bar.flashSlot (index);

    for (const auto& slot : bar.slotButtons)
        EXPECT_LT (slot.getFlashStartMs(), 0.0);

    bar.flashSlot (2);

    for (int index = 0; index < 4; ++index)
    {
        const auto flashStart = bar.slotButtons[static_cast<size_t> (index)].getFlashStartMs();
        if (index == 2)
            EXPECT_GE (flashStart, before);
        else
            EXPECT_LT (flashStart, 0.0) << index;
    }
}

TEST (TopBar, TheStateSettersReachTheirButtons)
{
    TopBarComponent bar;

    // The two flags are independent, so each is tested both ways in both orders.
    bar.setUndoRedoEnabled (true, false);
    EXPECT_TRUE (bar.undoButton.isEnabled());
    EXPECT_FALSE (bar.redoButton.isEnabled());

    bar.setUndoRedoEnabled (false, true);
    EXPECT_FALSE (bar.undoButton.isEnabled());
    EXPECT_TRUE (bar.redoButton.isEnabled());

    bar.setListenMonoActive (true);
    bar.setBypassAllActive (false);
    EXPECT_TRUE (bar.listenMonoButton.isActive());
    EXPECT_FALSE (bar.bypassAllButton.isActive());

    bar.setListenMonoActive (false);
    bar.setBypassAllActive (true);
    EXPECT_FALSE (bar.listenMonoButton.isActive());
    EXPECT_TRUE (bar.bypassAllButton.isActive());
}

TEST (TopBar, AModifiedSlotShowsItsDotAndACurrentOneTheAccent)
{
    TopBarComponent bar;
    DesktopComponent shown (bar, 984, 38);
    auto& slot = bar.slotButtons[2];
    // The slot is stored so that its modified dot and current-slot outline are drawn.
    slot.setStored (true);

    slot.setModified (true);
    auto image = slot.createComponentSnapshot (slot.getLocalBounds());
    // The dot is drawn near the top-right corner, 7 pixels in from the right edge and 6 down.
    EXPECT_GT (image.getPixelAt (slot.getWidth() - 7, 6).getAlpha(), 0xa0);

    slot.setModified (false);
    slot.setCurrent (true);
    image = slot.createComponentSnapshot (slot.getLocalBounds());
    // Row 1 at mid-width lies on the outline, so its colour shows whether the accent is used.
    const auto edge = image.getPixelAt (slot.getWidth() / 2, 1);
    EXPECT_GT (edge.getBlue(), edge.getRed()) << "the outline takes the accent colour";
}

//==============================================================================
namespace
{
    // Fixture holding one About overlay with five fixed text fields, plus recorders for its close
    // and open-address hooks.
    struct About : testing::Test
    {
        AboutComponent about {
            "Astrel", "2D Stereo Panning", "Developed by Orlimund Audio", "GPL-3.0", "orlimund.audio/astrel"
        };
        int closes = 0;
        std::vector<juce::String> opened;

        About()
        {
            about.onClose = [this] { ++closes; };
            // Records the address without its query parameters (toString(false)), so the expected
            // strings are bare addresses.
            about.openAddress = [this] (const juce::URL& url) { opened.push_back (url.toString (false)); };
        }
    };
} // namespace

TEST_F (About, TheCardSizeDependsOnTheEditorsWidth)
{
    about.setBounds (0, 0, 600, 560);
    // The card stays centred: (600 - 392) / 2 = 104 and (560 - 300) / 2 = 130.
    EXPECT_EQ (about.getCardBounds(), juce::Rectangle<float> (104.0f, 130.0f, 392.0f, 300.0f));

    about.setBounds (0, 0, 700, 560);
    EXPECT_EQ (about.getCardBounds().getWidth(), 460.0f);
    EXPECT_EQ (about.getCardBounds().getHeight(), 318.0f);

    about.setBounds (0, 0, 300, 200);
    // When the overlay is too small, the card fills it less a 24 pixel margin: 300 - 48 = 252 and
    // 200 - 48 = 152.
    EXPECT_EQ (about.getCardBounds(), juce::Rectangle<float> (24.0f, 24.0f, 252.0f, 152.0f)) << "shrunk to fit";
}

TEST_F (About, ClosesOnClicksOutsideTheCardAndOnEscapeOnly)
{
    DesktopComponent shown (about, 700, 560);
    // refresh fills in the version label, which is then read back.
    about.refresh();
    EXPECT_EQ (about.getVersionLabel().getText(), "Version 1.0.0");

    const auto card = about.getCardBounds();
    // Clicks on the card's content, including its title, never close the overlay. Only the click
    // at (10, 10), outside the card, does.
    shown.click (card.getCentreX(), card.getY() + 30.0f); // on the title
    shown.click (card.getCentreX(), card.getCentreY());
    EXPECT_EQ (closes, 0);

    shown.click (10.0f, 10.0f);
    EXPECT_EQ (closes, 1);

    // Only a plain Escape is consumed and closes. Shift+Escape and other keys return false,
    // leaving them to other handlers, and do not close.
    EXPECT_TRUE (about.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 2);
    EXPECT_FALSE (about.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (about.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (closes, 2);
}

TEST_F (About, TheLinkOpensItsAddressAndCloses)
{
    EXPECT_EQ (AboutComponent::addressForLinkText ("orlimund.audio/astrel"), "https://orlimund.audio/astrel");
    EXPECT_EQ (AboutComponent::addressForLinkText ("HTTP://example.org"), "HTTP://example.org");
    EXPECT_EQ (AboutComponent::addressForLinkText ("https://example.org"), "https://example.org");

    DesktopComponent shown (about, 700, 560);
    const auto link = about.getLinkLabel().getBounds().getCentre().toFloat();
    // Hovering switches the link's text colour to hoverColour. Leaving it restores normalColour.
    shown.move (link.x, link.y);
    EXPECT_TRUE (about.getLinkLabel().isHovered());
    EXPECT_EQ (about.getLinkLabel().findColour (juce::Label::textColourId),
               juce::Colour (AboutComponent::LinkLabel::hoverColour));

    // One click both opens the address and closes the overlay.
    shown.click (link.x, link.y);
    EXPECT_EQ (opened, std::vector<juce::String> { "https://orlimund.audio/astrel" });
    EXPECT_EQ (closes, 1);

    shown.leave();
    EXPECT_EQ (about.getLinkLabel().findColour (juce::Label::textColourId),
               juce::Colour (AboutComponent::LinkLabel::normalColour));
}

TEST_F (About, OnlyAPrimaryPressReleasedOverTheLinkFollowsIt)
{
    DesktopComponent shown (about, 700, 560);
    int clicks = 0;
    // Replacing onClick counts the link's clicks without opening the address or closing the
    // overlay.
    about.getLinkLabel().onClick = [&] { ++clicks; };
    expectOnlyRealClicks (shown, about.getLinkLabel().getBounds().getCentre().toFloat(), clicks, "the link");
}
