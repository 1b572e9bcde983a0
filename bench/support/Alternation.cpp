/*
 * Runs this program as a child once per kit in each round, passes the child's output through, and
 * gathers the numbers on its lines that begin with "result ". RunAlternately builds the child's
 * command line from /proc/self/exe and argv without --kits and --rounds, then calls RunOnce for
 * every round and kit. RunOnce forks, execs, reads the pipe and hands each result line to
 * NoteRecord. NoteRecord files every numeric value under its record name and key, with one list
 * per kit, and notes keys in first-seen order. After the last run, that order drives a table of
 * per-kit medians and their ratios to the first kit.
 */
#include "Alternation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "Statistics.h"

namespace bench {
namespace {

// Values by record name and key, one list per kit.
using Figures = std::map<std::pair<std::string, std::string>, std::vector<std::vector<double>>>;

// The first word ("result") and the record name are read off first. A value counts only when
// strtod uses up all of it. For example, "result warm fps=29.8 mode=fast" adds 29.8 to kit `kit`'s
// list for (warm, fps) and skips mode=fast.
void NoteRecord(const std::string& line, size_t kit, size_t kits, Figures& figures, std::vector<std::string>& order) {
    std::istringstream words(line);
    std::string word, name;
    words >> word >> name;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        const std::string value = word.substr(equals + 1);
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0') continue;
        const auto key = std::make_pair(name, word.substr(0, equals));
        auto& lists = figures[key];
        // On a key's first sighting it gets `kits` empty lists, so every kit index is valid, and
        // it joins `order` just once.
        if (lists.empty()) {
            lists.resize(kits);
            // Name and key are joined by a newline, and the table splits them again at the first
            // newline.
            order.push_back(name + "\n" + key.second);
        }
        lists[kit].push_back(number);
    }
}

// Runs one child with --kit `kit`, echoing its output; its result records go into `figures`.
bool RunOnce(const std::vector<std::string>& args, size_t kit, size_t kits, Figures& figures,
             std::vector<std::string>& order) {
    std::vector<char*> argv;
    // These pointers borrow the strings in `args`, which stay alive until execv.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int link[2];
    if (pipe(link) != 0) return false;
    // Flushing before fork keeps buffered output from being written by both processes.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // The child's standard output becomes the pipe's write end, and both original ends are
        // closed.
        dup2(link[1], STDOUT_FILENO);
        close(link[0]);
        close(link[1]);
        execv(argv[0], argv.data());
        // Reached only when execv returns.
        _exit(127);
    }
    // The parent closes its write end so that fgets sees end of file once the child is done.
    close(link[1]);
    FILE* out = fdopen(link[0], "r");
    char buffer[4096];
    // A line longer than the buffer arrives in pieces, and only a piece that starts with "result "
    // is parsed.
    while (out && std::fgets(buffer, sizeof buffer, out)) {
        std::fputs(buffer, stdout);
        std::fflush(stdout);
        if (std::strncmp(buffer, "result ", 7) == 0) NoteRecord(buffer, kit, kits, figures, order);
    }
    if (out) std::fclose(out);
    int status = 1;
    // `status` starts nonzero, so the run counts as failed unless the child is reaped, exited
    // normally and returned 0.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int RunAlternately(char** argv, const std::vector<std::string>& kits, int rounds) {
    char self[PATH_MAX];
    // readlink does not terminate its text, so one byte is kept for the terminator.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::vector<std::string> passed{self};
    for (char** a = argv + 1; *a; ++a) {
        // The alternation options are dropped along with the value that follows them, and each
        // child is given --kit instead.
        if (std::strcmp(*a, "--kits") == 0 || std::strcmp(*a, "--rounds") == 0) {
            if (*(a + 1)) ++a;
            continue;
        }
        passed.push_back(*a);
    }
    Figures figures;
    std::vector<std::string> order;
    int failures = 0;
    // Kits alternate within each round: 2 rounds of kits A and B run A, B, A, B.
    for (int round = 1; round <= rounds; ++round) {
        for (size_t kit = 0; kit < kits.size(); ++kit) {
            std::printf("\n=== round %d of %d, kit %s\n", round, rounds, kits[kit].c_str());
            std::vector<std::string> args = passed;
            args.insert(args.end(), {"--kit", kits[kit]});
            if (!RunOnce(args, kit, kits.size(), figures, order)) ++failures;
        }
    }
    std::printf("\nmedians of %d alternating rounds; ratio: each kit's median over the first kit's\n", rounds);
    for (size_t kit = 0; kit < kits.size(); ++kit) std::printf("  kit %zu: %s\n", kit + 1, kits[kit].c_str());
    std::printf("%-16s %-16s", "record", "figure");
    for (size_t kit = 0; kit < kits.size(); ++kit) std::printf(" %10s%zu", "kit ", kit + 1);
    // Ratio columns begin at the second kit.
    for (size_t kit = 1; kit < kits.size(); ++kit) std::printf(" %9s%zu/1", "", kit + 1);
    std::printf("\n");
    for (const std::string& entry : order) {
        const size_t split = entry.find('\n');
        const auto key = std::make_pair(entry.substr(0, split), entry.substr(split + 1));
        const auto& lists = figures[key];
        std::printf("%-16s %-16s", key.first.c_str(), key.second.c_str());
        for (const auto& values : lists)
            values.empty() ? std::printf(" %11s", "-") : std::printf(" %11.3f", Percentile(values, 50));
        // The first kit's median is the denominator of every ratio.
        const double first = Percentile(lists[0], 50);
        for (size_t kit = 1; kit < lists.size(); ++kit) {
            // A dash is printed when either kit has no values or the first median is zero. Medians
            // of 10.0 and 12.5 print 1.250.
            if (lists[0].empty() || lists[kit].empty() || first == 0)
                std::printf(" %12s", "-");
            else
                std::printf(" %12.3f", Percentile(lists[kit], 50) / first);
        }
        std::printf("\n");
    }
    // A single failed child run makes the result 1, while the table is still printed.
    return failures == 0 ? 0 : 1;
}

}  // namespace bench
