// Encoding a full set request and decoding a full reply (every TLV type).
#include "protocol/codec.h"
#include "protocol/tlv_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace corvane;

namespace {

// Times the codec in both directions on fixed in-memory data, with no socket involved. The encode
// benchmark takes the record built here and turns it into a datagram, header first and body behind
// it. The decode benchmark goes the other way, from a datagram written by fullReply back to a
// fresh record. Both inputs are built before the timed loops, so their cost stays out of the
// figures.
DeviceRecord fullRequest() {
    DeviceRecord r = makeReplyRecord();
    r.capabilities[0] = 0x0FE003FF; // types 1-10, 22, 24-28
    setText(r.password, "password1234");
    setText(r.productName, "Managed Switch 24-Port Gigabit");
    setText(r.systemName, "rack-3-core");
    setText(r.location, "Hall B, row 4");
    setText(r.systemKey, "lldp-key");
    setText(r.newPassword, "new-password");
    // Addresses are plain integers with the first octet in the top byte: C0 A8 01 14 is
    // 192.168.1.20.
    r.ipAddress = 0xC0A80114;
    r.gateway = 0xC0A80101;
    r.trapAddress = 0xC0A80109;
    r.subnetMask = 0xFFFFFF00;
    r.dhcpState = kStateOff;
    r.lldpState = kStateOn;
    r.snmpState = kStateOn;
    r.groupInterval = 600;
    r.initialWait = 30;
    r.totalWait = 300;
    return r;
}

// A discovery reply that carries every TLV type the decoder knows.
size_t fullReply(uint8_t* buf) {
    ReplyHeader h;
    h.protocolVersion = 2;
    h.productFamily = 1;
    h.interfaceVersion = 2;
    h.command = cmd::DiscoveryReply;
    writeReplyHeader(buf, h);
    // The writer's limit assumes that buf holds kDatagramMax bytes. It starts behind the header,
    // so its size leaves the header out and the return value adds it back.
    ByteWriter w(buf + kHeaderSize, kDatagramMax - kHeaderSize);
    const uint32_t caps[4] = {0x0FE003FF, 0, 0, 0};
    const uint8_t raw21[2] = {0x12, 0x34};
    writeStringTlv(w, tlv::ProductName, "Managed Switch 24-Port Gigabit   ");
    writeStringTlv(w, tlv::SystemName, "rack-3-core");
    writeStringTlv(w, tlv::Location, "Hall B, row 4");
    writeAddressTlv(w, tlv::IpAddress, 0xC0A80114);
    writeAddressTlv(w, tlv::SubnetMask, 0xFFFFFF00);
    writeAddressTlv(w, tlv::Gateway, 0xC0A80101);
    writeAddressTlv(w, tlv::TrapAddress, 0xC0A80109);
    writeStringTlv(w, tlv::NewPassword, "ignored");
    writeStringTlv(w, tlv::Password, "password1234");
    writeU16Tlv(w, tlv::Dhcp, 1);
    writeStringTlv(w, tlv::FirmwareVersion, "2.10.5");
    writeRawTlv(w, tlv::Type21, raw21, sizeof raw21);
    writeU32Tlv(w, tlv::GroupInterval, 600);
    writeU16Tlv(w, tlv::Lldp, 1);
    writeStringTlv(w, tlv::SystemKey, "lldp-key");
    writeU16Tlv(w, tlv::Snmp, 1);
    writeU32Tlv(w, tlv::InitialWait, 30);
    writeU32Tlv(w, tlv::TotalWait, 300);
    writeCapabilityTlv(w, caps);
    return kHeaderSize + w.size();
}

void BM_EncodeFullSetRequest(benchmark::State& state) {
    const DeviceRecord r = fullRequest();
    uint8_t buf[kDatagramMax];
    for (auto _ : state) {
        std::memset(buf, 0, sizeof buf); // every request starts from a zeroed buffer
        int n = buildPlainHeader(buf, cmd::SetMonitored, 0x01945AE0);
        // The body's room shrinks by the header's size, because it starts that far into buf.
        n += encodeRequest(buf + kHeaderSize, sizeof buf - kHeaderSize, r, kChangeOff, kChangeOn,
                           kChangeOn);
        // Nothing reads the datagram afterwards, so this keeps the compiler from dropping the work
        // being timed.
        benchmark::DoNotOptimize(buf);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_EncodeFullSetRequest);

void BM_DecodeFullReply(benchmark::State& state) {
    uint8_t buf[kDatagramMax] = {};
    const size_t length = fullReply(buf);
    for (auto _ : state) {
        ReplyHeader h = readReplyHeader(buf, length);
        // A new record each time keeps one pass's decoded fields out of the next.
        DeviceRecord r = makeReplyRecord();
        r.interfaceVersion = h.interfaceVersion;
        decodeTlvs(buf, length, r);
        benchmark::DoNotOptimize(r);
    }
    // The library expects the total over the whole run, hence one datagram's length times the
    // iterations.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
BENCHMARK(BM_DecodeFullReply);

} // namespace
