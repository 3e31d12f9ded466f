#pragma once
// Target folders of modules and the per-module site information files ("siteinfo_<nr>.ini"):
// small name=value files in which the executor records the installed version and its lock,
// and from which the frontend reads the installed version.
// All functions run on the calling thread and block only for file and settings access.

#include <string>

#include "platform/XmlDocument.h"

namespace quorvel {

// The target folder named by an update description file's root element: the value
// "verzeichnis_reg_name" of the key "verzeichnis_reg_key" below the root "{HKLM}" or "{HKCU}"
// ("verzeichnis_reg_rootkey"), with a trailing '/' added when missing.
// Throws QuorvelError "Keine gültige Rootkey-Angabe in XML-Datei." for any other root text,
// ConversionError when the value-name or key attribute is missing, and QuorvelError
// "Keine Verzeichnisangabe am angegebenen Registry-Pfad gefunden." when the value is missing
// or empty. Logs start and end line (the end line also on failure).
std::string GetZielVerzeichnis(const XmlNode& element);

// The value of the first line "name=value" whose name equals `name` (ASCII letters compared
// without case, blanks significant) in `fileName` (".ini" appended unless it ends in ".ini").
// Empty text when the file or the name is missing. Throws FileIoError when the file exists but
// cannot be read.
std::string GetStrInfoFromIni(const std::string& fileName, const std::string& name);

// Sets (non-empty value) or removes (empty value) the first line for `name` in `fileName`
// (".ini" appended as above), appending the line when there is none. The file is replaced
// whole (temporary file beside it, then rename), so a reader never sees half a file; it keeps
// its encoding (byte-order mark; windows-1252 when it had no mark and was not UTF-8), its
// permissions and, where allowed, its owner. A new file is UTF-8 without a mark.
// Throws FileIoError when the file cannot be written or names a symbolic link.
void SetStrInfoInIni(const std::string& fileName, const std::string& name, const std::string& value);

// "Pfad" of the machine-wide key Software\Tarnwick\module\<moduleKeyName>, as stored; empty
// text when there is none. Never throws.
std::string GetModulPfad(const std::string& moduleKeyName);

} // namespace quorvel
