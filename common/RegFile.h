#pragma once
// The .reg text format ("Windows Registry Editor Version 5.00") with which installers,
// administrators and tests set up the settings store: reading a file into the changes it asks
// for, applying them, and writing a key with its subkeys back out. Used by the tarnwick-reg tool.
// All functions are safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "platform/RegistryStore.h"

namespace quorvel {

// One change a .reg file asks for, in the order of the file.
struct RegFileEntry {
    enum class Action { CreateKey, DeleteKey, SetValue, DeleteValue };
    Action action = Action::CreateKey;
    RegRoot root = RegRoot::CurrentUser;
    std::string key;  // without the root
    std::string name; // SetValue, DeleteValue; "" is the default value ("@")
    RegValue value;   // SetValue
    int line = 0;     // the line of the file that asks for it
};

// A .reg file that cannot be read; the text names the file and the line.
class RegFileSyntaxError : public QuorvelError {
public:
    RegFileSyntaxError(const std::string& file, int line, const std::string& reason);
    int Line() const { return line_; }

private:
    int line_;
};

// "HKCU\Software\X", "HKEY_LOCAL_MACHINE\Software\X\" (root names without case) -> root and key
// without the root and without a trailing backslash. False for any other root.
bool ParseRootedKey(std::string_view text, RegRoot& root, std::string& key);

// "HKEY_CURRENT_USER\Software\X" for a root and a key ("HKEY_CURRENT_USER" for the empty key).
std::string RootedKeyName(RegRoot root, std::string_view key);

// "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_QWORD"; and back (without case).
std::string KindName(RegKind kind);
std::optional<RegKind> KindFromName(std::string_view name);

// Reads a whole .reg file given as its bytes: UTF-16 with byte-order mark, or UTF-8 with or
// without one. Throws RegFileSyntaxError naming `fileName` and the line; changes nothing.
std::vector<RegFileEntry> ParseRegFile(std::string_view bytes, const std::string& fileName);

// Applies the changes, all of one root in one transaction of that root's store: a root's
// changes land all or none. Blocks while another program writes. Throws RegistryError.
void ApplyRegFile(const std::vector<RegFileEntry>& entries);

// The .reg text (UTF-8, lines ended by CR LF) of a key with its values and all its subkeys;
// nullopt when the key does not exist. Values that a quoted string cannot carry (line breaks,
// zero characters) are written as hex(1) so the file reads back to the same store.
std::optional<std::string> ExportRegFileText(RegRoot root, std::string_view key);

// The bytes of a .reg file as the registry editor writes them: UTF-16LE with byte-order mark.
std::string EncodeRegFileBytes(std::string_view text);

} // namespace quorvel
