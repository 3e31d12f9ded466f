// tarnwick-reg: queries, sets, deletes, imports and exports values of the settings store, with
// the habits of the registry's own command-line tool, so that installers, administrators and
// tests set modules up the way they know. Honours QUORVEL_SANDBOX like the programs do.
//
//   tarnwick-reg query  KEY [/v NAME | /ve] [/s]
//   tarnwick-reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   tarnwick-reg delete KEY [/v NAME | /ve | /va] [/f]
//   tarnwick-reg import FILE.reg
//   tarnwick-reg export KEY FILE.reg [/y]
//
// Exit code 0 on success, 1 on failure.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/RegFile.h"
#include "platform/Errors.h"
#include "platform/RegistryStore.h"

namespace {

using namespace quorvel;

// Printed to standard output after every command that changed something, just before exit code 0.
constexpr const char* kDone = "Der Vorgang wurde erfolgreich beendet.";
// Written to standard error by query, delete and export when the key or the named value is absent;
// each then returns 1.
constexpr const char* kNotFound =
    "FEHLER: Der angegebene Registrierungsschl\xC3\xBCssel bzw. Wert wurde nicht gefunden.";

// Thrown for a malformed command line. main catches it apart from other exceptions, so only these
// errors print the usage text after the message.
struct UsageError {
    std::string text;
};

// Filled by ParseOptions. Every switch is accepted with every command, and a command ignores the
// ones it has no use for; for example, add ignores /s.
struct Options {
    std::vector<std::string> positional;
    // An empty string and no value differ: no value makes add and delete act on the key itself,
    // while an empty string names the key's default value.
    std::optional<std::string> valueName; // /v NAME, or "" for /ve
    bool allValues = false;               // /va
    std::optional<std::string> type;      // /t
    std::optional<std::string> data;      // /d
    bool force = false;                   // /f
    bool overwrite = false;               // /y
    bool recursive = false;               // /s
};

// Only ASCII A to Z are lowered; every other byte, including UTF-8 sequences, is kept as it is.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return text;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    // Starts at 2 because argv[1] is the command. A later /v or /ve replaces an earlier one.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Paths on this system begin with '/' too: only the tool's own switch names are switches.
        static const std::vector<std::string> kSwitches = {"v", "ve", "va", "t",      "d",
                                                           "f", "y",  "s",  "reg:32", "reg:64"};
        // The switch name is the argument without its first character, lowered: "/VE" gives "ve".
        // A one-character argument gives an empty name, which is never a switch.
        const std::string name = arg.size() >= 2 ? Lower(arg.substr(1)) : std::string();
        // A path such as "/tmp/a.reg" yields the name "tmp/a.reg", which is not in the list, so it
        // stays positional.
        const bool isSwitch = (arg[0] == '/' || arg[0] == '-') &&
                              std::find(kSwitches.begin(), kSwitches.end(), name) != kSwitches.end();
        if (!isSwitch) {
            // Unknown names after '-' are rejected, but unknown names after '/' pass as positional
            // arguments, because they may be paths. A lone "-" is positional.
            if (arg.size() >= 2 && arg[0] == '-') {
                throw UsageError{"Unbekannter Schalter " + arg + "."};
            }
            options.positional.push_back(arg);
            continue;
        }
        // Takes the next argument whatever it looks like: "/d /f" sets the data to "/f" and does
        // not turn force on.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw UsageError{"Der Schalter " + arg + " erwartet einen Wert."};
            }
            return argv[++i];
        };
        if (name == "v") {
            options.valueName = next();
        } else if (name == "ve") {
            options.valueName = std::string();
        } else if (name == "va") {
            options.allValues = true;
        } else if (name == "t") {
            options.type = next();
        } else if (name == "d") {
            options.data = next();
        } else if (name == "f") {
            options.force = true;
        } else if (name == "y") {
            options.overwrite = true;
        } else if (name == "s") {
            options.recursive = true;
        }
        // /reg:32 and /reg:64: the store has one view only; accepted for scripts written for the registry.
    }
    return options;
}

// Throws UsageError for anything ParseRootedKey does not accept. An empty key names the root
// itself, which PrintKey and Delete handle separately.
std::pair<RegRoot, std::string> RootedKey(const std::string& text) {
    RegRoot root{};
    std::string key;
    if (!ParseRootedKey(text, root, key)) {
        throw UsageError{
            "Ung\xC3\xBCltiger Schl\xC3\xBCssel \"" + text +
            "\": erlaubt sind HKCU\\..., HKLM\\..., HKEY_CURRENT_USER\\..., HKEY_LOCAL_MACHINE\\..."};
    }
    return {root, key};
}

