#pragma once

// The lab workstation's LAN adapter: its first one that is not loopback
// (the namespace has no other), for the benches' plain loops, which send
// out of it as the engine's sockets do.

#include <net/if.h>

#include <string>

inline std::string firstLanAdapter() {
    std::string name;
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* i = list; i->if_index != 0; ++i) {
            if (std::string(i->if_name) != "lo") {
                name = i->if_name;
                break;
            }
        }
        if_freenameindex(list);
    }
    return name;
}
