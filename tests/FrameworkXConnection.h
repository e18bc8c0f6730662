#pragma once

/** The framework's own connection to the X server, seen from outside the framework. */
namespace FrameworkXConnection
{
    /** A round trip to the server: everything the server sent before it lands in the client
        library's queue, unhandled. */
    void readEverythingIntoTheQueue();

    /** Events in the client library's queue that nobody has handled yet. */
    int eventsWaitingInTheQueue();
} // namespace FrameworkXConnection
