/*
 * Changes the namespace by spawning iproute2's ip and writing sysctl files; RunIp runs every ip
 * command, throws away its standard output and keeps its standard error for the message.
 */
#include "NetnsCommands.h"

#include <fcntl.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

namespace testsupport {

bool RunIp(const std::vector<std::string>& args, std::string* error) {
    std::vector<char*> argv;
    std::string ip = "ip";
    argv.push_back(&ip[0]);
    // argv needs writable char pointers, so the arguments are copied, and the copies live until
    // the spawn is done.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int err[2];
    // With O_CLOEXEC neither pipe end leaks into the child except the write end, which dup2 places
    // on its stderr.
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading, or read would never see end of file.
    close(err[1]);
    std::string said;
    char buffer[256];
    ssize_t n;
    while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    int status = -1;
    const bool ok =
        spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && error) {
        *error = "ip";
        for (const std::string& a : args) *error += " " + a;
        *error += ": " + (spawned != 0 ? std::string("cannot run ip") : said);
    }
    return ok;
}

bool WriteNetSysctl(const std::string& key, const std::string& value) {
    std::ofstream file("/proc/sys/net/" + key);
    file << value << "\n";
    file.close();
    // Errors in opening or writing the file show up in the stream's state only after close.
    return !file.fail();
}

bool EnsureVethPair(const std::string& name, const std::string& farEnd, bool farEndUp) {
    // Any interface with that name counts as the pair; its type and far end are not checked.
    if (if_nametoindex(name.c_str()) != 0) return true;
    return RunIp({"link", "add", name, "type", "veth", "peer", "name", farEnd}) && RunIp({"link", "set", name, "up"}) &&
           (!farEndUp || RunIp({"link", "set", farEnd, "up"}));
}

}  // namespace testsupport
