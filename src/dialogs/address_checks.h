#pragma once

// Address rules of the configuration dialogs. Addresses are host-order
// 32-bit values: the first octet (the one written first) is the most
// significant byte. Each check returns the message to show, or an empty view
// when the address passes; the texts are the switch family's own.

#include <cstdint>
#include <string_view>

namespace corvane {

// Four decimal octets separated by dots, nothing before or after; anything
// else (an empty text included) reads as 0, the empty address control.
uint32_t parseDottedAddress(std::string_view text);

// First octet 1 to 222 and last octet not 0: the first test of the IP
// address, the gateway and the trap receiver. A last octet of 255 passes here;
// whether it is a broadcast address is the subnet's business.
bool isPlainHostAddress(uint32_t address);

// The classful host test shared by the trap receiver and add-by-address:
// class A (first octet below 128) not 0 or 127 with a host part neither all
// zeros nor all ones; class B (leading bits 10) with network bits 16..29 not
// all zero and a 16-bit host part neither all zeros nor all ones; class C
// (leading bits 110) with network bits 8..28 not all zero and a last octet
// neither 0 nor 255; everything from 224 up fails.
bool isClassfulHostAddress(uint32_t address);

// Leading one bits followed only by zero bits (0 and all ones included).
bool isContiguousMask(uint32_t mask);

// "Invalid IP address." unless the address is a plain host address.
std::string_view checkIpAddress(uint32_t ip);

// The static-address checks that follow the duplicate search, in their
// order: mask octets, gateway, gateway equal to the IP, the IP being the
// network or broadcast address of its subnet, gateway outside the subnet,
// mask contiguity.
std::string_view checkMaskAndGateway(uint32_t ip, uint32_t mask, uint32_t gateway);

// The trap receiver: 0.0.0.0 means none and passes.
std::string_view checkTrapAddress(uint32_t trap);

// "Invalid IP address." for 0.0.0.0 and for anything the classful test refuses.
std::string_view checkRemoteAddress(uint32_t address);

} // namespace corvane
