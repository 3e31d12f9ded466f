/*
 * Fetches a module's update description file from a local folder or a server into the temporary
 * folder, loads it as XML and passes every version it lists to the TUpdates collection.
 * ReadVersionTree runs the steps in order: CheckInterval (skippable), then DownloadUpdateXML, then
 * GetVersionInfos. GetVersionInfos reads the FxmlVersionen document that DownloadUpdateXML filled,
 * so it is only meaningful after a successful download. WriteCheckDateTime stores the time that
 * CheckInterval later reads back. The unnamed-namespace helpers tie the hourglass and the closing
 * log lines to scopes, escape control bytes for the log, and copy files in one step.
 */
#include "frontend/discovery/Kommunikation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/Download.h"
#include "common/Folders.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "common/SiteInfo.h"
#include "frontend/discovery/UpdateDescription.h"
#include "platform/Errors.h"
#include "platform/LocaleFormat.h"
#include "platform/UserInterface.h"

namespace quorvel {

namespace {

// Shows the hourglass while it lives.
class BusyCursor {
public:
    BusyCursor() { CurrentUserInterface().SetBusyCursor(true); }
    ~BusyCursor() { CurrentUserInterface().SetBusyCursor(false); }
    // Copying is deleted so that each switch-on is matched by exactly one switch-off.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Runs `action` when the scope ends, also when it ends by an exception.
template <class Action> class AtScopeEnd {
public:
    explicit AtScopeEnd(Action action) : action_(std::move(action)) {}
    // DownloadUpdateXML and WriteCheckDateTime use this for their closing log line, so it is
    // written on every early return and on an exception as well.
    ~AtScopeEnd() { action_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Action action_;
};

// Texts from the description file may hold anything; in a log line they must stay one line.
std::string Printable(std::string_view text) {
    std::string result;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and DEL become \xNN; a line feed, for example, becomes the four
        // characters \x0A. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result;
}

// Copies `source` onto `destination` in one step (a temporary file beside it, then a rename),
// so that the executor, which reads the copy later, never finds half a file. The error text is
// the system's.
bool CopyWhole(const std::string& source, const std::string& destination, std::string& errorText) {
    // mkostemp replaces the six X with a unique suffix and creates the file in the destination's
    // own folder, so the later rename stays within one file system.
    std::string temp = destination + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        errorText = std::generic_category().message(errno);
        return false;
    }
    ::close(fd);
    std::error_code error;
    std::filesystem::copy_file(source, temp, std::filesystem::copy_options::overwrite_existing, error);
    if (!error) {
        std::filesystem::permissions(temp, std::filesystem::perms(0644), error);
        // A failed permission change is dropped here, so only a failed copy or rename makes the
        // call fail.
        error.clear();
        std::filesystem::rename(temp, destination, error);
    }
    if (error) {
        errorText = error.message();
        // The removal's own error is ignored so that errorText keeps the cause of the failure.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    return true;
}

std::optional<std::time_t> ToTime(std::tm time) {
    // time is a copy, so the caller's value is untouched; -1 lets mktime decide daylight saving
    // for that date. A time mktime cannot represent gives nullopt.
    time.tm_isdst = -1;
    std::time_t result = std::mktime(&time);
    if (result == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return result;
}

// The version number of a minor- or patch-version node; throws with the reason otherwise.
std::int32_t ReadNr(const XmlNode& node) {
    // A missing or unreadable "nr" throws, which ends GetVersionInfos for the whole file; "05"
    // reads as 5, while "-1" is refused by ParseVersionNumber.
    std::optional<std::string> nr = node.Attribute("nr");
    if (!nr) {
        throw ConversionError("Versionsangabe ohne Attribut \"nr\" (Knoten \"" + Printable(node.Name()) +
                              "\").");
    }
    std::optional<std::int32_t> value = ParseVersionNumber(*nr);
    if (!value) {
        throw ConversionError("'" + Printable(*nr) + "' ist keine gültige Versionsnummer (Attribut \"nr\").");
    }
    return *value;
}

} // namespace

TUpdateCheck::TUpdateCheck(TUpdates& Updates) : FUpdates(Updates) {
    Log("Create - Start");
    Log("Create - Ende");
}

bool TUpdateCheck::ReadVersionTree(const std::string& ModulBez, std::int32_t ModulID,
                                   std::int32_t ModulHauptversion, bool IgnoreCheckInterval) {
    // When IgnoreCheckInterval is true, CheckInterval is not called at all, so it writes no log
    // lines.
    if (!IgnoreCheckInterval && !CheckInterval()) {
        return false;
    }
    if (!DownloadUpdateXML(ModulID, ModulHauptversion)) {
        return false;
    }
    return GetVersionInfos(ModulBez, ModulID, ModulHauptversion);
}

bool TUpdateCheck::CheckInterval() {
    Log("CheckInterval - Start");
    const std::string stored = ReadText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LastCheckDateTime,
                                        keys::DefaultLastCheckDateTime);
    const std::int32_t hours = ReadInteger(RegRoot::CurrentUser, keys::OnlineUpdate, keys::IntervalInHours,
                                           keys::DefaultIntervalInHours);

    // The stored text is in the locale's format; the default is German whatever the locale.
    std::optional<std::tm> last = ParseDateTime(stored);
    if (!last) {
        last = ParseDateTime(stored, DateFormat{});
    }
    // A text that parses but that mktime cannot convert also takes the "unreadable" branch below.
    std::optional<std::time_t> lastTime = last ? ToTime(*last) : std::nullopt;

    // Starts true, so an unreadable stored time lets the check run.
    bool result = true;
    if (lastTime) {
        Log("CheckInterval - letzter Check: " + FormatDateTime(*last) +
            "... Interval [h]: " + std::to_string(hours));
        // Example: last check at 08:00 and 24 hours give a due time of 08:00 the next day, and
        // from that second on the result is true. With 0 hours, every call returns true.
        const std::time_t due = *lastTime + static_cast<std::time_t>(hours) * 60 * 60;
        result = std::time(nullptr) >= due;
    } else {
        // An unreadable time must not stop the automatic search for good: it counts as long ago.
        Log("CheckInterval - letzter Check nicht lesbar: \"" + Printable(stored) +
            "\"... Interval [h]: " + std::to_string(hours));
    }
    Log("CheckInterval - Ende - Result: " + std::string(BoolText(result)));
    return result;
}

bool TUpdateCheck::DownloadUpdateXML(std::int32_t ModulID, std::int32_t ModulHauptversion) {
    Log("DownloadUpdateXML - Start; Parameter: " + std::to_string(ModulID) + ", " +
        std::to_string(ModulHauptversion));
    bool result = false;
    // result is captured by reference, so the line shows the value it holds when the function
    // returns.
    AtScopeEnd endLine(
        [&result] { Log("DownloadUpdateXML - Ende - Result: " + std::string(BoolText(result))); });

    const std::string updateUrl =
        ReadText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateURL, keys::DefaultUpdateURL);
    const std::string fileName = UpdateDescriptionFileName(ModulID, ModulHauptversion);
    // Cleared before fetching, so a failed fetch leaves no document from an earlier call for
    // GetVersionInfos. The filename is set even when the fetch fails.
    FxmlVersionen.Clear();
    FxmlVersionenFilename = GetTempDir() + fileName;

