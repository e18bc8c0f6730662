// Input that the client library has already read off the X connection waits in its queue until
// someone handles it; the editor's tick must not leave it there.

#include "FrameworkXConnection.h"
#include "GuiHarness.h"
#include "LinkedProcessors.h"
#include "PluginEditor.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
    /** The server's own pointer, moved and clicked through a connection of its own, the way a
        user's hand reaches every client. */
    class ServerPointer
    {
    public:
        ServerPointer()
            : display (XOpenDisplay (nullptr))
        {
        }

        ~ServerPointer()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool isAvailable() const
        {
            int event = 0, error = 0, major = 0, minor = 0;
            return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
        }

        /** Clicks at a point and returns once the server has sent every client its events. */
        void clickAt (juce::Point<int> position)
        {
            XTestFakeMotionEvent (display, -1, position.x, position.y, CurrentTime);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
        }

    private:
        ::Display* display;
    };
} // namespace

TEST (EditorInput, AClickAlreadyReadOffTheConnectionIsHandledOnTheNextTick)
{
    LinkedProcessors linked { 2 };
    std::unique_ptr<AstrelAudioProcessorEditor> editor (
        dynamic_cast<AstrelAudioProcessorEditor*> (linked[0].createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->clock = [&linked] { return linked.nowMs; };
    DesktopComponent screen (*editor, editor->getWidth(), editor->getHeight());

    // One undoable edit, so that the undo button takes the click.
    AstrelTargetPatch patch;
    patch.pluginID = linked.id (1);
    patch.values.pan = 0.5f;
    linked.controller().perform ("Test Pan",
                                 { patch },
                                 AstrelCommandOrigin::inspector,
                                 AstrelUndoPolicy::record,
                                 AstrelCommandDelivery::immediate);
    linked.tick();
    editor->runTick (linked.nowMs);
    const auto& undoButton = editor->getTopBar().undoButton;
    ASSERT_TRUE (undoButton.isEnabled());

    // The window is mapped and painted, and the loop has nothing left to do.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    ServerPointer hand;
    ASSERT_TRUE (hand.isAvailable());
    hand.clickAt (undoButton.getScreenBounds().getCentre());

    // A round trip on the framework's connection reads the click into the client library's
    // queue, as the framework's painting does when it waits for the server: the socket is empty
    // and the event loop has no reason to look.
    FrameworkXConnection::readEverythingIntoTheQueue();
    ASSERT_GT (FrameworkXConnection::eventsWaitingInTheQueue(), 0);
    ASSERT_TRUE (linked.undo().canUndo()) << "nothing has handled the click yet";

    static_cast<juce::Timer&> (*editor).timerCallback();

    EXPECT_EQ (FrameworkXConnection::eventsWaitingInTheQueue(), 0);
    EXPECT_FALSE (linked.undo().canUndo()) << "the editor's tick handled the waiting click";
    linked.tick();
    EXPECT_NEAR (linked[1].getPlainValue ("pan"), 0.0f, 1.0e-6f);
}