// Only an answer starting with j, J, y or Y counts as yes. End of input or an empty line counts as
// no, so a script without input aborts unless /f or /y is given.
bool Confirm(const std::string& question) {
    std::cout << question << " (Ja/Nein)? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || answer.empty()) {
        return false;
    }
    const char c = answer.front();
    return c == 'j' || c == 'J' || c == 'y' || c == 'Y';
}

// Both number kinds print as lowercase hex with "0x": 255 gives "0xff". Binary prints as uppercase
// digit pairs without separators: bytes 0x0A and 0xFF give "0AFF". Any other kind prints as empty.
std::string FormatData(const RegValue& value) {
    switch (value.kind) {
    case RegKind::String:
    case RegKind::ExpandString:
        return value.text;
    case RegKind::DWord:
    case RegKind::QWord: {
        char digits[24];
        std::snprintf(digits, sizeof digits, "0x%llx", static_cast<unsigned long long>(value.number));
        return digits;
    }
    case RegKind::Binary: {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (const std::uint8_t b : value.bytes) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out;
    }
    }
    return {};
}

// Follows the registry tool's layout: four spaces before the name, the type and the data. An empty
// name is shown as "(Standard)".
void PrintValue(const std::string& name, const RegValue& value) {
    std::cout << "    " << (name.empty() ? "(Standard)" : name) << "    " << KindName(value.kind) << "    "
              << FormatData(value) << "\n";
}

// Prints the key's path, then its values. Without recursion only the subkeys' full paths follow,
// each on its own line, with one closing blank line if there are any. A list the store cannot give
// counts as empty.
void PrintKey(const RegistryStore& store, const std::string& key, bool recursive) {
    std::cout << "\n" << RootedKeyName(store.Root(), key) << "\n";
    for (const auto& [name, value] :
         store.ListValues(key).value_or(std::vector<std::pair<std::string, RegValue>>{})) {
        PrintValue(name, value);
    }
    const auto subkeys = store.ListSubkeys(key).value_or(std::vector<std::string>{});
    for (const std::string& sub : subkeys) {
        // At the root, where the key is empty, the child path is just the subkey name, so no
        // leading backslash appears.
        const std::string child = key.empty() ? sub : key + "\\" + sub;
        if (recursive) {
            PrintKey(store, child, true);
        } else {
            std::cout << "\n" << RootedKeyName(store.Root(), child);
        }
    }
    if (!recursive && !subkeys.empty()) {
        std::cout << "\n";
    }
}

// With /v or /ve only that value is printed and /s has no effect. Otherwise the whole key is
// printed, recursively with /s.
int Query(const Options& options) {
    if (options.positional.size() != 1) {
        throw UsageError{"query erwartet genau einen Schl\xC3\xBCssel."};
    }
    const auto [root, key] = RootedKey(options.positional[0]);
    const RegistryStore store = RegistryStore::ForRoot(root);
    if (!store.KeyExists(key)) {
        std::cerr << kNotFound << "\n";
        return 1;
    }
    if (options.valueName) {
        const auto value = store.GetValue(key, *options.valueName);
        if (!value) {
            std::cerr << kNotFound << "\n";
            return 1;
        }
        std::cout << "\n" << RootedKeyName(root, key) << "\n";
        PrintValue(*options.valueName, *value);
        std::cout << "\n";
        return 0;
    }
    PrintKey(store, key, options.recursive);
    return 0;
}

// Decimal, or hex after "0x": "0x1F" gives 31. The whole text must be used and must fit Number.
// "4294967296" as a DWORD, "-1", "+1", and "0x" on its own are all rejected. "0x" fails because,
// at exactly two characters, it is read as decimal and parsing stops at the 'x'.
template <typename Number> Number ParseNumber(const std::string& text, const std::string& type) {
    Number number = 0;
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        throw UsageError{"Ung\xC3\xBCltige Daten \"" + text + "\" f\xC3\xBCr " + type + "."};
    }
    return number;
}

