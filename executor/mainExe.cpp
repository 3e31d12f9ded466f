#include "executor/mainExe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/Download.h"
#include "common/Folders.h"
#include "common/Klasse_UserLog.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/ProgramStart.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "common/SiteInfo.h"
#include "executor/ModuleLock.h"
#include "frontend/discovery/UpdateDescription.h"
#include "frontend/discovery/UpdateJobfile.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNichtAlleineLauffaehig =
    "Dieses Programm ist nicht alleine lauffähig.\r\n\r\nBitte starten Sie den \"Quorvel Online-Updater\".";
constexpr const char* kAlleInstalliert = "Alle anstehenden Updates wurden installiert.";
constexpr const char* kNeustartErforderlich =
    "Um die Updates abzuschließen, ist ein Neustart erforderlich.\r\n\r\nBitte starten Sie Ihren Rechner "
    "neu. "
    "Die verbleibenden Updates werden dann automatisch installiert.";
constexpr const char* kZielGesperrt =
    "Das Update konnte nicht durchgeführt werden, da das Ziel gesperrt ist. Möglicherweise läuft bereits ein "
    "Update?\r\nBitte versuchen Sie es ggf. später noch mal.";

constexpr std::size_t kCopyBlockSize = 1048576;

// The fixed waits of a job: the window is not served meanwhile.
void Wait(std::string_view setting, std::int32_t defaultValue) {
    const std::int32_t ms = ReadInteger(RegRoot::CurrentUser, keys::OnlineUpdate, setting, defaultValue);
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// Partial files lie hidden beside their destination, in the form the download uses for its own
// (".<name>.<tag>.part"); the name is shortened so that the endings stay within a file name's
// limit.
std::string PartPrefix(const std::string& filename) {
    return "." + filename.substr(0, 200) + ".";
}

// The name under which a file is written before it replaces its destination: the update file
// may only ever be there whole, never half copied.
std::string PartName(const std::string& destination) {
    const fs::path path(destination);
    return (path.parent_path() / (PartPrefix(path.filename().string()) + "copy.part")).string();
}

// Removes partial files of `filename` that an executor killed in the middle of a copy or
// download left in the target folder. They are never complete and never run.
void RemovePartialFiles(const std::string& folder, const std::string& filename) {
    const std::string prefix = PartPrefix(filename);
    const std::string suffix = ".part";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

// Copies `source` to `destination` in blocks of 1 MiB. Opening the source or creating the
// destination throws FileIoError; an error while copying is logged and gives false. The
// destination is replaced only by a complete copy.
bool CopyLocalSource(const std::string& source, const std::string& destination) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        throw FileIoError("Die Datei \"" + source + "\" kann nicht geöffnet werden. " + ErrnoText(errno));
    }
    const std::string part = PartName(destination);
    ::unlink(part.c_str());
    FileDescriptor out(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.Get() < 0) {
        throw FileIoError("Die Datei \"" + destination + "\" kann nicht erstellt werden. " +
                          ErrnoText(errno));
    }
    bool ok = false;
    try {
        struct stat info {};
        if (::fstat(in.Get(), &info) != 0) {
            throw FileIoError("Die Größe von \"" + source + "\" ist nicht lesbar. " + ErrnoText(errno));
        }
        std::vector<char> block(kCopyBlockSize);
        long long copied = 0;
        while (true) {
            const ssize_t got = ::read(in.Get(), block.data(), block.size());
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw FileIoError("Lesefehler in \"" + source + "\": " + ErrnoText(errno));
            }
            if (got == 0) {
                break;
            }
            if (!WriteFully(out.Get(), std::string_view(block.data(), static_cast<size_t>(got)))) {
                throw FileIoError("Schreibfehler in \"" + destination + "\": " + ErrnoText(errno));
            }
            copied += got;
        }
        if (!out.Close()) {
            throw FileIoError("Schreibfehler in \"" + destination + "\": " + ErrnoText(errno));
        }
        ok = copied == static_cast<long long>(info.st_size);
        if (ok && std::rename(part.c_str(), destination.c_str()) != 0) {
            throw FileIoError("Die Datei \"" + destination + "\" kann nicht erstellt werden. " +
                              ErrnoText(errno));
        }
    } catch (const std::exception& error) {
        Log(std::string("mainExe - Exception: ") + error.what());
        ok = false;
    }
    if (!ok) {
        ::unlink(part.c_str());
    }
    return ok;
}

