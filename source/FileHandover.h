#pragma once

/**
    Hands an open file from one process to another over a local stream socket, as the socket's
    control data: the receiver gets a descriptor of its own for the same open file. No call
    throws, signals or allocates.
*/
namespace FileHandover
{
    /** Sends the file with one byte of data; a peer that has gone is not an error. */
    void send (int connection, int file) noexcept;

    /** The one file a message carries, close-on-exec; any other it carries is closed. -1 when
        none came (or the message was cut short). Waits as long as the socket's receive timeout
        lets it. */
    int receive (int connection) noexcept;
} // namespace FileHandover
