#pragma once
// The hierarchical name/value store that stands in for the Windows registry: one SQLite
// database per root. Keys and value names are compared without case; a trailing backslash
// names the same key; subkeys are listed sorted without case. Value kinds are kept as such.
//
// Thread safety: every call opens its own connection, so any thread may call any function.
// Two processes may read and write the same database at once (SQLite transactions).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

enum class RegRoot { CurrentUser, LocalMachine };

// "HKEY_CURRENT_USER" / "HKEY_LOCAL_MACHINE"
std::string RootName(RegRoot root);

// The root and the key as the registry writes them: "HKEY_CURRENT_USER\\Software\\..." (no
// trailing backslash).
std::string KeyDisplayName(RegRoot root, std::string_view key);

// The value kinds of the registry, numbered as the registry numbers them.
enum class RegKind : int { String = 1, ExpandString = 2, Binary = 3, DWord = 4, QWord = 11 };

struct RegValue {
    RegKind kind = RegKind::String;
    std::string text;                // String and ExpandString, UTF-8
    std::uint64_t number = 0;        // DWord (low 32 bits) and QWord
    std::vector<std::uint8_t> bytes; // Binary

    static RegValue String(std::string s) { return {RegKind::String, std::move(s), 0, {}}; }
    static RegValue ExpandString(std::string s) { return {RegKind::ExpandString, std::move(s), 0, {}}; }
    static RegValue DWord(std::uint32_t v) { return {RegKind::DWord, {}, v, {}}; }
    static RegValue QWord(std::uint64_t v) { return {RegKind::QWord, {}, v, {}}; }
    static RegValue Binary(std::vector<std::uint8_t> b) { return {RegKind::Binary, {}, 0, std::move(b)}; }
    bool operator==(const RegValue&) const = default;
};

class RegistryStore;

// The writes of one transaction (see RegistryStore::Transact). All throw RegistryError.
class RegistryBatch {
public:
    virtual ~RegistryBatch() = default;
    virtual void CreateKey(std::string_view key) = 0;
    virtual void SetValue(std::string_view key, std::string_view name, const RegValue& value) = 0;
    virtual bool DeleteValue(std::string_view key, std::string_view name) = 0; // false: no such value
    virtual bool DeleteKey(std::string_view key) = 0; // with all subkeys; false: no such key
};

class RegistryStore {
public:
    // The store of a root at its place for this process (the sandbox moves it).
    static RegistryStore ForRoot(RegRoot root);
    RegistryStore(RegRoot root, std::filesystem::path databaseFile);

    RegRoot Root() const { return root_; }
    const std::filesystem::path& DatabaseFile() const { return file_; }

    // Reads. They never throw: a missing, unreadable or damaged store reads as empty.
    bool KeyExists(std::string_view key) const;
    std::optional<RegValue> GetValue(std::string_view key, std::string_view name) const;
    // Names as stored (original case), sorted without case. nullopt: key missing or unreadable.
    std::optional<std::vector<std::string>> ListSubkeys(std::string_view key) const;
    std::optional<std::vector<std::pair<std::string, RegValue>>> ListValues(std::string_view key) const;

    // Writes. Each throws RegistryError naming root and key when the store cannot be written.
    void SetValue(std::string_view key, std::string_view name, const RegValue& value);
    bool DeleteValue(std::string_view key, std::string_view name);
    bool DeleteKey(std::string_view key);
    // Runs all writes of `body` in one transaction: all of them land, or none (when `body` or
    // a write throws, the exception passes on after the rollback).
    void Transact(const std::function<void(RegistryBatch&)>& body);

private:
    RegRoot root_;
    std::filesystem::path file_;
};

} // namespace quorvel
