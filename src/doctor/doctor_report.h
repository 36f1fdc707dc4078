#pragma once

// The doctor's report: one model of plain data, built once from the facts
// and the findings, that the text and the JSON writer print and --help
// describes. Each section is one row of the table in doctor_report.cpp:
// its JSON key, its heading in the text (none for a section shown in JSON
// only), what --help says of it, the function that puts its facts into the
// model and the one that makes its text lines out of the model.

#include "doctor/doctor_rules.h"
#include "doctor/report_value.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Everything a report is built from.
struct Diagnosis {
    HostFacts facts;
    std::vector<Finding> findings;
    int exitCode = 0;
};

struct ReportSection {
    std::string_view key;
    std::string_view title; // empty: shown in JSON only
    std::string_view help;  // its lines in --help, '\n' between them
    ReportValue (*fact)(const Diagnosis& diagnosis);
    // The text's lines of the section's value, without their indent; may be
    // null for a section shown in JSON only.
    void (*lines)(const ReportValue& value, std::vector<std::string>& out);
};

struct DoctorReport {
    struct Part {
        const ReportSection* section = nullptr;
        ReportValue value;
    };
    std::vector<Part> parts; // in the order of the table
};

DoctorReport buildReport(const Diagnosis& diagnosis);

// The end of `doctor --help`: each section with its heading and key, then
// what gives exit code 1.
std::string reportHelp();

} // namespace corvane
