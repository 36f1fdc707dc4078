#pragma once

// The diagnosis of why switches may not answer this workstation, as rules
// over plain facts: what the host reports (adapters, reverse-path
// filtering, the firewall, buffers, capabilities, define.ecf, who holds the
// utility's ports, what a discovery brought) goes in, findings with the
// command that fixes each come out. Gathering the facts is doctor_facts;
// nothing here reads the system. A new check is one rule function in
// doctor_rules.cpp and its line in the table there.

#include "doctor/doctor_facts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class Severity { Info, Warning, Failure };
const char* severityName(Severity s); // "info", "warning", "failure"

struct Finding {
    Severity severity = Severity::Info;
    std::string subject; // an adapter name, "firewall", "define.ecf", ...
    std::string text;
    std::string fix; // a command to run, or what to do; may be empty
};

// Bytes a burst of 256 full-size replies takes in a socket's receive queue
// (the kernel charges about 2,304 bytes per 1,500-byte datagram).
inline constexpr long kBurstBufferBytes = 256L * 2304;

// The reverse-path filter the kernel applies: the larger of "all" and the
// adapter's value.
long effectiveRpFilter(long all, long adapter);
// Whether a broadcast reply of a switch outside every local subnet passes
// the filter on this adapter: 0 always, 1 only when the default route
// points through it, 2 when any default route exists.
struct DefaultRoutes {
    bool throughThisAdapter = false;
    bool anywhere = false;
};
bool foreignReplyPasses(long effective, DefaultRoutes routes);

// The ports the utility binds with base port P (sums wrap at 16 bits):
// P..P+7 and the TFTP port 64517.
std::vector<uint16_t> utilityPorts(uint16_t basePort);
// "P-P+7", or "P-65535 and 0-N" when the sums wrap.
std::string portRangeText(uint16_t basePort);
// The inbound ports a stateful firewall must pass: P, P+1, P+6.
std::vector<uint16_t> replyPorts(uint16_t basePort);

// True when the holder is the utility itself (the window or corvane-cli).
bool isUtilityProcess(const SocketOwner& owner);
// The first holder that is the utility, or nullptr.
const PortHolder* utilityHolder(const std::vector<PortHolder>& holders);

// Adapters usable for the utility: up, with carrier and an IPv4 address.
int usableAdapterCount(const HostFacts& facts);

// Why the doctor's own discovery may not run: the utility holds the ports,
// define.ecf gives no base port, or no adapter is usable. Empty when it may.
std::string discoverySkipReason(const HostFacts& facts);

// Every rule's findings, in the order of the rule table: adapters,
// reverse-path filtering, firewall, buffers and capabilities, define.ecf,
// ports, then the switches the discovery heard from outside the subnets and
// the address conflicts it showed.
std::vector<Finding> diagnose(const HostFacts& facts);
bool anyFailure(const std::vector<Finding>& findings);

// Whether address lies in one of the adapter's subnets.
bool inAdapterSubnets(const HostAdapter& adapter, uint32_t address);

// Quotes a word for a POSIX shell when it holds anything beyond
// [A-Za-z0-9_./:=@%+-], so a fix built from outside names stays one word.
std::string shellWord(const std::string& word);

// "a.b.c.d" of a network-order address; "a.b.c.d/len" with its mask.
std::string ipText(uint32_t networkOrder);
std::string cidrText(uint32_t address, uint32_t mask);
int prefixLength(uint32_t mask);           // of a contiguous mask
std::string macText(const uint8_t mac[6]); // "02:00:0a:09:00:01"

} // namespace corvane
