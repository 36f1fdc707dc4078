// Random monitor files into both loaders: the start-up load into an empty
// table, and Monitor Load into a table that already holds both lists. Neither
// may overrun the table or a list's capacity, and slot i must stay row i.
// Every whole record must also survive the way into the working record and
// back byte for byte, the secrets apart.
#include "app/device_table.h"
#include "app/monitor_file.h"
#include "app/monitor_file_record.h"
#include "base/operator.h"
#include "base/settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

using namespace corvane;

namespace {

struct SilentOperator : Operator {
    int showMessageBox(const std::string&, const std::string&, int) override { return kResultOk; }
};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkInStep(const DeviceTable& table) {
    const DeviceRows& rows = table.rows();
    require(rows.count() <= DeviceTable::kSlots);
    for (int r = 0; r < rows.count(); ++r) {
        DeviceRecord rec = table.record(r);
        require(rows.row(r).icon == rec.listState);
        require(rows.row(r).icon >= Monitored && rows.row(r).icon <= NotAlive);
        require(rows.cell(r, Field::IpAddress) == cellTextOf(rec, Field::IpAddress));
        require(rows.cell(r, Field::MacAddress) == cellTextOf(rec, Field::MacAddress));
    }
    const DeviceRecord zero = zeroRecord();
    for (int i = rows.count(); i < DeviceTable::kSlots; ++i) {
        DeviceRecord rec = table.record(i);
        require(std::memcmp(&rec, &zero, sizeof rec) == 0);
    }
}

// Both lists partly filled; switch n has IP 10.1.x.y and MAC 02000001xxyy.
void populate(DeviceTable& table) {
    for (int n = 0; n < 40; ++n) {
        DeviceRecord r = makeReplyRecord();
        r.ipAddress = 0x0A010000u + static_cast<uint32_t>(n);
        dottedText(r.ipAddress, r.ipText);
        const uint8_t mac[6] = {2, 0, 0, 1, 0, static_cast<uint8_t>(n)};
        macTextFromBytes(mac, r.macText);
        table.applyReply(r);
        if (n % 2 == 1) {
            table.moveToList(table.rowCount() - 1, MoveRule::Toggle);
        }
    }
}

void checkRoundTrip(std::span<const uint8_t> bytes) {
    for (size_t j = 0; j < bytes.size() / kMonitorRecordSize; ++j) {
        MonitorFileRecord expected = monitorFileRecordAt(bytes, j);
        std::memset(expected.password, 0, sizeof expected.password);
        std::memset(expected.newPassword, 0, sizeof expected.newPassword);
        std::memset(expected.systemKey, 0, sizeof expected.systemKey);
        const MonitorFileRecord back =
                toMonitorFileRecord(fromMonitorFileRecord(monitorFileRecordAt(bytes, j)));
        require(std::memcmp(&back, &expected, kMonitorRecordSize) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    checkRoundTrip(bytes);
    Settings settings;
    SilentOperator op;
    {
        DeviceTable table(settings, op);
        int loaded = loadStartupBytes(table, bytes);
        require(loaded == -1 || loaded == table.rowCount());
        require(table.countDiscovered() == 0);
        checkInStep(table);
        // Whatever was loaded, replies must still find a slot or be refused.
        populate(table);
        checkInStep(table);
    }
    {
        DeviceTable table(settings, op);
        populate(table);
        const int discovered = table.countDiscovered();
        monitorLoadBytes(table, bytes);
        require(table.countDiscovered() == discovered);
        require(table.countMonitored() <= DeviceTable::kListCapacity);
        checkInStep(table);
    }
    return 0;
}
