// corvane-ecf: prints the plain text of a define.ecf, or writes a define.ecf
// from a plain text after checking it against the layout the utility reads.
//
//   corvane-ecf decode FILE
//   corvane-ecf encode TEXTFILE|- OUTFILE

#include "app/settings_file.h"
#include "platform/file_io.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace corvane;

// Inputs are small; anything past this is not read at all.
constexpr size_t kInputLimit = 1 << 20;

bool readAll(const std::string& name, std::string& out) {
    if (name == "-") {
        return readAllBytes(STDIN_FILENO, out, kInputLimit) >= 0;
    }
    return readRegularFile(name, out, kInputLimit) == 0;
}

// Lines may end in LF or CR LF; the file separates them by CR LF and has no
// line end after the last one.
std::string normaliseLines(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out += first ? "" : "\r\n";
        out += line;
        first = false;
    }
    return out;
}

int decodeFile(const std::string& name) {
    std::string bytes;
    if (!readAll(name, bytes)) {
        std::cerr << "corvane-ecf: cannot read " << name << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    std::string text = decodeEcfText(bytes.substr(0, bytes.size() >= 2 ? bytes.size() - 2 : 0));
    for (char c : text) {
        if (c != '\r') {
            std::cout << c;
        }
    }
    std::cout << '\n';
    if (bytes.size() > kEcfMaxFileSize || !ecfIntact(bytes)) {
        std::cerr << "corvane-ecf: " << name
                  << ": CHECKSUM WRONG - the utility will refuse this file\n";
        return 1;
    }
    return 0;
}

int encodeFile(const std::string& input, const std::string& output) {
    std::string raw;
    if (!readAll(input, raw)) {
        std::cerr << "corvane-ecf: cannot read " << input << '\n';
        return 1;
    }
    const std::string plain = normaliseLines(raw);
    // A base port whose ports would wrap to 0 is refused for a new file;
    // the utility still reads such a file as it always has.
    std::string fault = checkSettingsText(plain);
    if (fault.empty()) {
        fault = basePortWrapFault(plain);
    }
    if (!fault.empty()) {
        std::cerr << "corvane-ecf: " << input << ": " << fault << "; nothing written\n";
        return 1;
    }
    if (replaceFileAtomically(output, buildEcfFile(plain), kEcfNewFileMode) != 0) {
        std::cerr << "corvane-ecf: cannot write " << output << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Shows and writes define.ecf, the settings file of Corvane Utility.\n"
                 "The plain text has nine lines key=value; see the README."};
    app.require_subcommand(1);
    std::string file, input, output;
    auto* decode = app.add_subcommand("decode", "print the plain text of a define.ecf");
    decode->add_option("FILE", file, "the define.ecf to read")->required();
    auto* encode = app.add_subcommand("encode", "check a plain text and write it as a define.ecf");
    encode->add_option("TEXTFILE", input, "the plain text, or - for standard input")->required();
    encode->add_option("OUTFILE", output, "the define.ecf to write (replaced atomically)")
            ->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 1; // --help is not a failure
    }
    if (decode->parsed()) {
        return decodeFile(file);
    }
    return encodeFile(input, output);
}
