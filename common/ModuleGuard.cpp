/*
 * Holds the table of the suite's program files and finds which of them are running by matching
 * names against a process snapshot. QuorvelProzesseAktiv walks the table in order and calls
 * processExists once per row. Each row therefore takes a fresh snapshot and writes two log lines.
 * A module listed with both its .exe and its .aipexe file shows up once for each of its files that
 * is running. Names are compared through ProcessNameMatches, which also accepts a name without its
 * Windows suffix.
 */
#include "common/ModuleGuard.h"

#include <array>
#include <optional>
#include <vector>

#include "common/Log.h"
#include "platform/AsciiText.h"
#include "platform/ProcessList.h"

namespace quorvel {

namespace {

// The suite's module programs, their separate update programs and administration tools.
// Seven modules also run from an ".aipexe" file while their installer is at work; both files
// carry the module's display name.
constexpr std::array<SuiteProgram, 35> kSuitePrograms{{
    {"QKKlevantor.exe", "Quorvel-Klevantor"},
    {"QKKlevantor.aipexe", "Quorvel-Klevantor"},
    {"QKFaktura.exe", "Quorvel-Faktura"},
    {"QKFaktura.aipexe", "Quorvel-Faktura"},
    {"QKLohn.exe", "Quorvel-Lohn"},
    {"QKLohn.aipexe", "Quorvel-Lohn"},
    {"QKKasse.exe", "Quorvel-Kasse"},
    {"QKKasse.aipexe", "Quorvel-Kasse"},
    {"QKLager.exe", "Quorvel-Lager"},
    {"QKLager.aipexe", "Quorvel-Lager"},
    {"QKAuftrag.exe", "Quorvel-Auftrag"},
    {"QKAuftrag.aipexe", "Quorvel-Auftrag"},
    {"QKFibu.exe", "Quorvel-Finanzbuchhaltung"},
    {"QKFibu.aipexe", "Quorvel-Finanzbuchhaltung"},
    {"QKADRESSEN.EXE", "Quorvel-Adressen"},
    {"QKTermine.exe", "Quorvel-Termine"},
    {"QKMahnwesen.exe", "Quorvel-Mahnwesen"},
    {"QKZahlung.exe", "Quorvel-Zahlungsverkehr"},
    {"QKAnlagen.exe", "Quorvel-Anlagenbuchhaltung"},
    {"QKKostRech.exe", "Quorvel-Kostenrechnung"},
    {"QKBilanz.exe", "Quorvel-Bilanz"},
    {"QKSteuer.exe", "Quorvel-Steuer"},
    {"QKArchiv.exe", "Quorvel-Archiv"},
    {"QKFormular.exe", "Quorvel-Formulare"},
    {"QKBericht.exe", "Quorvel-Berichte"},
    {"QKReisekosten.exe", "Quorvel-Reisekosten"},
    {"QKProjektzeit.exe", "Quorvel-Projektzeit"},
    {"QKFakturaUpd.exe", "Quorvel-Faktura-Update"},
    {"QKLohnUpd.exe", "Quorvel-Lohn-Update"},
    {"QKSteuerUpd.exe", "Quorvel-Steuer-Update"},
    {"QKAdmin.exe", "Quorvel-Administration"},
    {"QKBenutzer.exe", "Quorvel-Benutzerverwaltung"},
    {"QKLizenz.exe", "Quorvel-Lizenzverwaltung"},
    {"QKSicherung.exe", "Quorvel-Datensicherung"},
    {"QKDBTool.exe", "Quorvel-Datenbankwerkzeug"},
}};

} // namespace

std::span<const SuiteProgram> SuitePrograms() {
    return kSuitePrograms;
}

bool ProcessNameMatches(std::string_view processName, std::string_view programName) {
    // The exact name is tried first, ignoring ASCII case.
    if (SameTextAscii(processName, programName)) {
        return true;
    }
    constexpr std::string_view windowsSuffix = ".EXE";
    // Example: "QKFaktura.exe" also matches "QKFaktura". ".aipexe" names have no shortened form. A
    // name that is only ".exe" is not shortened, so this branch never tests against an empty name.
    if (programName.size() > windowsSuffix.size() && EndsWithTextAscii(programName, windowsSuffix)) {
        return SameTextAscii(processName, programName.substr(0, programName.size() - windowsSuffix.size()));
    }
    return false;
}

bool processExists(const std::string& name) {
    Log("processExists - Überprüfung auf Prozess \"" + name + "\"");
    bool result = false;
    try {
        // When no list is available the optional is empty and the result stays false, the same as
        // when an exception is thrown.
        if (const std::optional<std::vector<ProcessEntry>> processes = SnapshotProcesses()) {
            for (const ProcessEntry& process : *processes) {
                // Both the short file name and the whole executable text are tried. The loop goes
                // on after a match, which does not change the result.
                if (ProcessNameMatches(process.fileName, name) ||
                    ProcessNameMatches(process.executable, name)) {
                    result = true;
                }
            }
        }
    } catch (...) {
        // A process list that cannot be read reports no running program.
        result = false;
    }
    Log("processExists - Ende - Result: " + std::string(BoolText(result)));
    return result;
}

void QuorvelProzesseAktiv(std::string& aktiveModule) {
    Log("QuorvelProzesseAktiv - Start");
    aktiveModule.clear();
    try {
        for (const SuiteProgram& program : SuitePrograms()) {
            if (processExists(std::string(program.fileName))) {
                aktiveModule += "    ";
                aktiveModule += program.displayName;
                aktiveModule += "\r\n";
            }
        }
        // Removes the last entry's CR LF and any blanks or tabs before it: "    A\r\n    B\r\n"
        // becomes "    A\r\n    B".
        while (!aktiveModule.empty() && (aktiveModule.back() == ' ' || aktiveModule.back() == '\r' ||
                                         aktiveModule.back() == '\n' || aktiveModule.back() == '\t')) {
            aktiveModule.pop_back();
        }
    } catch (...) {
        // On an exception the partial list is logged and the exception passes on; aktiveModule
        // keeps the names gathered so far.
        Log("QuorvelProzesseAktiv - Ende - Result: " + aktiveModule);
        throw;
    }
    Log("QuorvelProzesseAktiv - Ende - Result: " + aktiveModule);
}

} // namespace quorvel
