// Random monitor files into both loaders: the start-up load into an empty
// table, and Monitor Load into a table that already holds both lists. Neither
// may overrun the table or a list's capacity, and slot i must stay row i.
// Every whole record must also survive the way into the working record and
// back byte for byte, the secrets apart.
//
// The file is the input, in memory; but an input of whole records and one
// byte more stands for those records repeated to just below, at or just past
// a list's capacity (256) or the start-up limit (512), every repeat with an
// address and a MAC of its own. So a few hundred bytes reach those limits,
// inputs stay small (fast, and a small corpus), and longer ones add nothing.
#include "app/device_table.h"
#include "app/monitor_file.h"
#include "app/monitor_file_record.h"
#include "base/operator.h"
#include "base/settings.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

using namespace corvane;
using fuzz::require;
using fuzz::SilentOperator;

namespace {

constexpr size_t kRecord = kMonitorRecordSize;
constexpr size_t kLongestInput = 8 * kRecord + 1;

// The monitor file an input stands for.
std::vector<uint8_t> monitorFile(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    const size_t records = size / kRecord;
    if (size % kRecord != 1 || records == 0) {
        return file;
    }
    constexpr size_t kTotals[] = {255, 256, 257, 511, 512, 513};
    const size_t total = kTotals[data[size - 1] % std::size(kTotals)];
    file.resize(records * kRecord);
    for (size_t n = records; n < total; ++n) {
        MonitorFileRecord r;
        std::memcpy(&r, data + (n % records) * kRecord, kRecord);
        char ip[20];
        std::snprintf(ip, sizeof ip, "10.2.%u.%u", static_cast<unsigned>(n / 256 % 256),
                      static_cast<unsigned>(n % 256));
        setText(r.ipText, ip);
        r.ipAddress = 0x0A020000u + static_cast<uint32_t>(n);
        char mac[16];
        std::snprintf(mac, sizeof mac, "bb%010x", static_cast<unsigned>(n));
        setText(r.macText, mac);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
        file.insert(file.end(), bytes, bytes + kRecord);
    }
    return file;
}

void checkInStep(DeviceTable& table) {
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
    DeviceTable::Access access = table.access(); // one lock for the whole look
    for (int i = rows.count(); i < DeviceTable::kSlots; ++i) {
        require(std::memcmp(&access.slot(i), &zero, sizeof zero) == 0);
    }
}

// Both lists partly filled; switch n has IP 10.1.x.y and MAC 02000001xxyy.
// Six are enough for every merge rule (IP, MAC, a MAC of the Discovery
// List); each more costs time on every input.
constexpr int kPopulated = 6;
void populate(DeviceTable& table) {
    for (int n = 0; n < kPopulated; ++n) {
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
    if (size > kLongestInput) {
        return 0;
    }
    checkRoundTrip(std::span<const uint8_t>(data, size));
    const std::vector<uint8_t> file = monitorFile(data, size);
    std::span<const uint8_t> bytes(file);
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
