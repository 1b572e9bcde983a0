#include "SimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

SimProcess::SimProcess(std::string binary, std::string ip, std::string serial, std::vector<std::string> options,
                       std::string controlPath)
    : m_binary(std::move(binary)),
      m_ip(std::move(ip)),
      m_serial(std::move(serial)),
      m_options(std::move(options)),
      m_controlPath(std::move(controlPath)) {}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Start() {
    if (m_pid > 0) return true;
    std::vector<std::string> words{m_binary, "--ip", m_ip, "--sn", m_serial};
    if (!m_controlPath.empty()) words.insert(words.end(), {"--control", m_controlPath});
    words.insert(words.end(), m_options.begin(), m_options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // What the camera reports of the host is of no interest here; its complaints are.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        // Nothing of the kit's: an inherited socket would keep a closed connection alive.
        close_range(3, ~0U, 0);
        execv(m_binary.c_str(), argv.data());
        _exit(127);
    }
    m_pid = child;
    return true;
}

void SimProcess::Kill() { End(SIGKILL); }

void SimProcess::Stop() { End(SIGTERM); }

bool SimProcess::Alive() {
    if (m_pid <= 0) return false;
    if (waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
}

void SimProcess::End(int signal) {
    if (m_pid <= 0) return;
    kill(m_pid, signal);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool SimProcess::Control(const std::string& line) const {
    if (m_pid <= 0 || m_controlPath.empty()) return false;
    // Non-blocking: a camera that has not opened its pipe yet is simply not reached.
    const int fd = open(m_controlPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool sent = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return sent;
}

}  // namespace bench
