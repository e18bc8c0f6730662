/*
 * Answers the shared field's questions on Windows. The clock is the performance counter converted
 * to milliseconds, and the pid comes from GetCurrentProcessId. The user's identity is the SID of
 * the process token as a string, and userID() keeps only the part after its last '-'. Liveness and
 * start time both open the process with limited query rights; the start time is the creation
 * FILETIME as one 64-bit number plus one, given only while the process is still active.
 */
#include "FieldSystem.h"

#include <windows.h>

#include <sddl.h>

double FieldSystem::nowMs() noexcept
{
    // The performance counter is one clock for the whole machine.
    static const auto frequency = [] {
        LARGE_INTEGER result {};
        QueryPerformanceFrequency (&result);
        return result;
    }();

    LARGE_INTEGER count {};
    QueryPerformanceCounter (&count);

    // An unusable frequency falls back to the millisecond tick count.
    if (frequency.QuadPart <= 0)
        return static_cast<double> (GetTickCount64());

    // Splitting into whole seconds and a remainder keeps count × 1000 from overflowing; at
    // 10,000,000 per second, a count of 25,000,000 gives 2 s and 5,000,000 left, so 2000 + 500 =
    // 2500 ms.
    const auto seconds = count.QuadPart / frequency.QuadPart;
    const auto rest = count.QuadPart % frequency.QuadPart;
    return static_cast<double> (seconds) * 1000.0
           + static_cast<double> (rest) * 1000.0 / static_cast<double> (frequency.QuadPart);
}

std::int64_t FieldSystem::currentProcessID() noexcept
{
    return static_cast<std::int64_t> (GetCurrentProcessId());
}

juce::String FieldSystem::userID()
{
    const auto full = userSecurityID();
    // With no '-', lastIndexOfChar gives -1, so the whole string is returned; an empty identity
    // stays empty.
    return full.substring (full.lastIndexOfChar ('-') + 1);
}

juce::String FieldSystem::userSecurityID()
{
    juce::String result;
    HANDLE token = nullptr;

    if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        return result;

    DWORD bytes = 0;
    // This first call only reports the size needed, so its failure is expected.
    GetTokenInformation (token, TokenUser, nullptr, 0, &bytes);
    juce::HeapBlock<char> buffer (bytes > 0 ? bytes : 1, true);
    LPWSTR text = nullptr;

    if (bytes > 0 && GetTokenInformation (token, TokenUser, buffer.getData(), bytes, &bytes)
        && ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.getData())->User.Sid, &text))
    {
        result = juce::String (text);
        LocalFree (text);
    }

    CloseHandle (token);
    return result;
}

bool FieldSystem::processMayExist (std::int64_t pid) noexcept
{
    if (pid <= 0 || pid > static_cast<std::int64_t> (MAXDWORD))
        return false;

    const auto process = OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD> (pid));

    // A process of another user may exist but not be open to this one.
    if (process == nullptr)
        return GetLastError() != ERROR_INVALID_PARAMETER;

    DWORD exitCode = 0;
    // When the exit code cannot be read, the process is counted as running.
    const auto running = ! GetExitCodeProcess (process, &exitCode) || exitCode == STILL_ACTIVE;
    CloseHandle (process);
    return running;
}

std::uint64_t FieldSystem::processStartTime (std::int64_t pid) noexcept
{
    if (pid <= 0 || pid > static_cast<std::int64_t> (MAXDWORD))
        return 0;

    const auto process = OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD> (pid));

    if (process == nullptr)
        return 0;

    FILETIME created {}, exited {}, kernel {}, user {};
    DWORD exitCode = 0;
    std::uint64_t result = 0;

    if (GetProcessTimes (process, &created, &exited, &kernel, &user) && GetExitCodeProcess (process, &exitCode)
        && exitCode == STILL_ACTIVE)
        result = ((static_cast<std::uint64_t> (created.dwHighDateTime) << 32) | created.dwLowDateTime) + 1;

    CloseHandle (process);
    return result;
}
