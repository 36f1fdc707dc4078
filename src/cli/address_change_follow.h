#pragma once

// The command line's side of a safe address change (app/address_change.h),
// shared by set and apply: the checks before sending, with their messages,
// and after the switch acknowledged, the search for it by MAC with its
// report:
//   stdout  "02c0f2000043 now answers at 10.9.0.61"
//   stderr  "corvane-cli: 02c0f2000043 does not answer at 10.9.0.61 within 30 s"
//           (and where it does answer, when it does), then with a revert
//           "corvane-cli: 02c0f2000043: sent its old address 10.9.0.21 back"
//           and "... answers at 10.9.0.21 again" or "... does not answer at
//           10.9.0.21 either".

#include "app/address_change.h"

#include <string>

namespace corvane {

class CliSession;

enum class ChangeVerdict {
    Go,         // send it
    Refused,    // another switch or this computer has the address (shown)
    NeedsForce, // outside the subnets without --force (said)
};

// The checks for one request; prints the refusal or the warning.
ChangeVerdict checkChangeBeforeSending(CliSession& session, const AddressChange& change,
                                       bool force);

struct ChangeFollowed {
    bool found = false;        // it answers at the new address
    bool reverted = false;     // the old address went back and was acknowledged
    bool answersAgain = false; // ... and it answers there
};

// After the acknowledgement of a request that changed the address: the
// search for up to searchSeconds, and when the switch is lost, the revert
// (when given and it could be built). answerSeconds: for the revert's own
// acknowledgement.
ChangeFollowed followAddressChange(CliSession& session, const std::string& mac,
                                   const AddressChange& change, SetOutcome* revert,
                                   double searchSeconds, double answerSeconds);

} // namespace corvane