// Passes the download's progress on to the window and remembers the size the server announced,
// so that a file of another size is never taken for the update file.
class CheckedProgress : public ProgressView {
public:
    explicit CheckedProgress(ProgressView& window) : window_(window) {}
    void SetStatusText(const std::string& text) override { window_.SetStatusText(text); }
    void SetMaximum(long long maximum) override {
        announced_ = maximum;
        window_.SetMaximum(maximum);
    }
    long long Maximum() const override { return window_.Maximum(); }
    void SetPosition(long long position) override { window_.SetPosition(position); }
    long long Announced() const { return announced_; }

private:
    ProgressView& window_;
    long long announced_ = 0;
};

// A text for a POSIX shell that the shell takes literally, whatever it holds.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// A file name as one segment of a URL path: every byte but letters, digits and "-._~" is
// percent-encoded, so that blanks, quotes, '#', '?' or '%' in a name reach the server as part of
// the name.
std::string UrlPathSegment(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

bool HasControlCharacter(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// "update.sh": run at the next start of the machine by the boot runner. Five lines: the shell,
// a fixed file-creation mask (the boot environment's own is unknown), into the target file's
// folder (stop if it is gone), run the file from there, delete it. Every path is quoted, so no
// character of it means anything to the shell.
void WriteUpdateScript(const std::string& script, const std::string& targetFile) {
    if (HasControlCharacter(targetFile)) {
        throw FileIoError("Der Pfad \"" + targetFile + "\" kann nicht in \"" + script +
                          "\" eingetragen werden.");
    }
    const fs::path target(targetFile);
    const std::string content = "#!/bin/sh\n"
                                "umask 022\n"
                                "cd -- " +
                                ShellQuote(WithSlash(target.parent_path().string())) + " || exit 1\n" +
                                ShellQuote("./" + target.filename().string()) + "\n" + "rm -f -- " +
                                ShellQuote(targetFile) + "\n";
    ReplaceFileWhole(script, content, mode_t{0700});
}

// Adds the execute permission wherever the file may be read.
void MakeExecutable(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return;
    }
    mode_t mode = info.st_mode & 07777;
    mode |= S_IXUSR;
    if (mode & S_IRGRP) {
        mode |= S_IXGRP;
    }
    if (mode & S_IROTH) {
        mode |= S_IXOTH;
    }
    ::chmod(file.c_str(), mode);
}

} // namespace

TMainExe::TMainExe(TMainExeView& view, std::vector<std::string> arguments)
    : view_(view), arguments_(std::move(arguments)) {}

void TMainExe::FormCreate() {
    LogMessage(LogOpenRun);
    Log(TimestampLine());
    Log("QuorvelUpdate gestartet");
    CheckWorkDirAccess();
    FslJobFile = ReadJobfileLines(JobfilePath());
    if (!FslJobFile.empty()) {
        ReadJobLine(FslJobFile.front());
    }
}

void TMainExe::StartStep() {
    if (arguments_.size() != 1) {
        ShowMsgDlg(kNichtAlleineLauffaehig, MsgDlgType::Warning, mbOK, 0);
        view_.Close();
        return;
    }
    view_.SetStartTimerEnabled(true);
}

void TMainExe::timerStartTimer() {
    view_.SetStartTimerEnabled(false);
    FAbortRequest = false;
    FRestartNecessary = false;
    const int count = static_cast<int>(FslJobFile.size());
    view_.SetUpdateCountMaximum(count);
    view_.SetUpdateCountPosition(0);
    try {
        for (const std::string& line : FslJobFile) {
            const int position = view_.UpdateCountPosition() + 1;
            view_.SetUpdateCountPosition(position);
            view_.SetUpdateCountText("Update " + std::to_string(position) + " von " + std::to_string(count) +
                                     " wird durchgeführt...");
            if (FAbortRequest) {
                EndRun();
                return;
            }
            view_.Redraw();
            if (!ReadJobLine(line) || !ApplyUpdateJob()) {
                EndRun();
                return;
            }
        }
    } catch (const std::exception& error) {
        Log(std::string("mainExe - Fehler: ") + error.what());
        if (FRestartNecessary) {
            ShowMsgDlg(kNeustartErforderlich, MsgDlgType::Information, mbOK, 0);
        }
        // The platform's standard error report.
        CurrentUserInterface().MessageBox(error.what(), MsgDlgType::Error, mbOK, 0);
        view_.Close();
        return;
    }
    ShowMsgDlg(kAlleInstalliert, MsgDlgType::Information, mbOK, 0);
    if (FRestartNecessary) {
        ShowMsgDlg(kNeustartErforderlich, MsgDlgType::Information, mbOK, 0);
    }
    view_.Close();
}