RegValue ValueFromArguments(const Options& options) {
    // With no /t the type is REG_SZ. With no /d the data is empty, which numeric types take as 0.
    const std::string typeName = options.type.value_or("REG_SZ");
    const auto kind = KindFromName(typeName);
    if (!kind) {
        throw UsageError{"Ung\xC3\xBCltiger Typ " + typeName +
                         " (erlaubt: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY)."};
    }
    const std::string data = options.data.value_or("");
    switch (*kind) {
    case RegKind::String:
        return RegValue::String(data);
    case RegKind::ExpandString:
        return RegValue::ExpandString(data);
    case RegKind::DWord:
        return RegValue::DWord(ParseNumber<std::uint32_t>(data.empty() ? "0" : data, typeName));
    case RegKind::QWord:
        return RegValue::QWord(ParseNumber<std::uint64_t>(data.empty() ? "0" : data, typeName));
    case RegKind::Binary: {
        // Each pair of digits is parsed as one hex byte through ParseNumber: "0aFF" gives 0x0A and
        // 0xFF. An odd length has no last pair and is rejected.
        if (data.size() % 2 != 0) {
            throw UsageError{"REG_BINARY erwartet eine gerade Zahl von Hexadezimalziffern."};
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < data.size(); i += 2) {
            bytes.push_back(ParseNumber<std::uint8_t>("0x" + data.substr(i, 2), typeName));
        }
        return RegValue::Binary(std::move(bytes));
    }
    }
    // Reached only when KindFromName returns a kind the switch does not handle.
    throw UsageError{"Ung\xC3\xBCltiger Typ " + typeName + "."};
}

// Without /v or /ve only the key is created, and /t and /d are ignored. The value is built before
// any question is asked, so bad data fails without a prompt.
int Add(const Options& options) {
    if (options.positional.size() != 1) {
        throw UsageError{"add erwartet genau einen Schl\xC3\xBCssel."};
    }
    const auto [root, key] = RootedKey(options.positional[0]);
    RegistryStore store = RegistryStore::ForRoot(root);
    if (!options.valueName) {
        store.Transact([&](RegistryBatch& batch) { batch.CreateKey(key); });
        std::cout << kDone << "\n";
        return 0;
    }
    const RegValue value = ValueFromArguments(options);
    // Only an existing value asks first. Declining returns 1 and leaves the value as it is.
    if (!options.force && store.GetValue(key, *options.valueName) &&
        !Confirm("Der Wert " + (options.valueName->empty() ? std::string("(Standard)") : *options.valueName) +
                 " ist bereits vorhanden. \xC3\x9C"
                 "berschreiben")) {
        std::cout << "Der Vorgang wurde abgebrochen.\n";
        return 1;
    }
    store.SetValue(key, *options.valueName, value);
    std::cout << kDone << "\n";
    return 0;
}

// Checks in order: the key exists, then the named value exists, then the root is not to be deleted
// as a key. If both /v and /va are given, /v wins.
int Delete(const Options& options) {
    if (options.positional.size() != 1) {
        throw UsageError{"delete erwartet genau einen Schl\xC3\xBCssel."};
    }
    const auto [root, key] = RootedKey(options.positional[0]);
    RegistryStore store = RegistryStore::ForRoot(root);
    if (!store.KeyExists(key)) {
        std::cerr << kNotFound << "\n";
        return 1;
    }
    if (options.valueName && !store.GetValue(key, *options.valueName)) {
        std::cerr << kNotFound << "\n";
        return 1;
    }
    // /va on the root is allowed: it removes values only, never the key.
    if (!options.valueName && !options.allValues && key.empty()) {
        throw UsageError{"Ein Stammschl\xC3\xBCssel kann nicht gel\xC3\xB6scht werden."};
    }
    const std::string what = options.valueName
                                 ? "den Wert " + *options.valueName + " von " + RootedKeyName(root, key)
                             : options.allValues ? "alle Werte von " + RootedKeyName(root, key)
                                                 : "den Schl\xC3\xBC"
                                                   "ssel " +
                                                       RootedKeyName(root, key);
    if (!options.force && !Confirm("Soll " + what + " gel\xC3\xB6scht werden")) {
        std::cout << "Der Vorgang wurde abgebrochen.\n";
        return 1;
    }
    if (options.valueName) {
        store.DeleteValue(key, *options.valueName);
    } else if (options.allValues) {
        // The values are listed first and then deleted in one Transact batch; subkeys and their
        // values stay.
        const auto values = store.ListValues(key).value_or(std::vector<std::pair<std::string, RegValue>>{});
        store.Transact([&](RegistryBatch& batch) {
            for (const auto& entry : values) {
                batch.DeleteValue(key, entry.first);
            }
        });
    } else {
        store.DeleteKey(key);
    }
    std::cout << kDone << "\n";
    return 0;
}

