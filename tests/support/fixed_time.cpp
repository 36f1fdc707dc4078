/*
 * Converts one fixed local wall-clock time to time_t, leaving daylight saving to mktime.
 */
#include "fixed_time.h"

namespace corvane::test {

std::time_t marchFifth2010() {
    std::tm t{};
    t.tm_year = 110;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace corvane::test
