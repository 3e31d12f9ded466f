#pragma once
// The update description file of a module: its name, where it lies on the update source (a
// server or a local folder), the marker by which the update source says that a fetched file is
// not there, and the checks that keep texts of the file from becoming anything but what they
// name. Both programs use this unit: the frontend fetches and reads the file, the executor reads
// the frontend's copy again to apply one version.
//
// All functions are pure or read one local file; none of them shows anything. Safe from any
// thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/XmlDocument.h"

namespace quorvel {

// A file fetched from the update source that holds this text on any line is not available.
inline constexpr std::string_view UnavailabilityMarker = "Datei steht nicht zur Verf&uuml;gung.";

// "update_<module>_<major>.xml".
std::string UpdateDescriptionFileName(std::int32_t modulNr, std::int32_t hauptversion);

// The module's folder on a server: the base URL with a '/' added when missing, "Modul_", the
// module number and a '/'.
std::string ServerModuleFolder(std::string_view baseUrl, std::int32_t modulNr);
// The module's folder in a local update source: the folder with a '/' added when missing,
// "Modul_", the module number and a '/'.
std::string LocalModuleFolder(std::string_view folder, std::int32_t modulNr);

// The full address / path of the module's description file on the update source.
std::string UpdateDescriptionUrl(std::string_view baseUrl, std::int32_t modulNr, std::int32_t hauptversion);
std::string UpdateDescriptionLocalPath(std::string_view folder, std::int32_t modulNr,
                                       std::int32_t hauptversion);

// True when any line of `text` contains the unavailability marker. A byte-order mark is
// honoured: UTF-16 text (little or big endian) is searched as text, not as bytes.
bool ContainsUnavailabilityMarker(std::string_view text);

// The same for a file. A file that cannot be read is not reported as unavailable here (loading
// it as XML fails instead). Blocks while reading.
bool FileHasUnavailabilityMarker(const std::filesystem::path& file);

// True when `name` is a plain file name that may be joined to a folder: not empty, not "." or
// "..", no '/' or '\\', no ':' (drive letters and alternate streams of the update source's
// Windows origin), no control character, not longer than a file name may be (255 bytes).
// Every text from a description file or a job file that becomes part of a path passes this.
bool IsPlainFileName(std::string_view name);

// A number as the description and job files write it: an optional '-', then decimal digits,
// within the range of a 32-bit signed integer. Leading zeros are read ("05" is 5); blanks, a
// '+', hexadecimal and anything after the digits are not. nullopt when the text is no such
// number.
std::optional<std::int32_t> ParseDecimal(std::string_view text);

// A version number ("nr" of a minor- or patch-version element): decimal digits only, within
// the range of a 32-bit signed integer; leading zeros are read. nullopt otherwise.
std::optional<std::int32_t> ParseVersionNumber(std::string_view text);

// The executor's way of finding the version it applies: among the child elements of the root,
// the first whose "nr" is exactly `nebenversion` (as text), else the first child element; then
// among that element's children the same way with `unterversion`. Null only when the root or
// the minor-version element so chosen has no child element. Text comparison: "05" in the file
// does not match the job's 5.
XmlNode FindPatchVersionElement(const XmlNode& root, std::string_view nebenversion,
                                std::string_view unterversion);

} // namespace quorvel
