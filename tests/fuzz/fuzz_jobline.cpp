// Fuzz entry for the job file reader: the executor runs with administrator rights and takes
// file names, folders and numbers from these lines, so any file content must split and parse
// without a fault, and a line accepted as valid must carry exactly what its fields say.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/discovery/UpdateJobfile.h"
#include "platform/Errors.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_jobline: %s\n", what);
        std::abort();
    }
}

void CheckLine(std::string_view line) {
    const quorvel::ParsedJobLine parsed = quorvel::ParseJobLine(line);
    Check(parsed.fields == quorvel::SplitJobLine(line), "parsed fields differ from the split");
    Check((parsed.kind == quorvel::JobLineKind::Invalid) != parsed.error.empty(),
          "error text and kind disagree");
    if (parsed.kind == quorvel::JobLineKind::Update) {
        // Valid numbers are exactly their decimal text: they become parts of file names.
        Check(parsed.fields[0] == "6", "update line without format 6");
        Check(parsed.fields[2] == std::to_string(parsed.modulNr), "module number text");
        Check(parsed.fields[3] == std::to_string(parsed.hauptversion), "major version text");
        Check(parsed.fields[4] == std::to_string(parsed.nebenversion), "minor version text");
        Check(parsed.fields[5] == std::to_string(parsed.unterversion), "patch version text");
        Check(parsed.silent == (parsed.fields[6] == "s"), "silent flag");
        Check(!parsed.DescriptionFile().empty() && parsed.DescriptionFile()[0] == '/',
              "relative description file");

        // What the frontend would write for this job reads back as the same job.
        quorvel::UpdateJobLine job{parsed.DescriptionFile(), parsed.modulNr,      parsed.hauptversion,
                                   parsed.nebenversion,      parsed.unterversion, parsed.silent,
                                   parsed.ModulName()};
        std::string written;
        try {
            written = quorvel::FormatUpdateJobLine(job);
        } catch (const quorvel::ArgumentError&) {
            return; // a description file the writer refuses (control characters)
        }
        const quorvel::ParsedJobLine again = quorvel::ParseJobLine(written);
        Check(again.kind == quorvel::JobLineKind::Update, "written update line does not read back");
        Check(again.DescriptionFile() == parsed.DescriptionFile() && again.modulNr == parsed.modulNr &&
                  again.hauptversion == parsed.hauptversion && again.nebenversion == parsed.nebenversion &&
                  again.unterversion == parsed.unterversion && again.silent == parsed.silent,
              "written update line reads back differently");
    } else if (parsed.kind == quorvel::JobLineKind::Copy) {
        Check(parsed.fields[0] == "6" && parsed.fields[1] == "c", "copy line without its markers");
        Check(!parsed.copyFileName.empty() && parsed.copyFileName.find('/') == std::string::npos &&
                  parsed.copyFileName != "." && parsed.copyFileName != "..",
              "copy file name is no plain file name");
        Check(!parsed.copySourceFolder.empty() && parsed.copySourceFolder.back() == '/',
              "copy source folder");
        Check(!parsed.copyTargetFolder.empty() && parsed.copyTargetFolder.back() == '/',
              "copy target folder");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : quorvel::SplitJobfileText(content)) {
        Check(line.find_first_of("\r\n") == std::string::npos, "line break inside a line");
        CheckLine(line);
    }
    CheckLine(content); // a whole file as one line, line breaks and all
    return 0;
}