int Import(const Options& options) {
    if (options.positional.size() != 1) {
        throw UsageError{"import erwartet genau eine Datei."};
    }
    const std::string& file = options.positional[0];
    // Read in binary mode so that the parser gets the file's bytes as they are.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "FEHLER: Die Datei " << file << " konnte nicht ge\xC3\xB6"
                  << "ffnet werden.\n";
        return 1;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The whole file is read before anything is written: a file with an error changes nothing.
    const std::vector<RegFileEntry> entries = ParseRegFile(bytes, file);
    ApplyRegFile(entries);
    std::cout << kDone << "\n";
    return 0;
}

// ExportRegFileText gives no text when the key is missing, which is reported like any other
// missing key.
int Export(const Options& options) {
    if (options.positional.size() != 2) {
        throw UsageError{"export erwartet einen Schl\xC3\xBCssel und eine Datei."};
    }
    const auto [root, key] = RootedKey(options.positional[0]);
    const std::filesystem::path file = options.positional[1];
    const auto text = ExportRegFileText(root, key);
    if (!text) {
        std::cerr << kNotFound << "\n";
        return 1;
    }
    std::error_code ec;
    // If the existence check itself fails, it counts as "not there" and no question is asked.
    if (!options.overwrite && std::filesystem::exists(file, ec) &&
        !Confirm("Die Datei " + file.string() +
                 " ist bereits vorhanden. \xC3\x9C"
                 "berschreiben")) {
        std::cout << "Der Vorgang wurde abgebrochen.\n";
        return 1;
    }
    // Written whole: a temporary file beside the target, then renamed over it.
    const std::filesystem::path temp = file.string() + ".tmp" + std::to_string(::getpid());
    {
        // The temporary name carries the process id, as in "out.reg.tmp4711". trunc empties any
        // file left under that name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << EncodeRegFileBytes(*text);
        out.close();
        // The stream is checked after close, so failures while flushing are caught too. The
        // temporary file is removed and the target is left untouched.
        if (!out) {
            std::filesystem::remove(temp, ec);
            throw FileIoError("Die Datei " + file.string() + " konnte nicht geschrieben werden.");
        }
    }
    // The rename replaces an existing target in one step, so readers see either the old file or
    // the complete new one.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw FileIoError("Die Datei " + file.string() + " konnte nicht geschrieben werden.");
    }
    std::cout << kDone << "\n";
    return 0;
}

// Goes to standard output when help is asked for, and to standard error after an error.
void PrintUsage(std::ostream& out) {
    out << "Aufruf:\n"
           "  tarnwick-reg query  SCHL\xC3\x9CSSEL [/v NAME | /ve] [/s]\n"
           "  tarnwick-reg add    SCHL\xC3\x9CSSEL [/v NAME | /ve] [/t TYP] [/d DATEN] [/f]\n"
           "  tarnwick-reg delete SCHL\xC3\x9CSSEL [/v NAME | /ve | /va] [/f]\n"
           "  tarnwick-reg import DATEI.reg\n"
           "  tarnwick-reg export SCHL\xC3\x9CSSEL DATEI.reg [/y]\n"
           "SCHL\xC3\x9CSSEL: HKCU\\... oder HKLM\\... (auch HKEY_CURRENT_USER\\..., "
           "HKEY_LOCAL_MACHINE\\...)\n"
           "TYP: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n";
}

} // namespace

int main(int argc, char** argv) {
    // No command at all is an error: exit code 1.
    if (argc < 2) {
        PrintUsage(std::cerr);
        return 1;
    }
    // Commands are matched case-insensitively, but error messages show argv[1] as typed. Help is
    // checked before the options are parsed.
    const std::string command = Lower(argv[1]);
    if (command == "/?" || command == "-?" || command == "--help") {
        PrintUsage(std::cout);
        return 0;
    }
    try {
        // Options are parsed before the command is looked up, so a bad switch is reported even
        // when the command name is unknown.
        const Options options = ParseOptions(argc, argv);
        if (command == "query") {
            return Query(options);
        }
        if (command == "add") {
            return Add(options);
        }
        if (command == "delete") {
            return Delete(options);
        }
        if (command == "import") {
            return Import(options);
        }
        if (command == "export") {
            return Export(options);
        }
        throw UsageError{"Unbekannter Befehl " + std::string(argv[1]) + "."};
    } catch (const UsageError& e) {
        std::cerr << "FEHLER: " << e.text << "\n";
        PrintUsage(std::cerr);
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "FEHLER: " << e.what() << "\n";
        return 1;
    }
}
