#include "app/liveness.h"

#include "app/device_table.h"
#include "log/event_log.h"

#include <string>

namespace corvane {

namespace {

void countPollOf(DeviceRecord& rec) {
    if (rec.answered == 1) {
        rec.answered = 0;
        rec.missedPolls = 0;
    } else {
        ++rec.missedPolls;
    }
}

// A record that can be polled: a switch that reported address 0.0.0.0 (a
// DHCP switch without a lease does) has the text "0.0.0.0" but address 0,
// and a send to address 0 would reach this host. Such records are walked
// past, never counted, retried or declared.
bool pollable(const DeviceRecord& rec) {
    return rec.ipAddress != 0 && rec.ipText[0] != '\0';
}

enum class TickAction { None, Declare, Retry };

TickAction tickSlot(DeviceTable::Access& a, int i) {
    DeviceRecord& rec = a.slot(i);
    if (rec.answered != 0 || rec.missedPolls == 0 || rec.listState == Discovered) {
        return TickAction::None;
    }
    if (rec.missedPolls >= kNotAliveThreshold) {
        rec.knownMarker = 2;
        rec.listState = NotAlive;
        a.refreshRow(i);
        return TickAction::Declare;
    }
    // A NotAlive switch is retried by the poll thread only.
    if (rec.listState == NotAlive) {
        return TickAction::None;
    }
    countPollOf(rec);
    return TickAction::Retry;
}

} // namespace

void countPoll(DeviceTable& table, int slot) {
    if (slot < 0 || slot >= DeviceTable::kSlots) {
        return;
    }
    DeviceTable::Access a = table.access();
    countPollOf(a.slot(slot));
}

// Every walk covers every used slot (slot i is row i, so the row count is
// the number of used slots) and skips the records that cannot be polled: an
// empty or zero address in front no longer hides the records behind it.
void countPollAll(DeviceTable& table) {
    DeviceTable::Access a = table.access();
    const int used = a.rowCount();
    for (int i = 0; i < used; ++i) {
        DeviceRecord& rec = a.slot(i);
        if (!pollable(rec)) {
            continue;
        }
        rec.missedPolls = rec.answered == 1 ? 0 : rec.missedPolls + 1;
        rec.answered = 0;
    }
}

int pollCycle(DeviceTable& table, const PollSend& sendPoll) {
    int sent = 0;
    for (int i = 0; i < DeviceTable::kSlots; ++i) {
        uint32_t address = 0;
        {
            // The rows may change between two slots; the count is read anew.
            DeviceTable::Access a = table.access();
            if (i >= a.rowCount()) {
                break;
            }
            DeviceRecord& rec = a.slot(i);
            if (!pollable(rec) || (rec.listState != Monitored && rec.listState != NotAlive)) {
                continue;
            }
            countPollOf(rec);
            address = rec.ipAddress;
        }
        sendPoll(address);
        ++sent;
    }
    return sent;
}

void onTimerTick(DeviceTable& table, EventLog& log, std::string_view timestamp,
                 const PollSend& sendRetry) {
    for (int i = 0; i < DeviceTable::kSlots; ++i) {
        TickAction action = TickAction::None;
        std::string ipText;
        uint32_t address = 0;
        {
            DeviceTable::Access a = table.access();
            if (i >= a.rowCount()) {
                break;
            }
            const DeviceRecord& rec = a.slot(i);
            if (!pollable(rec)) {
                continue;
            }
            action = tickSlot(a, i);
            ipText = std::string(fieldText(rec.ipText));
            address = rec.ipAddress;
        }
        // The log may show a message box: never with the table locked.
        if (action == TickAction::Declare) {
            log.appendNotAlive(timestamp, ipText);
        } else if (action == TickAction::Retry) {
            sendRetry(address);
        }
    }
}

} // namespace corvane