void TMainExe::EndRun() {
    if (FRestartNecessary) {
        ShowMsgDlg(kNeustartErforderlich, MsgDlgType::Information, mbOK, 0);
    }
    view_.Close();
}

void TMainExe::btnAbortClick() {
    FAbortRequest = true;
    view_.DisableAbortButton();
    view_.Redraw();
}

void TMainExe::FormDestroy() {
    Log("QuorvelUpdate beendet");
    LogMessage(LogSaveExecutor);
    LogMessage(LogCloseRun);
}

bool TMainExe::ReadJobLine(const std::string& line) {
    const ParsedJobLine parsed = ParseJobLine(line);
    const auto& field = parsed.fields;
    if (ParseDecimal(field[0]).value_or(-1) != JobLineFormat) {
        Log("mainExe - Auftragszeile mit unbekanntem Format (" + field[0] + ") - Ende");
        FTerminateRequested = true;
        return false;
    }
    FxmlFilename = field[1];
    FsModulID = field[2];
    FHauptversion = field[3];
    FNebenversion = field[4];
    FUnterversion = field[5];
    FStillerModus = field[6] == "s";
    FEXEAufruf = field[7];
    FModulBezeichnung = field[8];
    FJobLineError.clear();

    if (FxmlFilename == "c") {
        // A copy line: copy, then end. A failed copy is not reported to the user.
        if (parsed.kind == JobLineKind::Copy) {
            const std::string source = parsed.copySourceFolder + parsed.copyFileName;
            const std::string target = parsed.copyTargetFolder + parsed.copyFileName;
            std::error_code error;
            fs::remove(PartName(target), error);
            if (fs::copy_file(source, PartName(target), error) && !error) {
                fs::rename(PartName(target), target, error);
            }
            if (error) {
                fs::remove(PartName(target), error);
                Log("mainExe - Kopieren von " + source + " nach " + target + " fehlgeschlagen");
            }
        } else {
            Log("mainExe - Kopierzeile nicht ausgeführt: " + parsed.error);
        }
        FTerminateRequested = true;
        return false;
    }
    if (parsed.kind != JobLineKind::Update) {
        // The fields stay set (silent mode of the first line included); applying the job fails.
        FJobLineError = parsed.error;
    }
    return true;
}

bool TMainExe::LoadUpdateNode(const std::string& xmlFilename, const std::string& nebenversion,
                              const std::string& unterversion) {
    FNodeVersion = XmlNode();
    if (!FXMLDocument.LoadFromFile(xmlFilename)) {
        return false;
    }
    FNodeVersion = FindPatchVersionElement(FXMLDocument.DocumentElement(), nebenversion, unterversion);
    return true;
}

bool TMainExe::RunUpdateFile(const std::string& file) {
    // Only the regular file that this job put into the target folder is ever run.
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) {
        return false;
    }
    // StartEXE replaces $VAR in a program's file name; a name that would change that way is not
    // the file that was fetched.
    if (ExpandEnvironmentVariables(file) != file) {
        Log("mainExe - Pfad der Update-Datei enthält eine Umgebungsvariable: " + file);
        return false;
    }
    MakeExecutable(file);
    const std::string parameters = FsModulID == "10100" ? "/RMT_AUTO_UPDATE" : "";
    return StartEXE(file, parameters, true);
}

