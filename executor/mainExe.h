#pragma once
// The executor QuorvelUpdate: the logic of its main window TfrmMain (unit mainExe). It reads the
// update job file once at start and applies one job line after another: find the version in the
// module's update description file, lock the module, fetch the update file into the module's
// target folder, run it (or schedule it for the next start of the machine), record the new
// version, add the installed-updates log entry and unlock the module.
//
// No widget code here: the window (executor/ui/) implements TMainExeView and forwards its
// events to TMainExe. Messages go through ShowMsgDlg and the installed user interface.
// Everything runs on the user-interface thread.

#include <string>
#include <vector>

#include "platform/UserInterface.h"
#include "platform/XmlDocument.h"

namespace quorvel {

// What the logic needs of its window. UI thread only.
class TMainExeView {
public:
    virtual ~TMainExeView() = default;
    // The job counter: label lblUpdateCount and bar pbUpdateCount.
    virtual void SetUpdateCountText(const std::string& text) = 0;
    virtual void SetUpdateCountMaximum(int maximum) = 0;
    virtual void SetUpdateCountPosition(int position) = 0;
    virtual int UpdateCountPosition() const = 0;
    // The download label lblUpdateProgress and bar pbUpdateProgress, for TDownload.
    virtual ProgressView& DownloadProgress() = 0;
    virtual void DisableAbortButton() = 0;
    // Draws the window now (no other event is handled).
    virtual void Redraw() = 0;
    // The one-shot start timer timerStart (1000 ms); its expiry calls TMainExe::timerStartTimer.
    virtual void SetStartTimerEnabled(bool enabled) = 0;
    // Closes the window, which ends the executor once control returns to the event loop.
    virtual void Close() = 0;
};

class TMainExe {
public:
    // `arguments`: the command-line arguments without the program name.
    TMainExe(TMainExeView& view, std::vector<std::string> arguments);

    // Opens the log run, probes the working folder, loads the job file and reads its first line.
    void FormCreate();
    // True when the window is to be shown at start (the first job line is not silent).
    bool ShowAtStart() const { return !FStillerModus; }
    // True when reading a line asked the executor to end at once (a wrong format marker or a
    // copy line); the program then ends without its start step.
    bool TerminateRequested() const { return FTerminateRequested; }
    // Runs once when the event loop starts: checks the command line, then enables timerStart.
    void StartStep();
    // The job loop, run by timerStart.
    void timerStartTimer();
    void btnAbortClick();
    // Writes the closing log lines and saves the log. Throws FileIoError when the log file
    // cannot be written (the run's lines are then lost, as the log's own rules say).
    void FormDestroy();

    // Parses one job line into the job fields. A copy line is carried out here. Returns false
    // when the executor has to end (format marker not 6, or a copy line).
    bool ReadJobLine(const std::string& line);
    // Applies the job whose fields ReadJobLine set; true when it succeeded. Errors that the
    // system raises (a site information file that cannot be written, ...) pass to the caller
    // after the module was unlocked as far as possible.
    bool ApplyUpdateJob();
    // Loads the description file into FXMLDocument and selects FNodeVersion; false when the
    // file cannot be loaded.
    bool LoadUpdateNode(const std::string& xmlFilename, const std::string& nebenversion,
                        const std::string& unterversion);
    // Runs an update file of type "execute" from its folder and waits for it; true when it was
    // started (its exit code is not examined).
    bool RunUpdateFile(const std::string& file);

    // Read access for the window and for tests.
    const std::vector<std::string>& JobLines() const { return FslJobFile; }
    bool AbortRequested() const { return FAbortRequest; }
    bool RestartNecessary() const { return FRestartNecessary; }
    const XmlNode& VersionNode() const { return FNodeVersion; }

private:
    // The end of a run after an abort, a failure or an error.
    void EndRun();

    TMainExeView& view_;
    std::vector<std::string> arguments_;

    std::vector<std::string> FslJobFile;
    std::string FxmlFilename;
    std::string FsModulID;
    std::string FHauptversion;
    std::string FNebenversion;
    std::string FUnterversion;
    bool FStillerModus = false;
    std::string FEXEAufruf;
    std::string FModulBezeichnung;
    XmlDocument FXMLDocument;
    XmlNode FNodeVersion;
    bool FAbortRequest = false;
    bool FRestartNecessary = false;

    bool FTerminateRequested = false;
    // Why the current job line cannot be used (empty when it can).
    std::string FJobLineError;
};

} // namespace quorvel
