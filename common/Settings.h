#pragma once
// The settings operations both programs use. Settings are read at every use, never cached.
// Reads never fail (they give the default); writes throw RegistryError whose text names the
// root and the key. Safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistryStore.h"

namespace quorvel {

std::string ReadText(RegRoot root, std::string_view key, std::string_view name, std::string_view defaultText);
std::int32_t ReadInteger(RegRoot root, std::string_view key, std::string_view name, std::int32_t defaultValue);
bool ReadFlag(RegRoot root, std::string_view key, std::string_view name, bool defaultValue);
bool ValueExists(RegRoot root, std::string_view key, std::string_view name);

void WriteText(RegRoot root, std::string_view key, std::string_view name, std::string_view text);
void WriteInteger(RegRoot root, std::string_view key, std::string_view name, std::int32_t value);
void WriteFlag(RegRoot root, std::string_view key, std::string_view name, bool value);
void DeleteValue(RegRoot root, std::string_view key, std::string_view name);

// Clears `list` and fills it with the direct subkeys in the store's order; returns true.
// Throws RegistryError naming root and key when the key cannot be opened for reading.
bool ListSubkeys(RegRoot root, std::string_view key, std::vector<std::string>& list);

// XOR of every UTF-16 code unit above 31 with `key`; scrambles and unscrambles alike.
// Throws ArgumentError "Key muss ein Integer zwischen 0 und 31 sein, ist aber %d" for key > 31.
std::string ScrambleText(std::string_view text, int key);

} // namespace quorvel
