#pragma once

#include <ctime>

/** The CPU time of this thread, in milliseconds: what the message thread spends, whatever else
    the machine runs meanwhile. */
inline double threadCpuNowMs()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double> (time.tv_sec) * 1000.0 + static_cast<double> (time.tv_nsec) * 1.0e-6;
}
