#pragma once

// The firmware side of the simulated switches: the trigger (command 10,
// answered with 11 and result 0, or 2 for a wrong password), the TFTP
// receive of the file on port 69 of the switch's address, the restart (the
// switch goes silent for a while and then answers with its new firmware
// version) and the faults a lab wants: a refused file, lost packets, a
// switch that never comes back.

#include "firmware_receiver.h"
#include "switch_fleet.h"

#include <poll.h>

#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace corvane {

struct FirmwareOptions {
    bool tftp = true;   // off: triggers are answered, the file is left to another server
    std::string folder; // received files go here as <ip>.bin; empty: not kept
    int restartMs = 3000;
    std::string newVersion = "9.99.99";
    double lossShare = 0;
    std::set<uint32_t> refuse;    // these switches refuse the file with a TFTP error
    std::set<uint32_t> neverBack; // these switches stay silent after the transfer
    std::string refuseText = "Firmware image check failed";
    unsigned seed = 1;
};

// Reads one firmware option at argv[i]: how many arguments it took (0 when
// argv[i] is none of them, -1 when its value is bad).
int parseFirmwareOption(int argc, char** argv, int i, FirmwareOptions& options);
extern const char* const kFirmwareUsage;

class FirmwareSide {
public:
    using Clock = TftpReceiver::Clock;

    // log gets one JSON line per firmware event.
    FirmwareSide(SwitchFleet& fleet, FirmwareOptions options, std::ostream& log);

    // The trigger's result code for sw; 0 also starts listening for the file.
    uint16_t onTrigger(SimSwitch& sw, const Inbound& in);

    void addPollFds(std::vector<pollfd>& fds) const;
    void onPollResult(const std::vector<pollfd>& fds, Clock::time_point now);
    // Restarts and retransmissions that are due.
    void onTime(Clock::time_point now);
    // Milliseconds until the next deadline, -1 when there is none.
    int timeoutMs(Clock::time_point now) const;

private:
    void received(uint32_t ip, const std::string& name, const std::vector<uint8_t>& bytes);
    void note(uint32_t ip, const std::string& event, const std::string& detail);

    SwitchFleet& fleet_;
    FirmwareOptions options_;
    std::ostream& log_;
    std::mt19937 random_;
    std::map<uint32_t, std::unique_ptr<TftpReceiver>> receivers_;
    std::map<uint32_t, Clock::time_point> restarts_;
};

} // namespace corvane
