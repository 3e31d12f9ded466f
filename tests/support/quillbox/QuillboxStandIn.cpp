// A stand-in for the suite's feedback tool library. Its start function appends one line per
// call to the file named by the environment variable QUILLBOX_STANDIN_RECORD:
// "<number of this call>|<product name as UTF-8>|<second argument>". The call number counts
// within one loading of the library, so it shows whether the library stayed loaded.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int callCount = 0;

std::string ToUtf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int initFeedbackInclProduct(const char16_t* product,
                                                                              int reserved) {
    ++callCount;
    const char* recordFile = std::getenv("QUILLBOX_STANDIN_RECORD");
    if (recordFile == nullptr) {
        return 0;
    }
    if (std::FILE* out = std::fopen(recordFile, "a")) {
        const std::string line = std::to_string(callCount) + "|" + (product ? ToUtf8(product) : "(null)") +
                                 "|" + std::to_string(reserved) + "\n";
        std::fputs(line.c_str(), out);
        std::fclose(out);
    }
    return 1;
}
