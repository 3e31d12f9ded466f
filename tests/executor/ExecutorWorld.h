/*
 * Builds a throwaway world for the update executor, fills it with inputs and reads back what the
 * executor left. The constructor fixes settings and copies the executor binary into the install
 * folder. Later calls register modules and write descriptions, update texts, script programs and
 * job lines. RunExecutor and StartExecutor then launch that copy, sending its output to a numbered
 * file for each run. RecordLines, LogLines, SiteInfo and UserLog read the results afterwards, and
 * WaitFor polls for conditions while a started executor is still running.
 */
#pragma once
// A sandbox set up for the executor: modules registered with their target folders, description
// files in the temporary folder, update programs (small shell scripts that record that they ran,
// where and with which arguments), the job file, and a copy of QuorvelUpdate in the sandbox's
// installation folder, so that its diagnostic log lands in the sandbox too.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Folders.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "frontend/discovery/UpdateJobfile.h"
#include "platform/SystemPaths.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/TestProcess.h"
#include "tests/support/TestSandbox.h"

namespace quorvel::test {

namespace fs = std::filesystem;

// One <unter> entry of a description: minor and patch are written verbatim as nr attributes, so
// they compare as text, and still becomes an attribute only when non-empty.
struct VersionEntry {
    std::string minor;
    std::string patch;
    std::string filename;
    std::string typ = "execute";
    std::string still; // "" for none
};

// Splits at CR LF / LF.
inline std::vector<std::string> Lines(const std::string& text) {
    // std::getline drops each LF, so a text without a final newline still yields its last line, an
    // empty text yields no lines, and "a\n\n" yields "a" and "".
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // Only one trailing CR is removed per line, so "a\r\r\n" keeps one CR.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Whole-line equality, not a substring search.
inline bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const auto& line : lines) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

inline std::string ModuleKey(int module) {
    // The same key string is written by RegisterModule and named as verzeichnis_reg_key in
    // WriteDescription, tying a description to its module's folder.
    return "Software\\Tarnwick\\Module\\TestModul" + std::to_string(module);
}

class ExecutorWorld {
public:
    ExecutorWorld() {
        // Logging on and both delays at 0 take effect for every later run; copy_file overwrites an
        // executor left from before and throws if the binary is missing.
        WriteFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, true);
        WriteInteger(RegRoot::CurrentUser, keys::OnlineUpdate, keys::UpdateStartDelay, 0);
        WriteInteger(RegRoot::CurrentUser, keys::OnlineUpdate, keys::DeleteDelay, 0);
        fs::create_directories(Install());
        fs::copy_file(BinDir() / "QuorvelUpdate", Executor(), fs::copy_options::overwrite_existing);
    }

    const fs::path& Root() const { return sandbox_.Root(); }
    fs::path Install() const { return DefaultInstallFolder(); }
    fs::path Executor() const { return Install() / "QuorvelUpdate"; }
    fs::path TempFolder() const { return fs::path(GetTempDir()); }
    fs::path WorkFolder() const { return fs::path(GetWorkDir()); }
    fs::path RecordFile() const { return Root() / "record.txt"; }
    fs::path ServerRoot() const { return Root() / "server"; }
    fs::path LocalSource() const { return Root() / "local"; }
    // Module 12 maps to <root>/ziel/modul12, and SiteInfoFile puts siteinfo_12.ini inside it.
    fs::path TargetFolder(int module) const { return Root() / "ziel" / ("modul" + std::to_string(module)); }
    fs::path SiteInfoFile(int module) const {
        return TargetFolder(module) / ("siteinfo_" + std::to_string(module) + ".ini");
    }

    // Registers the module's target folder under HKLM (as the description file names it).
    void RegisterModule(int module, const fs::path& folder) {
        // The folder is created first, then its path is stored as text under the value Pfad of
        // ModuleKey in the LocalMachine root.
        fs::create_directories(folder);
        WriteText(RegRoot::LocalMachine, ModuleKey(module), "Pfad", folder.string());
    }
    void RegisterModule(int module) { RegisterModule(module, TargetFolder(module)); }

