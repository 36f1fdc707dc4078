#pragma once

// CDlgPassword: the password prompt of the DHCP refresh. It has no checks of
// its own; the typed password (empty too) goes into a full copy of the
// switch's record.

#include "dialogs/set_request.h"

#include <string>

namespace corvane {

// The refresh request: product family 1 and interface version 4 in the
// header, command 14, 7 or 3 as for the settings, change codes DHCP on, LLDP
// and SNMP unchanged, label "DHCP_Refresh" for the unicast send. The
// password is cut to the field's 20 characters. Refused only when the
// current switch has no record.
SetOutcome acceptDhcpRefresh(const std::u16string& password, const SetContext& context);

} // namespace corvane
