#pragma once

// The simulator's line commands (standard input), each answered by one JSON
// line: {"event":"ok",...}, {"event":"state",...} or {"event":"error",...}.
//
//   silent IP|all on|off       ignore every datagram, or answer again
//   result IP CODE             the next reply of IP carries result code CODE (0..15)
//   trap IP TEXT               a trap of IP to its trap address, port P + 1
//   trapto IP DEST[:PORT] TEXT a trap of IP to DEST (port P + 1 unless given)
//   traps IP COUNT TEXT        COUNT equal traps of IP at once (1..10000), a trap storm
//   state [IP]                 the current state of one switch, or of all
//   quit                       end the simulator

#include "sim_socket.h"
#include "switch_fleet.h"

#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

class ControlChannel {
public:
    ControlChannel(SwitchFleet& fleet, SimSocket& socket) : fleet_(fleet), socket_(socket) {}

    nlohmann::json execute(const std::string& line, bool& quit);

private:
    nlohmann::json silent(const std::string& who, const std::string& onOff);
    nlohmann::json result(const std::string& who, const std::string& code);
    nlohmann::json trap(const std::string& who, const std::string& dest, const std::string& text,
                        size_t count = 1);
    nlohmann::json state(const std::string& who);

    SwitchFleet& fleet_;
    SimSocket& socket_;
};

} // namespace corvane
