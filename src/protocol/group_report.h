#pragma once

// IGMP version 1 membership reports (RFC 1112) for the management group: the
// 8-byte report (platform/igmp_report.h), its sending through raw sockets, and the thread that
// repeats it every group-report interval.

#include "platform/igmp_report.h"
#include "platform/stop_signal.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvane {

class InterfaceTable;
class SocketApi;

// Once per adapter with an address, from a raw socket bound to its first
// address and port P + 7. Every failure is ignored (without CAP_NET_RAW no
// report leaves at all). The label is not used. Returns 0.
int sendGroupReport(InterfaceTable& table, const GroupReport& report, const std::string& label);

// The start-up report: to the group, no interface chosen. Failures ignored.
void sendStartupGroupReport(SocketApi& api, uint32_t groupHostOrder);

// Sends the report every `interval` seconds while enabled, counting whole
// seconds. A changed interval restarts the count from 0. The thread sleeps
// until its next report in one sleep (not a wake-up every second on an idle
// workstation); a change of the settings ends the sleep early.
class GroupReportThread {
public:
    // Sleeps for the duration, or less when woken early; the time slept, or
    // nothing when stopped.
    using Sleeper =
            std::function<std::optional<std::chrono::milliseconds>(std::chrono::milliseconds)>;

    // send: one report on every adapter. sleep: tests pass one that returns at once.
    explicit GroupReportThread(std::function<void()> send, Sleeper sleep = {});
    ~GroupReportThread();
    GroupReportThread(const GroupReportThread&) = delete;
    GroupReportThread& operator=(const GroupReportThread&) = delete;

    // Written by the utility settings from the user-interface thread.
    void setEnabled(bool on);
    void setInterval(int seconds);

    // One pass of the loop; false once stopped.
    bool cycle();
    void start();
    // Ends the thread without waiting out its current second.
    void stop();

private:
    std::optional<std::chrono::milliseconds> sleepOrStop(std::chrono::milliseconds d);

    std::function<void()> send_;
    Sleeper sleep_;
    std::atomic<int> enabled_{0};
    std::atomic<int> interval_{120};
    int lastInterval_ = -1;
    int counter_ = 0;
    StopSignal stop_;
    std::thread thread_;
};

} // namespace corvane