    // Declared after endLine, so it is destroyed first: the hourglass goes off before the closing
    // log line is written.
    BusyCursor hourglass;
    const std::string localSource = ReadText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, "");
    // A configured local source takes precedence over UpdateURL.
    if (!localSource.empty()) {
        Log("DownloadUpdateXML - LocalSource wird verwendet: " + localSource);
        std::string errorText;
        if (!CopyWhole(UpdateDescriptionLocalPath(localSource, ModulID, ModulHauptversion),
                       FxmlVersionenFilename, errorText)) {
            Log("DownloadUpdateXML - Fehler beim Kopieren: \"" + errorText + "\"");
            return result;
        }
    } else {
        const std::string url = UpdateDescriptionUrl(updateUrl, ModulID, ModulHauptversion);
        Log("DownloadUpdateXML - HTTPS-Quelle wird verwendet: " + url);
        TDownload download;
        if (!download.StartDownload(url, FxmlVersionenFilename, nullptr)) {
            return result;
        }
    }

    // Checked before parsing, so an "unavailable" reply from the source counts as a failed fetch
    // rather than a format error. A file that cannot be read passes this check and then fails at
    // LoadFromFile.
    if (FileHasUnavailabilityMarker(FxmlVersionenFilename)) {
        return result;
    }
    if (!FxmlVersionen.LoadFromFile(FxmlVersionenFilename)) {
        return result;
    }
    // Set just before returning, so the closing log line reports true only on this path.
    result = true;
    return result;
}

bool TUpdateCheck::GetVersionInfos(const std::string& ModulBez, std::int32_t ModulNr,
                                   std::int32_t Hauptversion) {
    Log("GetVersionsFromXML - Start Parameter: " + std::to_string(ModulNr));
    bool result = false;
    try {
        const XmlNode root = FxmlVersionen.DocumentElement();
        // Resolved once and passed with every version; if it throws, no version of this file is
        // added.
        const std::string zielverzeichnis = GetZielVerzeichnis(root);
        // Root children are minor versions and their children are patch versions; each node's "nr"
        // goes through ReadNr.
        for (const XmlNode& minor : root.ChildNodes()) {
            const std::int32_t nebenversion = ReadNr(minor);
            for (const XmlNode& patch : minor.ChildNodes()) {
                const std::int32_t unterversion = ReadNr(patch);
                // A missing "filename" becomes empty, which IsPlainFileName refuses, so that
                // version is skipped rather than ending the file.
                const std::string dateiname = patch.Attribute("filename").value_or("");
                const XmlNode beschreibung = patch.FirstChildElement("beschreibung");
                // A missing description throws, which ends the whole file; versions added before
                // this one stay in the collection.
                if (!beschreibung) {
                    throw ConversionError("Version " + std::to_string(nebenversion) + "." +
                                          std::to_string(unterversion) + " ohne Element \"beschreibung\".");
                }
                // The file name becomes a path in the target folder and on the update source.
                if (!IsPlainFileName(dateiname)) {
                    Log("GetVersionInfos - Version " + std::to_string(Hauptversion) + "." +
                        std::to_string(nebenversion) + "." + std::to_string(unterversion) +
                        " abgelehnt: \"filename\" ist kein einfacher Dateiname: \"" + Printable(dateiname) +
                        "\"");
                    continue;
                }
                // Missing optional attributes are passed as empty texts.
                FUpdates.AddUpdate(ModulBez, ModulNr, Hauptversion, nebenversion, unterversion, dateiname,
                                   patch.Attribute("still").value_or(""), patch.Attribute("typ").value_or(""),
                                   patch.Attribute("lizenz_url").value_or(""),
                                   patch.Attribute("updaterversion").value_or(""), beschreibung.Text(),
                                   zielverzeichnis);
            }
        }
        result = true;
    } catch (const std::exception& error) {
        Log(std::string("GetVersionInfos - ") + error.what());
        ShowMsgDlg("Datei \"" + FxmlVersionenFilename + "\" hat nicht das richtige Format:\r\n\r\n" +
                       error.what(),
                   MsgDlgType::Warning, mbOK, 0);
    }
    Log("GetVersionInfos - Ende");
    return result;
}

void TUpdateCheck::WriteCheckDateTime() {
    Log("WriteCheckDateTime - Start");
    AtScopeEnd endLine([] { Log("WriteCheckDateTime - Ende"); });
    // Written through FormatDateTime, the form CheckInterval first tries to parse. ReadVersionTree
    // never calls this, so the caller decides when a check counts as done.
    WriteText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LastCheckDateTime, FormatDateTime(LocalNow()));
}

} // namespace quorvel
