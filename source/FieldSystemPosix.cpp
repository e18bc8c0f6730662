/*
 * Answers the shared field's questions on POSIX systems. The clock is CLOCK_MONOTONIC in
 * milliseconds, and the user is the effective uid as a decimal string, which also serves as the
 * full identity. Liveness is checked with a signal-0 kill, and on Linux only the start time is
 * read from /proc/<pid>/stat.
 */
#include "FieldSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

double FieldSystem::nowMs() noexcept
{
    timespec time {};
    clock_gettime (CLOCK_MONOTONIC, &time);
    return static_cast<double> (time.tv_sec) * 1000.0 + static_cast<double> (time.tv_nsec) / 1.0e6;
}

std::int64_t FieldSystem::currentProcessID() noexcept
{
    return static_cast<std::int64_t> (getpid());
}

juce::String FieldSystem::userID()
{
    return juce::String (static_cast<juce::uint64> (geteuid()));
}

juce::String FieldSystem::userSecurityID()
{
    return userID();
}

bool FieldSystem::processMayExist (std::int64_t pid) noexcept
{
    // Ids outside the positive int range cannot be a pid_t here, so they are reported absent.
    if (pid <= 0 || pid > INT_MAX)
        return false;

    // Signal 0 only checks the target; any error but ESRCH, such as EPERM for another user's
    // process, means it may exist.
    return pid == 1 || kill (static_cast<pid_t> (pid), 0) == 0 || errno != ESRCH;
}

std::uint64_t FieldSystem::processStartTime (std::int64_t pid) noexcept
{
#if JUCE_LINUX
    if (pid <= 0 || pid > INT_MAX)
        return 0;

    char path[48];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", static_cast<int> (pid));
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return 0;

    // One read of at most 1023 bytes leaves room for the terminator written below.
    char text[1024];
    const auto bytes = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);

    if (bytes <= 0)
        return 0;

    text[bytes] = 0;

    // The command name in parentheses may itself hold spaces and parentheses; the fields
    // after the last ')' are the third onwards, the start time the 22nd.
    const auto* p = std::strrchr (text, ')');

    if (p == nullptr)
        return 0;

    ++p;

    while (*p == ' ')
        ++p;

    // The state field follows the ')': zombies (Z) and dead processes (X) give 0.
    if (*p == 'Z' || *p == 'X' || *p == 0)
        return 0;

    // Each pass skips one field, so the loop leaves p just past field 21.
    for (int field = 3; field < 22; ++field)
    {
        while (*p == ' ')
            ++p;

        while (*p != ' ' && *p != 0)
            ++p;
    }

    while (*p == ' ')
        ++p;

    // The digit check stops strtoull from accepting a sign or other leading text.
    if (*p < '0' || *p > '9')
        return 0;

    char* end = nullptr;
    errno = 0;
    const auto value = std::strtoull (p, &end, 10);

    if (errno != 0 || end == p)
        return 0;

    // Adding one keeps a real start time of 0 apart from the 0 that means unknown.
    return value + 1;
#else
    juce::ignoreUnused (pid);
    return 0;
#endif
}
