"""The management datagram in Python, for lab tests and lab tools.

A 40-byte big-endian header, then TLVs (type u16, length u16 counting the
whole TLV, value). ``Header`` packs and unpacks the header; ``tlv_*`` build
single TLVs; ``parse(datagram) -> (Header, [(type, value bytes), ...])``;
``state_of(tlvs, interface_version)`` turns a reply's TLVs into a dict.
"""

import socket
import struct
from dataclasses import dataclass, field

HEADER = struct.Struct(">HH6sHHHI6sH12s")
assert HEADER.size == 40

# Command codes.
DISCOVERY, DISCOVERY_REPLY, SET_DISCOVERED, SET_DISCOVERED_REPLY = 1, 2, 3, 4
POLL, POLL_REPLY, SET_MONITORED, SET_MONITORED_REPLY = 5, 6, 7, 8
TRAP, FIRMWARE_TRIGGER, FIRMWARE_TRIGGER_REPLY = 9, 10, 11
RED_DISCOVERY_REPLY, SET_RED, SET_RED_REPLY = 12, 14, 15

# Result codes (the low four bits of the result word).
RESULT_OK, RESULT_PROTOCOL_VERSION, RESULT_PASSWORD, RESULT_COMMAND = 0, 1, 2, 3
RESULT_PARAMETERS, RESULT_ACL, RESULT_DHCP_REFRESH = 4, 5, 6

# TLV types.
PRODUCT, SYSTEM_NAME, LOCATION, IP, MASK, GATEWAY, TRAP_ADDRESS = 1, 2, 3, 4, 5, 6, 7
NEW_PASSWORD, PASSWORD, DHCP, FIRMWARE, TYPE21, GROUP_INTERVAL = 8, 9, 10, 11, 21, 22
LLDP, SYSTEM_KEY, SNMP, INITIAL_WAIT, TOTAL_WAIT, CAPABILITIES = 24, 25, 26, 27, 28, 129


@dataclass
class Header:
    command: int
    protocol_id: int = 0
    protocol_version: int = 2
    product_family: int = 0
    switch_mac: bytes = bytes(6)
    interface_version: int = 0
    result: int = 0  # the whole word; the result code is its low 4 bits
    sender_mac: bytes = bytes(6)
    sequence: int = 0
    reserved: bytes = field(default=bytes(12), repr=False)

    def pack(self):
        return HEADER.pack(self.protocol_version, self.product_family, self.switch_mac,
                           self.interface_version, self.command, self.result, self.protocol_id,
                           self.sender_mac, self.sequence, self.reserved)

    @property
    def result_code(self):
        return self.result & 0x0F

    @classmethod
    def unpack(cls, data):
        data = data[:40].ljust(40, b"\0")
        (pv, pf, mac, iv, command, result, pid, sender, seq, reserved) = HEADER.unpack(data)
        return cls(command, pid, pv, pf, mac, iv, result, sender, seq, reserved)


def tlv(type_, value):
    return struct.pack(">HH", type_, len(value) + 4) + value


def tlv_str(type_, text):
    return tlv(type_, text.encode() if isinstance(text, str) else text)


def tlv_addr(type_, dotted):
    return tlv(type_, socket.inet_aton(dotted))


def tlv_u16(type_, value):
    return tlv(type_, struct.pack(">H", value))


def tlv_u32(type_, value):
    return tlv(type_, struct.pack(">I", value))


def mac_bytes(text):
    return bytes.fromhex(text.replace(":", "").replace("-", ""))


def request(command, protocol_id, tlvs=b"", **header):
    return Header(command, protocol_id, **header).pack() + tlvs


def parse(data):
    """Splits a datagram into its header and its TLVs; stops at a broken TLV."""
    header = Header.unpack(data)
    tlvs, at = [], 40
    while at + 4 <= len(data):
        type_, length = struct.unpack_from(">HH", data, at)
        if length < 4 or at + length > len(data):
            break
        tlvs.append((type_, data[at + 4:at + length]))
        at += length
    return header, tlvs


_TEXTS = {PRODUCT: "product", SYSTEM_NAME: "system_name", LOCATION: "location",
          FIRMWARE: "firmware", SYSTEM_KEY: "system_key"}
_ADDRESSES = {IP: "ip", MASK: "mask", GATEWAY: "gateway", TRAP_ADDRESS: "trap"}
_NUMBERS = {GROUP_INTERVAL: "group_interval", LLDP: "lldp", SNMP: "snmp",
            INITIAL_WAIT: "initial_wait", TOTAL_WAIT: "total_wait", DHCP: "dhcp"}


def state_of(tlvs):
    """A reply's TLVs as a dict keyed like the simulator's fleet file."""
    out = {}
    for type_, value in tlvs:
        if type_ in _TEXTS:
            out[_TEXTS[type_]] = value.decode("utf-8", "replace")
        elif type_ in _ADDRESSES:
            out[_ADDRESSES[type_]] = socket.inet_ntoa(value)
        elif type_ in _NUMBERS:
            out[_NUMBERS[type_]] = int.from_bytes(value, "big")
        elif type_ == TYPE21:
            out["type21"] = int.from_bytes(value, "big")
        elif type_ == CAPABILITIES:
            out["capabilities"] = list(struct.unpack(">4I", value))
    return out


def trap_body(data):
    """(address text, event text) of a trap datagram."""
    address = socket.inet_ntoa(data[40:44])
    return address, data[44:].split(b"\0", 1)[0].decode("utf-8", "replace")
