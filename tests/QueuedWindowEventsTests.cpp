// Input that the client library has already read off the X connection waits in its queue until
// someone handles it; the editor's tick must not leave it there.

#include "FrameworkXConnection.h"
#include "GuiHarness.h"
#include "LinkedProcessors.h"
#include "PluginEditor.h"
#include "ServerPointer.h"

TEST (EditorInput, AClickAlreadyReadOffTheConnectionIsHandledOnTheNextTick)
{
    LinkedProcessors linked { 2 };
    std::unique_ptr<AstrelAudioProcessorEditor> editor (
        dynamic_cast<AstrelAudioProcessorEditor*> (linked[0].createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->clock = [&linked] { return linked.nowMs; };
    DesktopComponent screen (*editor, editor->getWidth(), editor->getHeight());

    // One undoable edit, so that the undo button takes the click.
    linked.setPanUndoably (1, 0.5f);
    editor->runTick (linked.nowMs);
    const auto& undoButton = editor->getTopBar().undoButton;
    ASSERT_TRUE (undoButton.isEnabled());

    // The window is mapped and painted, and the loop has nothing left to do.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());
    pointer.moveTo (undoButton.getScreenBounds().getCentre());
    pointer.setButton (true);
    pointer.setButton (false);
    pointer.sync();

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
