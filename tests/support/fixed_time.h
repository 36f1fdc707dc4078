#pragma once

// The moment of the event log's reference line: 5 March 2010, 14:07:09 in the
// machine's local time, so its timestamp reads "03/05/2010 14:07:09".

#include <ctime>

namespace corvane::test {

std::time_t marchFifth2010();

} // namespace corvane::test
