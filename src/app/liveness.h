#pragma once

// Liveness of the Monitor List switches. The poll thread "Monitor_Poll" runs
// pollCycle once per poll period; timer 1 of the main window runs
// onTimerTick at the same period: it retries a switch that missed one or two
// polls and declares one that missed three not alive. A reply or a trap makes
// the switch Monitored again (DeviceTable::applyReply, markAliveByTrap).
//
// The table mutex is held for each slot's update only and released before a
// send callback runs or the event log is written.

#include <cstdint>
#include <functional>
#include <string_view>

namespace corvane {

class DeviceTable;
class EventLog;

inline constexpr int kDefaultPollPeriodSeconds = 15;
inline constexpr int kPollPeriodChoices[] = {15, 30, 60, 120, 300};
inline constexpr int kNotAliveThreshold = 3; // missed polls
inline constexpr const char* kPollLabel = "Monitor_Poll";
inline constexpr const char* kRetryLabel = "main_ontimer";

// Sends the poll request (command 5, no TLVs) by unicast to a host-order address.
using PollSend = std::function<void(uint32_t ipAddress)>;

// Counts one poll of one record: answered -> mark and count back to 0,
// otherwise one more missed poll. Before a request to a Monitor List switch.
void countPoll(DeviceTable& table, int slot);

// Counts one poll of every record in use whose address is neither empty nor
// 0, and clears their answered marks. Before a discovery or a request to a Discovery
// List switch.
void countPollAll(DeviceTable& table);

// One cycle of the poll thread: every Monitor List slot in use whose address
// is neither empty nor 0 is counted and polled, in slot order. Returns the number of polls sent.
int pollCycle(DeviceTable& table, const PollSend& sendPoll);

// One tick of timer 1. timestamp: the event-log time stamp of this tick.
// Walks every slot in use; one whose address is empty or 0 is skipped. A slot
// that answered, has no missed poll or is Discovered is left alone;
// 3 or more missed polls: a "Not alive" line, known marker 2, NotAlive, row
// refreshed (again at every tick while it stays silent); 1 or 2 missed polls
// of a Monitored switch: counted and retried with sendRetry.
void onTimerTick(DeviceTable& table, EventLog& log, std::string_view timestamp,
                 const PollSend& sendRetry);

} // namespace corvane
