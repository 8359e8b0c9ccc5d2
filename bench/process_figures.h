// What the process itself shows of a benchmark: resident memory and its peak
// (/proc/self/status) and the machine's load average (/proc/loadavg).
#pragma once

#include <fstream>
#include <string>

namespace caixing::bench {

// A line of /proc/self/status such as "VmRSS:" or "VmHWM:", in MiB; -1 when absent.
inline double statusMiB(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0) return std::stod(line.substr(std::string(name).size())) / 1024.0;
    return -1;
}

// Starts a new peak: VmHWM falls back to the present resident memory. False
// where the kernel does not allow it (the peak is then the peak since start).
inline bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// The load averages over 1, 5 and 15 minutes, as "0.52 0.61 0.70".
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace caixing::bench
