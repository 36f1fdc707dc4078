#include "protocol/group_report.h"

#include "platform/udp_socket.h"
#include "protocol/interface_table.h"

#include <arpa/inet.h>
#include <vector>

namespace corvane {

int sendGroupReport(InterfaceTable& table, const GroupReport& report, const std::string&) {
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

bool GroupReportThread::sleepOrStop(std::chrono::milliseconds d) {
    return stop_.sleepFor(d);
}

bool GroupReportThread::cycle() {
    using std::chrono::seconds;
    if (enabled_ == 0) {
        return sleep_(seconds(1));
    }
    int interval = interval_;
    if (interval != lastInterval_) {
        lastInterval_ = interval;
        counter_ = 0;
    }
    if (!sleep_(seconds(1))) {
        return false;
    }
    if (++counter_ == interval) {
        counter_ = 0;
        send_();
    }
    return true;
}

void GroupReportThread::start() {
    stop_.clear();
    thread_ = std::thread([this] {
        while (!stop_.requested() && cycle()) {
        }
    });
}

void GroupReportThread::stop() {
    stop_.request();
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace corvane