    // update_<module>_<major>.xml in the temporary folder; returns its path.
    std::string WriteDescription(int module, int major, const std::vector<VersionEntry>& versions) {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versionen verzeichnis_reg_rootkey=\"{HKLM}\" "
            "verzeichnis_reg_key=\"" +
            ModuleKey(module) + "\" verzeichnis_reg_name=\"Pfad\">\n";
        // Minors are gathered in first-seen order without duplicates, so interleaved entries still
        // group under one <neben>: minors 1, 4, 1 give a <neben nr="1"> holding both 1-entries,
        // then <neben nr="4">.
        std::vector<std::string> minors;
        for (const auto& v : versions) {
            if (std::find(minors.begin(), minors.end(), v.minor) == minors.end()) {
                minors.push_back(v.minor);
            }
        }
        for (const auto& minor : minors) {
            xml += "  <neben nr=\"" + minor + "\">\n";
            for (const auto& v : versions) {
                if (v.minor != minor) {
                    continue;
                }
                // Every entry gets the same RTF description; still is appended only when set.
                xml += "    <unter nr=\"" + v.patch + "\" filename=\"" + v.filename + "\" typ=\"" + v.typ +
                       "\"" + (v.still.empty() ? std::string() : " still=\"" + v.still + "\"") +
                       "><beschreibung>{\\rtf1 Version}</beschreibung></unter>\n";
            }
            xml += "  </neben>\n";
        }
        xml += "</versionen>\n";
        // Module 12, major 5 gives update_12_5.xml in the temporary folder; the returned string is
        // what job lines carry as description.
        const fs::path file =
            TempFolder() / ("update_" + std::to_string(module) + "_" + std::to_string(major) + ".xml");
        WriteFileBytes(file, xml);
        return file.string();
    }

    // The frontend's update text file of one update.
    void WriteUpdateText(int module, int major, int minor, int patch, const std::string& text) {
        // Module 12, version 5.1.2 gives QK_UpdateTXT_12_5_1_2.tmp in the temporary folder.
        WriteFileBytes(TempFolder() /
                           ("QK_UpdateTXT_" + std::to_string(module) + "_" + std::to_string(major) + "_" +
                            std::to_string(minor) + "_" + std::to_string(patch) + ".tmp"),
                       text);
    }

    // An update program: runs `command` (e.g. "sleep 1"), then appends
    // "<name>|<working folder>|<arguments>" to the record file. `padding` bytes of comment make it
    // as large as a test needs.
    std::string UpdateProgram(const std::string& name, std::size_t padding = 0,
                              const std::string& command = ":") const {
        // Only the text is returned; PutOnServer or PutInLocalSource place it. name and the record
        // path sit in single quotes and stay literal, while $(pwd) and $* are expanded when the
        // script runs, and the script always exits 0 after recording.
        std::string script = "#!/bin/sh\n" + command + "\nprintf '%s|%s|%s\\n' '" + name +
                             "' \"$(pwd)\" \"$*\" >> '" + RecordFile().string() + "'\nexit 0\n";
        // The padding line follows exit 0, so it never runs and only grows the file: padding 1000
        // adds 1002 bytes.
        if (padding > 0) {
            script += "#" + std::string(padding, 'x') + "\n";
        }
        return script;
    }
    void PutOnServer(int module, const std::string& filename, const std::string& content) {
        // Server files go under <root>/server/Modul_<module>/, local-source files under
        // <root>/local/Modul_<module>/.
        WriteFileBytes(ServerRoot() / ("Modul_" + std::to_string(module)) / filename, content);
    }
    void PutInLocalSource(int module, const std::string& filename, const std::string& content) {
        WriteFileBytes(LocalSource() / ("Modul_" + std::to_string(module)) / filename, content);
    }

