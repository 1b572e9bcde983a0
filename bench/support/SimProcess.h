// One camera-sim process on its own loopback address, with an optional control pipe: started,
// killed and restarted by the end-to-end benchmarks.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class SimProcess {
public:
    // `options` go to camera-sim after its address and serial number; an empty `controlPath`
    // gives a camera without a control input.
    SimProcess(std::string binary, std::string ip, std::string serial, std::vector<std::string> options = {},
               std::string controlPath = "");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Start();
    // SIGKILL: the camera vanishes mid-sentence; its connections are reset by the kernel.
    void Kill();
    // SIGTERM and wait.
    void Stop();
    bool Running() const { return m_pid > 0; }
    // False once the process has ended (a refused option, say); reaps it.
    bool Alive();
    // One control line to the running camera; false when it cannot take it now.
    bool Control(const std::string& line) const;

    const std::string& Ip() const { return m_ip; }
    const std::string& Serial() const { return m_serial; }

private:
    void End(int signal);

    const std::string m_binary;
    const std::string m_ip;
    const std::string m_serial;
    const std::vector<std::string> m_options;
    const std::string m_controlPath;
    pid_t m_pid = -1;
};

}  // namespace bench