bool TMainExe::ApplyUpdateJob() {
    // A pause before each update, without serving the window.
    view_.SetStartTimerEnabled(false);
    Wait(keys::UpdateStartDelay, keys::DefaultUpdateStartDelay);

    if (!FJobLineError.empty()) {
        Log("mainExe - Auftragszeile unbrauchbar (" + FJobLineError + ") - Abbruch");
        Log("mainExe - Ende");
        return false;
    }

    // The version element. A file without it is as useless as one that cannot be loaded.
    if (!LoadUpdateNode(FxmlFilename, FNebenversion, FUnterversion) || !FNodeVersion) {
        Log("mainExe - Fehler beim Laden der Update-XML-Datei (" + FxmlFilename + ") - Abbruch");
        ShowMsgDlg("Fehler beim Laden der Update-XML-Datei.\r\nUpdate wird abgebrochen.\r\n\r\n" +
                       FxmlFilename + "\r\n" + FNebenversion + "\r\n" + FUnterversion,
                   MsgDlgType::Warning, mbOK, 0);
        Log("mainExe - Ende");
        return false;
    }

    const bool silent = FNodeVersion.Attribute("still") == "ja";
    std::string siteInfo;        // known once the target folder is
    bool lockHeld = false;       // this executor wrote "gesperrt" = "1"
    bool resetFoundLock = false; // a "1" without a holder that could be checked
    bool success = false;

    // The closing steps of every job: only a lock this executor holds is released; a lock of
    // another executor that still runs stays. Never throws, so that it can run on the way out of
    // an error.
    auto closingSteps = [&] {
        if (!siteInfo.empty() && (lockHeld || resetFoundLock)) {
            try {
                SetStrInfoInIni(siteInfo, "gesperrt", "0");
                SetStrInfoInIni(siteInfo, std::string(LockHolderName), "");
            } catch (const std::exception& error) {
                Log(std::string("mainExe - Sperre konnte nicht aufgehoben werden: ") + error.what());
            }
        }
        Log("mainExe - Ende");
    };

    try {
        // The target file.
        const std::string zielVerzeichnis = GetZielVerzeichnis(FXMLDocument.DocumentElement());
        siteInfo = zielVerzeichnis + "siteinfo_" + FsModulID;
        const std::string filename = FNodeVersion.Attribute("filename").value_or("");
        if (!IsPlainFileName(filename)) {
            // The name becomes a path in the target folder and on the update source.
            Log("mainExe - Dateiname der Update-XML-Datei ist kein einfacher Dateiname (" + filename +
                ") - Abbruch");
            siteInfo.clear(); // no lock was looked at
            closingSteps();
            return false;
        }
        const std::string zielDatei = zielVerzeichnis + filename;
        Log("mainExe - Ziel festgelegt: " + zielDatei);

        // Check and take the lock, in one step as far as other executors go.
        bool locked = false;
        {
            FolderLock folderLock(zielVerzeichnis);
            if (GetStrInfoFromIni(siteInfo, "gesperrt") == "1") {
                const std::string holder = GetStrInfoFromIni(siteInfo, std::string(LockHolderName));
                switch (GetLockHolderState(holder)) {
                case LockHolderState::Gone:
                    Log("mainExe - Sperre eines beendeten Updates (Prozess " +
                        std::to_string(LockHolderPid(holder).value_or(0)) + ") wird aufgehoben");
                    break;
                case LockHolderState::Running:
                    locked = true;
                    break;
                case LockHolderState::Unknown:
                    locked = true;
                    resetFoundLock = true;
                    break;
                }
            }
            if (!locked) {
                lockHeld = true;
                SetStrInfoInIni(siteInfo, std::string(LockHolderName), CurrentLockHolder());
                SetStrInfoInIni(siteInfo, "gesperrt", "1");
            }
        }
        if (locked) {
            Log("mainExe - Ziel ist gesperrt - Update abgebrochen");
            if (!silent) {
                ShowMsgDlg(kZielGesperrt, MsgDlgType::Warning, mbOK, 0);
            }
            closingSteps();
            return false;
        }

        // The source on the server.
        const std::string modulOrdner = "Modul_" + FsModulID;
        const std::string url = WithSlash(ReadText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateURL,
                                                   keys::DefaultUpdateURL)) +
                                modulOrdner + "/" + UrlPathSegment(filename);
        Log("mainExe - Quelle festgelegt: " + url);

        // No earlier file of that name, whole or partial, may be taken for the new one.
        std::error_code ignored;
        fs::remove(zielDatei, ignored);
        RemovePartialFiles(zielVerzeichnis, filename);

        // Fetch the update file from the local source or the server.
        bool fetched = false;
        const std::string localSource =
            ReadText(RegRoot::CurrentUser, keys::OnlineUpdate, keys::LocalSource, "");
        if (!localSource.empty()) {
            Log("mainExe - LocalSource wird verwendet: " + localSource);
            fetched = CopyLocalSource(WithSlash(localSource) + modulOrdner + "/" + filename, zielDatei);
        } else {
            Log("mainExe - HTTPS-Quelle wird verwendet: " + url);
            CheckedProgress progress(view_.DownloadProgress());
            {
                TDownload download;
                fetched = download.StartDownload(url, zielDatei, &progress);
            }
            if (fetched) {
                const auto size = fs::file_size(zielDatei, ignored);
                if (ignored ||
                    (progress.Announced() > 0 && static_cast<long long>(size) != progress.Announced())) {
                    Log("mainExe - Datei unvollständig: " + zielDatei);
                    fs::remove(zielDatei, ignored);
                    fetched = false;
                }
            }
        }

        // A copy or download that failed.
        if (!fetched) {
            Log("mainExe - Status war ungleich 0: -1 - Abbruch");
            closingSteps();
            return false;
        }

        // The update source answers with its unavailability marker where it has no file.
        if (::access(zielDatei.c_str(), R_OK) != 0) {
            throw FileIoError("Die Datei \"" + zielDatei + "\" kann nicht gelesen werden. " +
                              ErrnoText(errno));
        }
        if (FileHasUnavailabilityMarker(zielDatei)) {
            Log("mainExe - Datei konnte nicht heruntergeladen werden: " + url + " - Abbruch");
            if (!silent) {
                ShowMsgDlg(
                    "\"" + url +
                        "\" konnte nicht heruntergeladen werden. Bitte versuchen Sie es zu einem späteren "
                        "Zeitpunkt nochmal.",
                    MsgDlgType::Information, mbOK, 0);
            }
            Wait(keys::DeleteDelay, keys::DefaultDeleteDelay);
            fs::remove(zielDatei, ignored);
            closingSteps();
            return false;
        }

        // Run the update now, or schedule it for the next start of the machine.
        const std::string typ = FNodeVersion.Attribute("typ").value_or("");
        if (typ == "exec_on_restart") {
            FRestartNecessary = true;
            MakeExecutable(zielDatei);
            const std::string script = GetTempDir() + "update.sh";
            WriteUpdateScript(script, zielDatei);
            Log("mainExe - Update wird in RunOnce eingetragen: " + script + " für " + zielDatei + " ...");
            WriteText(RegRoot::LocalMachine, keys::RunOnce, keys::RunOnceValue, "\"" + script + "\"");
        } else if (typ == "execute") {
            Log("mainExe - Update wird angewendet");
            if (!RunUpdateFile(zielDatei)) {
                Log("mainExe - Update nicht erfolgreich angewendet");
                closingSteps();
                return false;
            }
            Log("mainExe - Update erfolgreich angewendet");
            Wait(keys::DeleteDelay, keys::DefaultDeleteDelay);
            fs::remove(zielDatei, ignored);
        } else {
            Log("mainExe - Update-Typ unbekannt (" + typ + ") - Update konnte nicht angewendet werden");
            closingSteps();
            return false;
        }

        // Record the new version.
        Log("mainExe - Neue Version wird eingetragen: " + FHauptversion + "." + FNebenversion + "." +
            FUnterversion + " in " + siteInfo);
        SetStrInfoInIni(siteInfo, "hauptversion", FHauptversion);
        SetStrInfoInIni(siteInfo, "nebenversion", FNebenversion);
        SetStrInfoInIni(siteInfo, "unterversion", FUnterversion);

        // The entry of the installed-updates log.
        TUserLog::AddLastTempEntry(
            FModulBezeichnung, ParseDecimal(FsModulID).value_or(-1), ParseDecimal(FHauptversion).value_or(-1),
            ParseDecimal(FNebenversion).value_or(-1), ParseDecimal(FUnterversion).value_or(-1));

        // The follow-up program, not waited for.
        if (FEXEAufruf != "-" && !FEXEAufruf.empty()) {
            Log("mainExe - Aufruf-EXE gestartet: " + FEXEAufruf);
            StartEXE(FEXEAufruf, "", false);
        }
        success = true;
    } catch (...) {
        closingSteps();
        throw;
    }
    closingSteps();
    return success;
}

} // namespace quorvel
