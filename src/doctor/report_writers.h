#pragma once

// The two writers of the doctor's report. Neither knows a fact: the text
// writer prints each section that has a heading, with the lines its section
// makes of its value; the JSON writer prints every section's value under its
// key, as one object.

#include "doctor/doctor_report.h"

#include <string>

namespace corvane {

// Headings at the margin, their lines indented by two blanks.
std::string reportText(const DoctorReport& report);

// Indented by two blanks, keys sorted, ending in a newline. Bytes that are
// not UTF-8 (an adapter or process name is whatever its owner chose) are
// written as U+FFFD instead of ending the program.
std::string reportJson(const DoctorReport& report);

} // namespace corvane
