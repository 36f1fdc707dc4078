#pragma once

// Names of the command codes and TLV types, one table for the decoder's log
// lines, the command-line tools and a dissector.

#include <cstdint>
#include <span>

namespace corvane {

struct CommandName {
    uint16_t code;
    const char* name;
};

struct TlvTypeName {
    uint16_t type;
    const char* name;
    // The value is a password or key: a log line or dissector shows its
    // length, never its bytes.
    bool secret;
};

std::span<const CommandName> commandNames();
std::span<const TlvTypeName> tlvTypeNames();

// The name of a code or type, or nullptr when it has none.
const char* commandName(uint16_t code);
const char* tlvTypeName(uint16_t type);

bool isSecretTlv(uint16_t type);

} // namespace corvane
