/*
 * Hands an open file descriptor from one process to another over a Unix-domain socket as
 * SCM_RIGHTS ancillary data. Each message carries one data byte, since ancillary data travels with
 * a data payload. receive() keeps the first descriptor that arrives, closes any others, and marks
 * it close-on-exec. A message whose control data was cut short gives -1.
 */
#include "FileHandover.h"

#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // receive() makes room for up to four descriptors, so extras sent together arrive and can be
    // closed rather than lost.
    constexpr int maxFilesAccepted = 4;

    struct Message
    {
        explicit Message (char& byte) noexcept
        {
            part.iov_base = &byte;
            part.iov_len = 1;
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof (control);
        }

        iovec part {};
        msghdr header {};
        // The alignment lets the CMSG macros read the buffer as cmsghdr records.
        alignas (cmsghdr) char control[CMSG_SPACE (maxFilesAccepted * sizeof (int))] = {};
    };
} // namespace

void FileHandover::send (int connection, int file) noexcept
{
    char byte = 'F';
    Message message (byte);
    // The sender shrinks the control length to exactly one descriptor.
    message.header.msg_controllen = CMSG_SPACE (sizeof (int));

    auto* control = CMSG_FIRSTHDR (&message.header);
    control->cmsg_level = SOL_SOCKET;
    control->cmsg_type = SCM_RIGHTS;
    control->cmsg_len = CMSG_LEN (sizeof (int));
    std::memcpy (CMSG_DATA (control), &file, sizeof (int));

#ifdef MSG_NOSIGNAL
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE where the flag exists.
    sendmsg (connection, &message.header, MSG_NOSIGNAL);
#else
    sendmsg (connection, &message.header, 0);
#endif
}

int FileHandover::receive (int connection) noexcept
{
    char byte = 0;
    Message message (byte);

#ifdef MSG_CMSG_CLOEXEC
    const auto received = recvmsg (connection, &message.header, MSG_CMSG_CLOEXEC);
#else
    const auto received = recvmsg (connection, &message.header, 0);
#endif

    // A zero-byte receive carries no control data and so falls through to -1 below.
    if (received < 0)
        return -1;

    int file = -1;

    for (auto* control = CMSG_FIRSTHDR (&message.header); control != nullptr;
         control = CMSG_NXTHDR (&message.header, control))
    {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS)
            continue;

        const auto count = (control->cmsg_len - CMSG_LEN (0)) / sizeof (int);

        for (std::size_t i = 0; i < count; ++i)
        {
            int fd = -1;
            std::memcpy (&fd, CMSG_DATA (control) + i * sizeof (int), sizeof (int));

            // Only the first descriptor is kept; closing the rest means none is left open unowned.
            if (file < 0)
                file = fd;
            else
                ::close (fd);
        }
    }

    if (file >= 0)
        fcntl (file, F_SETFD, FD_CLOEXEC);

    // A message cut short may have lost files on the way: not one to trust.
    if ((message.header.msg_flags & MSG_CTRUNC) != 0 && file >= 0)
    {
        ::close (file);
        return -1;
    }

    return file;
}
