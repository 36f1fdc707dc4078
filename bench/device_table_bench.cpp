// Replies entering a full table: 256 Discovery List and 256 Monitor List
// switches, each reply found by its MAC text and its row refreshed.
#include "app/device_table.h"
#include "base/operator.h"
#include "base/settings.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace corvane;

namespace {

struct QuietOperator : Operator {
    int showMessageBox(const std::string&, const std::string&, int) override { return kResultOk; }
};

DeviceRecord replyOf(int n) {
    DeviceRecord r = makeReplyRecord();
    r.ipAddress = 0x0A000000u + static_cast<uint32_t>(n);
    dottedText(r.ipAddress, r.ipText);
    const uint8_t mac[6] = {2, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    macTextFromBytes(mac, r.macText);
    setText(r.productName, "GS-2210-28");
    setText(r.systemName, "switch-" + std::to_string(n));
    setText(r.location, "rack 4");
    setText(r.firmwareVersion, "V2.10.5");
    r.protocolVersion = 2;
    r.productFamily = 1;
    r.interfaceVersion = 4;
    r.replyCommand = 6;
    r.groupInterval = 300;
    return r;
}

// Switches 0..255 discovered, 256..511 monitored, interleaved so that the
// searches walk the whole table.
void fill(DeviceTable& table) {
    for (int n = 0; n < DeviceTable::kSlots; ++n) {
        table.applyReply(replyOf(n));
        if (n % 2 == 1) {
            table.moveToList(n, MoveRule::Toggle);
        }
    }
}

void BM_ApplyReplyFullTable(benchmark::State& state) {
    Settings settings;
    QuietOperator op;
    DeviceTable table(settings, op);
    fill(table);
    std::vector<DeviceRecord> replies;
    for (int n = 0; n < DeviceTable::kSlots; ++n) {
        replies.push_back(replyOf(n));
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.applyReply(replies[next]));
        next = (next + 1) % replies.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyReplyFullTable);

// The search part of a reply alone, for the split of the cost above.
void BM_FindMonitoredByMacFullTable(benchmark::State& state) {
    Settings settings;
    QuietOperator op;
    DeviceTable table(settings, op);
    fill(table);
    const DeviceRecord last = replyOf(DeviceTable::kSlots - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.findMonitoredByMac(fieldText(last.macText)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMonitoredByMacFullTable);

} // namespace
