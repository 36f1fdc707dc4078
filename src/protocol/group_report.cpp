#include "protocol/group_report.h"

#include "platform/udp_socket.h"
#include "protocol/interface_table.h"

#include <arpa/inet.h>
#include <vector>

namespace corvane {

int sendGroupReport(InterfaceTable& table, const GroupReport& report, const std::string&) {
    // Held across all sends, so the adapter list cannot change during the walk.
    std::lock_guard<std::mutex> guard(table.mutex());
    for (const AdapterEntry& a : table.adapters()) {
        if (!a.addresses.empty()) {
            table.api().sendRawReport(a.addresses.front().address,
                                      static_cast<uint16_t>(table.basePort() + 7),
                                      table.groupAddress(), report.data(), report.size());
        }
    }
    return 0;
}

void sendStartupGroupReport(SocketApi& api, uint32_t groupHostOrder) {
    GroupReport r = buildGroupReport(groupHostOrder);
    api.sendRawReport(0, 0, htonl(groupHostOrder), r.data(), r.size());
}

GroupReportThread::GroupReportThread(std::function<void()> send, Sleeper sleep)
        : send_(std::move(send)), sleep_(std::move(sleep)) {
    if (!sleep_) {
        sleep_ = [this](std::chrono::milliseconds d) { return sleepOrStop(d); };
    }
}

GroupReportThread::~GroupReportThread() {
    stop();
}

std::optional<std::chrono::milliseconds>
GroupReportThread::sleepOrStop(std::chrono::milliseconds d) {
    const auto from = std::chrono::steady_clock::now();
    if (!stop_.sleepFor(d)) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 from);
}

void GroupReportThread::setEnabled(bool on) {
    if (enabled_.exchange(on ? 1 : 0) != (on ? 1 : 0)) {
        stop_.nudge();
    }
}

void GroupReportThread::setInterval(int seconds) {
    if (interval_.exchange(seconds) != seconds) {
        stop_.nudge();
    }
}

bool GroupReportThread::cycle() {
    using std::chrono::seconds;
    // Disabled, or an interval that never comes round: nothing to send
    // until a setting changes, which wakes the sleep.
    constexpr seconds kUntilChanged{3600};
    const int interval = interval_;
    if (enabled_ == 0 || interval <= 0) {
        return sleep_(kUntilChanged).has_value();
    }
    if (interval != lastInterval_) {
        lastInterval_ = interval;
        counter_ = 0;
    }
    const std::optional<std::chrono::milliseconds> slept = sleep_(seconds(interval - counter_));
    if (!slept) {
        return false;
    }
    // Whole seconds, rounded: a sleep that ran its course lasts a little
    // longer than asked, one ended by a change of the settings less.
    counter_ += static_cast<int>((slept->count() + 500) / 1000);
    if (counter_ >= interval && interval_ == interval && enabled_ != 0) {
        counter_ = 0;
        send_();
    }
    return true;
}

void GroupReportThread::start() {
    // Clears an earlier stop, or the new loop would end at once. A running thread must be stopped
    // first, because assigning to a joinable std::thread terminates the program.
    stop_.clear();
    thread_ = std::thread([this] {
        while (!stop_.requested() && cycle()) {
        }
    });
}

void GroupReportThread::stop() {
    // Must precede the join, which waits for the loop to end. The joinable test lets the
    // destructor call this again after an explicit stop.
    stop_.request();
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace corvane
