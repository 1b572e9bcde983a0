// Runs one part of a benchmark in a forked child, so that no kit state, heap, mapping or thread
// of one part reaches the figures of the next; the child's result comes back through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

namespace bench {

// False when the child could not run or ended without handing back a result.
template <typename Result, typename Body>
bool RunInFreshProcess(Body body, Result& result) {
    static_assert(std::is_trivially_copyable<Result>::value, "the result crosses a pipe as bytes");
    int link[2];
    if (pipe(link) != 0) return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(link[0]);
        const Result own = body();
        std::fflush(stdout);
        _exit(write(link[1], &own, sizeof own) == static_cast<ssize_t>(sizeof own) ? 0 : 1);
    }
    close(link[1]);
    const bool read = child > 0 && ::read(link[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(link[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return read;
}

}  // namespace bench
