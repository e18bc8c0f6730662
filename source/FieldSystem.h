#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/**
    What the shared field needs of the operating system besides its memory (SharedFieldMemory):
    a clock every process shares, who the user is, and whether a process that joined is still
    there. The field's layout and its protocol ask the system for nothing else. No call throws.
*/
namespace FieldSystem
{
    /** A monotonic clock in milliseconds, the same for every process of the machine. */
    double nowMs() noexcept;

    std::int64_t currentProcessID() noexcept;

    /** The user the process runs as, as the field's names carry it: the uid, or on Windows the
        last part of the user's SID. */
    juce::String userID();

    /** The user's whole identity as the system writes it: the uid, or on Windows the SID. */
    juce::String userSecurityID();

    /** False only when the system says that no process has the id; process 1 is never asked. */
    bool processMayExist (std::int64_t pid) noexcept;

    /** When the process started, plus one, as a number that tells apart two processes that had
        the same id; 0 when it cannot be read (no such process, a zombie, or a system that does
        not say). */
    std::uint64_t processStartTime (std::int64_t pid) noexcept;
} // namespace FieldSystem
