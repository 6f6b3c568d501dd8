/*
 * Pins the process's threads to one CPU through sched_setaffinity and reports how many CPUs the
 * system has.
 */
#include "cpupinning.h"

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

bool pinProcessToCpu(int aCpu)
{
    if (aCpu < 0 || aCpu >= CPU_SETSIZE)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(aCpu, &set);
    // sched_setaffinity applies to one thread: each thread of the process is pinned by its id.
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return sched_setaffinity(0, sizeof set, &set) == 0;
    bool pinned = true;
    // Only all-digit names are thread ids: "." and ".." are skipped.
    while (const dirent* entry = readdir(tasks)) {
        char* end = nullptr;
        const long thread = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        // Goes on after a refusal so every thread is tried; one refusal makes the result false.
        pinned = sched_setaffinity(pid_t(thread), sizeof set, &set) == 0 && pinned;
    }
    closedir(tasks);
    return pinned;
}

int configuredCpus()
{
    return int(sysconf(_SC_NPROCESSORS_CONF));
}