    static std::string JobLine(const std::string& description, int module, int major, int minor, int patch,
                               bool silent, const std::string& name, const std::string& followUp = "-") {
        // Fields are joined with ';' after a leading 6, with s or - for silent: ("x.xml", 12, 5,
        // 1, 2, false, "K") gives 6;x.xml;12;5;1;2;-;-;K.
        return "6;" + description + ";" + std::to_string(module) + ";" + std::to_string(major) + ";" +
               std::to_string(minor) + ";" + std::to_string(patch) + ";" + (silent ? "s" : "-") + ";" +
               followUp + ";" + name;
    }
    void WriteJobs(const std::vector<std::string>& lines) { WriteJobfile(JobfilePath(), lines); }

    std::vector<std::string> RecordLines() const { return Lines(ReadFileBytes(RecordFile())); }
    std::vector<std::string> LogLines() const {
        return Lines(ReadFileBytes(Install() / "QuorvelUpdate_Log.txt"));
    }
    std::string SiteInfo(int module, const std::string& name) const {
        // The prefix includes '=', so asking for gesperrt never matches a gesperrt_von line; the
        // first match wins and an absent key yields an empty string.
        for (const auto& line : Lines(ReadFileBytes(SiteInfoFile(module)))) {
            if (line.rfind(name + "=", 0) == 0) {
                return line.substr(name.size() + 1);
            }
        }
        return {};
    }
    std::string UserLog() const { return ReadFileBytes(WorkFolder() / "QK_Userlog.txt"); }

    struct Outcome {
        int exitCode = -1;
        std::string output; // standard output and error: the auto-answered message boxes
        // Only output lines starting with '[' count as boxes, and the whole line, prefix included,
        // is kept.
        std::vector<std::string> Messages() const {
            std::vector<std::string> boxes;
            for (const auto& line : Lines(output)) {
                if (line.empty() || line.front() != '[') {
                    continue;
                }
                // The auto-answered box's text, written as one line.
                std::string text;
                for (size_t i = 0; i < line.size(); ++i) {
                    if (line[i] == '\\' && i + 1 < line.size()) {
                        const char next = line[++i];
                        text += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
                    } else {
                        text += line[i];
                    }
                }
                boxes.push_back(text);
            }
            return boxes;
        }
    };

    // Runs the executor to its end with the message boxes answered automatically.
    Outcome RunExecutor(const std::vector<std::string>& arguments = {"-DoUpdateJobs"}) {
        // A fresh output file per run keeps earlier runs' output readable; arguments replace the
        // default entirely, so {} starts the executor with none.
        const fs::path output = NextOutputFile();
        std::vector<std::string> argv{Executor().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Outcome outcome;
        outcome.exitCode = RunTestProgram(argv, output);
        outcome.output = ReadFileBytes(output);
        return outcome;
    }

    // Starts the executor and leaves it running.
    std::unique_ptr<TestProcess> StartExecutor(fs::path* outputFile = nullptr) {
        // The output path is handed back when asked for, so a caller can read the file while the
        // process runs; unlike RunExecutor the arguments are fixed to -DoUpdateJobs.
        const fs::path output = NextOutputFile();
        if (outputFile != nullptr) {
            *outputFile = output;
        }
        return std::make_unique<TestProcess>(std::vector<std::string>{Executor().string(), "-DoUpdateJobs"},
                                             output);
    }

private:
    // runs_ is incremented first, so the first file is executor-output-1.txt.
    fs::path NextOutputFile() { return Root() / ("executor-output-" + std::to_string(++runs_) + ".txt"); }

    TestSandbox sandbox_;
    // Members are built in declaration order and destroyed in reverse, so sandbox_ exists before
    // these variables are set and outlives them.
    ScopedEnv platform_{"QT_QPA_PLATFORM", "offscreen"};
    ScopedEnv autoAnswer_{"QUORVEL_AUTO_ANSWER", "1"};
    int runs_ = 0;
};

// Waits until `condition` holds, up to `seconds`.
template <class Condition> bool WaitFor(Condition condition, int seconds = 20) {
    // Polls every 20 ms and checks once more after the deadline, so a condition that turns true
    // during the last sleep still counts; seconds 0 gives a single check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace quorvel::test
