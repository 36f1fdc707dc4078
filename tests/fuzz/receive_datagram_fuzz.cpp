// Arbitrary datagrams, and trap bodies, against a populated device table:
// nothing may crash or overrun, and the table's invariants hold after every
// input (slot i is row i, capacities, no used slot behind the rows).
// The first four bytes set the scene: byte 0 bit 1 folds traps; byte 1 bit 0
// opens an upgrade dialog (bit 1 makes it the current command, bit 2 makes
// the datagram's switch its target); byte 2 bit 0 leaves a set request
// outstanding for the datagram's switch with the datagram's sequence number
// (bits 1-3: the pending operation); byte 3 chooses the source address.
#include "app/device_table.h"
#include "base/operator.h"
#include "base/settings.h"
#include "fuzz_support.h"
#include "log/event_log.h"
#include "protocol/codec.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_path.h"
#include "protocol/trap_folder.h"
#include "protocol/trap_store.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace corvane;
using fuzz::require;
using fuzz::SilentOperator;

namespace {

struct Host : ReceiveHost {
    long reruns = 0;
    void rerunPendingOperation(int op) override {
        if (op != pending::Settings && op != pending::PasswordChange &&
            op != pending::DhcpRefresh) {
            std::abort(); // only these run again after "Password error"
        }
        ++reruns;
    }
};

// A running upgrade whose target is one MAC text (or none).
struct Upgrade : UpgradeHooks {
    std::string target;
    long acks = 0, versions = 0, failures = 0;
    bool isTarget(std::string_view mac) const override { return !target.empty() && mac == target; }
    void triggerAcknowledged(std::string_view mac) override {
        if (mac != target) {
            std::abort(); // matched to another switch
        }
        ++acks;
    }
    void found(std::string_view mac, std::string_view version) override {
        if (mac != target) {
            std::abort();
        }
        if (version.size() >= sizeof(DeviceRecord{}.firmwareVersion)) {
            std::abort(); // a version longer than its field
        }
        ++versions;
    }
    void failAttempt(std::string_view, const char* reason) override {
        if (std::string_view(reason) != "Password error" &&
            std::string_view(reason) != "Parameters error") {
            std::abort();
        }
        ++failures;
    }
};

struct World {
    Settings settings;
    SilentOperator op;
    std::string dir;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<DeviceTable> table;
    std::unique_ptr<TrapStore> traps = std::make_unique<TrapStore>();
    std::unique_ptr<TrapFolder> folder;
    ProtocolState state;
    Host host;
    Upgrade upgrade;

    World() {
        settings.protocolId = 0x4356414e;
        settings.displayMode = 1;
        settings.acceptedFamily = 1;
        settings.filterSwitch = 1;
        dir = (std::filesystem::temp_directory_path() /
               ("receive_fuzz_" + std::to_string(::getpid())))
                      .string();
        std::filesystem::create_directories(dir);
        log = std::make_unique<EventLog>(dir, op, [] { return std::time_t{0}; });
        table = std::make_unique<DeviceTable>(settings, op);
        folder = std::make_unique<TrapFolder>(*log, *traps);
        populate();
    }
    ~World() { std::filesystem::remove_all(dir); }

    void populate() {
        auto access = table->access();
        for (int i = 0; i < 8; ++i) {
            DeviceRecord r = zeroRecord();
            r.ipAddress = 0x0A000001u + static_cast<uint32_t>(i);
            dottedText(r.ipAddress, r.ipText);
            if (i % 3 != 0) {
                const uint8_t mac[6] = {0, 0x1a, 0x2b, 0x3c, 0x4d, static_cast<uint8_t>(i)};
                macTextFromBytes(mac, r.macText);
            }
            r.listState = i % 2 == 0 ? Monitored : Discovered;
            access.slot(i) = r;
            access.refreshRow(i);
        }
    }

    void checkInvariants() const {
        int rows = table->rowCount();
        if (rows < 0 || rows > DeviceTable::kSlots || table->countDiscovered() > 256 ||
            table->countMonitored() > 256 || table->rows().count() != rows) {
            std::abort();
        }
        for (int i = 0; i < DeviceTable::kSlots; ++i) {
            DeviceRecord r = table->record(i);
            bool used = r.ipAddress != 0 || r.macText[0] != 0;
            if (i >= rows && used) {
                std::abort();
            }
            if (std::memchr(r.productName, 0, sizeof r.productName) == nullptr ||
                std::memchr(r.firmwareVersion, 0, sizeof r.firmwareVersion) == nullptr) {
                std::abort();
            }
        }
    }
};

// The state a reply may meet: an upgrade dialog open, maybe running with
// this switch as its target; a set request awaiting this switch's answer.
void setScene(World& world, ReceiveContext& ctx, const uint8_t (&scene)[4],
              const uint8_t* datagram) {
    char mac[16];
    macTextFromBytes(datagram + 4, mac); // the header's switch MAC
    world.upgrade.target = (scene[1] & 4) ? mac : "";
    ctx.upgrade = (scene[1] & 1) ? &world.upgrade : nullptr;
    world.state.currentCommand =
            (scene[1] & 2) ? command::MultiFirmwareUpgrade : command::DeviceSettings;
    world.state.clearPending();
    world.state.pendingOperation = pending::None;
    if (scene[2] & 1) {
        std::memcpy(world.state.pendingMac, mac, sizeof mac);
        world.state.setSequence = static_cast<uint16_t>(datagram[26] << 8 | datagram[27]);
        world.state.pendingOperation = (scene[2] >> 1) % 5;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size > 2000) {
        return 0;
    }
    ReceiveContext ctx{world.settings, *world.table, *world.traps, *world.log,
                       world.op,       world.state,  world.host,   nullptr};
    // Every other input folds its traps, so both paths of the trap handling run.
    if (size > 0 && (data[0] & 2)) {
        ctx.trapFolder = world.folder.get();
    }
    uint8_t scene[4] = {};
    uint32_t source = 0x0A000001;
    if (size >= 4) {
        std::memcpy(scene, data, 4);
        source = 0x0A000000u | (data[3] & 0x0Fu);
        data += 4;
        size -= 4;
    }
    uint8_t datagram[kDatagramMax] = {};
    size_t n = size < kDatagramMax ? size : kDatagramMax;
    if (n > 0) {
        std::memcpy(datagram, data, n);
    }
    // Most random inputs would stop at the protocol identifier; give half of
    // them the right one so the rest of the path is reached.
    if (n >= 20 && (datagram[0] & 1)) {
        datagram[16] = 0x43;
        datagram[17] = 0x56;
        datagram[18] = 0x41;
        datagram[19] = 0x4e;
    }
    setScene(world, ctx, scene, datagram);
    // Handed over in a buffer of exactly its length, as a batch read leaves
    // it (nothing behind it is cleared): a read past the length is a finding.
    const std::vector<uint8_t> exact(datagram, datagram + n);
    receiveDatagram(ctx, exact.data(), n, source);
    handleTrap(ctx, exact.data(), n);
    world.checkInvariants();
    if (world.table->rowCount() > 400) {
        world.table->clearDiscovered();
    }
    return 0;
}
