#pragma once

/**
    Window events that the client library has already read off the X connection but nobody
    has handled yet.

    The framework's X11 loop handles window events when its connection's socket has data. Its
    painting reads that socket too (waiting for the server to finish the last image), and any
    input read there stays in the client library's queue until more X traffic arrives, which can
    take seconds on an idle window. A click made right after a drag is then handled late, and
    judged against wherever the pointer has gone since.

    Called on the message thread, dispatch() hands such waiting events to the framework's own
    handler at once. It does nothing when none wait, and nothing on systems without X11.
*/
namespace QueuedWindowEvents
{
    void dispatch();
} // namespace QueuedWindowEvents
