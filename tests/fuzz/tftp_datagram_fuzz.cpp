// TftpTransfer::onDatagram on arbitrary datagrams from arbitrary ports,
// interleaved with requests and timer ticks so that every transfer state is
// reached. Input: two bytes of file size, then operations:
//   op % 8 == 0: start, 1: request tick, 2: time passes (a byte of 50 ms steps),
//   otherwise a datagram: flags (bit 0 foreign address, bit 1 port 5000,
//   bit 2 an acknowledgement of the last block sent, bit 3 512 bytes longer,
//   bits 4-7 the socket), [port u16 unless bit 1], [length, bytes unless bit 2].
// After every operation the transfer's counters must agree with the file,
// every data block sent must be the file's bytes at its offset, and anything
// else sent must be the "Unknown transfer ID" answer to the switch or the
// "Transfer cancelled" of a transfer given up.

#include "fake_firmware_interfaces.h"
#include "firmware/tftp_packet.h"
#include "firmware/tftp_transfer.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane;

constexpr uint32_t kSwitch = 0x0A000002;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool empty() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void checkBlocks(const test::FakeFirmwarePorts& ports, const std::vector<uint8_t>& file) {
    static const std::string kUnknownTid = std::string("\0\5\0\5Unknown transfer ID", 23) + '\0';
    static const std::string kCancelled = std::string("\0\5\0\0Transfer cancelled", 22) + '\0';
    for (const auto& b : ports.blocks) {
        // Besides data, only the answer to another port of the switch and the
        // end of a transfer given up go out.
        if (b.bytes.size() >= 2 && b.bytes[1] == tftp::Error) {
            const std::string text(b.bytes.begin(), b.bytes.end());
            check(text == kUnknownTid || text == kCancelled);
            check(b.address == kSwitch);
            continue;
        }
        check(b.bytes.size() >= 4 && b.bytes.size() <= 4 + tftp::BlockSize);
        size_t block = static_cast<size_t>(b.bytes[2] << 8 | b.bytes[3]);
        check(block >= 1);
        size_t offset = (block - 1) * tftp::BlockSize;
        size_t n = b.bytes.size() - 4;
        check(offset + n <= file.size());
        check(std::equal(b.bytes.begin() + 4, b.bytes.end(), file.begin() + offset));
        check(n == tftp::BlockSize || offset + n == file.size());
    }
}

void checkState(const TftpTransferState& s) {
    check(s.bytesSent <= s.fileSize);
    check(s.lastBlockSent == 0 || (s.lastBlockSent - 1u) * tftp::BlockSize <= s.fileSize);
    check(!s.finalBlockSent || s.finalBlock == s.lastBlockSent);
    // The fastest resends for the whole give-up time: a bound, not a count.
    check(s.dataRetries >= 0 && s.dataRetries <= kGiveUpAfterMs / 100);
    check(s.requestResends >= 0 && s.requestResends < 5);
}

void datagram(Input& in, TftpTransfer& transfer) {
    uint8_t flags = in.byte();
    uint32_t from = (flags & 1) ? kSwitch + 1 : kSwitch;
    uint16_t port = 5000;
    if (!(flags & 2)) {
        port = static_cast<uint16_t>(in.byte() << 8 | in.byte());
    }
    std::vector<uint8_t> bytes;
    if (flags & 4) {
        uint16_t block = transfer.state().lastBlockSent;
        bytes = {0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    } else {
        // Bit 3: longer than one read takes in.
        size_t length = in.byte() + ((flags & 8) ? 512u : 0u);
        for (size_t i = 0; i < length && !in.empty(); ++i) {
            bytes.push_back(in.byte());
        }
    }
    transfer.onDatagram(static_cast<TftpSocketId>(flags >> 4), from, port, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    size_t fileSize = static_cast<size_t>(in.byte() << 8 | in.byte()) % 2600;
    std::vector<uint8_t> file(fileSize);
    for (size_t i = 0; i < fileSize; ++i) {
        file[i] = static_cast<uint8_t>(i * 13 % 253);
    }
    test::FakeFirmwarePorts ports;
    UpgradeTarget target;
    target.address = kSwitch;
    UpgradeSession session({target});
    session.targetAddress = kSwitch;
    session.firmwarePath = "/fw.bin";
    auto image = std::make_shared<FirmwareImage>();
    image->bytes.assign(file.begin(), file.end());
    session.image = image;
    TftpTransfer transfer(session, ports, ports, ports, ports);
    ports.onTimer = [&transfer](FirmwareTimer t) {
        if (t == FirmwareTimer::DataRetryTimer) {
            transfer.onDataRetryTick();
        } else if (t == FirmwareTimer::RequestRetryTimer) {
            transfer.onRequestRetryTick();
        }
    };

    while (!in.empty()) {
        uint8_t op = in.byte() % 8;
        if (op == 0) {
            session.setStatus(UpgradeStatus::Running);
            transfer.start();
        } else if (op == 1) {
            transfer.onRequestRetryTick();
        } else if (op == 2) {
            // Time passes: the resend timer decides on the clock.
            ports.advance(in.byte() * 50);
        } else {
            datagram(in, transfer);
        }
        checkState(transfer.state());
    }
    checkBlocks(ports, file);
    return 0;
}
