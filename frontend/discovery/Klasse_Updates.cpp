/*
 * Collects the versions offered for each module during one search run and turns them into job
 * lines and log texts. AddUpdate first records the module's information, including its installed
 * version read from the module's site information file. It then stores the update under (module,
 * minor, patch). RemoveOutdatedUpdates compares those keys with the installed versions.
 * CreateCommandLineParameters must run before JobLines, since until then each entry's job line is
 * empty. WriteRTFFiles and JobLines both walk the keys in sorted order, and Update and Modul throw
 * ArgumentError for keys that are not present.
 */
#include "frontend/discovery/Klasse_Updates.h"

#include <algorithm>

#include "common/Folders.h"
#include "common/Klasse_UserLog.h"
#include "common/SiteInfo.h"
#include "frontend/discovery/UpdateDescription.h"
#include "frontend/discovery/UpdateJobfile.h"
#include "platform/Errors.h"
#include "platform/RtfReader.h"

namespace quorvel {

namespace {

// Moves the search past the inserted text, so a replacement that itself contains `from` is not
// matched again; "ZORT ZORT" becomes "Klevantor Klevantor" after two finds.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// Empty or non-numeric text yields 0, so a key missing from the site information file counts as
// version 0.
std::int32_t IntegerOrZero(const std::string& text) {
    return ParseDecimal(text).value_or(0);
}

} // namespace

// Folds module, minor and patch into the seed one after another, so the same numbers in a
// different field order usually hash differently.
std::size_t TUpdateIdentifierHash::operator()(const TUpdateIdentifier& key) const noexcept {
    auto mix = [](std::size_t seed, std::int32_t value) {
        return seed ^ (std::hash<std::int32_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    return mix(mix(mix(0, key.ModulNr), key.Nebenversion), key.Unterversion);
}

TUpdateTyp UpdateTypFromText(const std::string& text) {
    if (text == "execute") {
        return TUpdateTyp::utExecute;
    }
    if (text == "exec_on_restart") {
        return TUpdateTyp::utExec_on_restart;
    }
    return TUpdateTyp::utNone;
}

void TUpdates::AddUpdate(const std::string& ModulName, std::int32_t ModulNr, std::int32_t Hauptversion,
                         std::int32_t Nebenversion, std::int32_t Unterversion, const std::string& Dateiname,
                         const std::string& StillesUpdate, const std::string& Typ,
                         const std::string& LizenzURL, const std::string& UpdaterVersion,
                         const std::string& BeschreibungRTF, const std::string& Zielverzeichnis) {
    TModulInformation info;
    info.Modulbezeichnung = ReplaceAll(ModulName, "ZORT", "Klevantor");
    info.Hauptversion = Hauptversion;
    info.Zielverzeichnis = Zielverzeichnis;
    info.XMLFilename = UpdateDescriptionFileName(ModulNr, Hauptversion);
    // Every call reads the file again and overwrites the module's entry, so the last call's target
    // folder and installed version are the ones that count.
    ReadLocalVersion(ModulNr, info);
    // The module entry goes in first: every key of the update map has its module information.
    FModulDictionary[ModulNr] = std::move(info);

    auto node = std::make_unique<TUpdateNode>();
    node->SetDateiname(Dateiname);
    node->SetStillesUpdate(StillesUpdate == "ja");
    node->SetTyp(UpdateTypFromText(Typ));
    node->SetLizenzURL(LizenzURL);
    // A missing or non-numeric updater version gives -1, the same as the node's default.
    node->SetUpdaterVersion(ParseDecimal(UpdaterVersion).value_or(-1));
    node->SetBeschreibungRTF(BeschreibungRTF);
    // A second offer with the same key replaces the first; the unique_ptr frees the earlier node.
    FUpdateDictionary[TUpdateIdentifier{ModulNr, Nebenversion, Unterversion}] = std::move(node);
}

void TUpdates::ReadLocalVersion(std::int32_t ModulNr, TModulInformation& info) const {
    const std::string siteInfo = info.Zielverzeichnis + "siteinfo_" + std::to_string(ModulNr) + ".ini";
    info.LocalHauptversion = IntegerOrZero(GetStrInfoFromIni(siteInfo, "hauptversion"));
    info.LocalNebenversion = IntegerOrZero(GetStrInfoFromIni(siteInfo, "nebenversion"));
    info.LocalUnterversion = IntegerOrZero(GetStrInfoFromIni(siteInfo, "unterversion"));
}

// Only minor and patch are compared; the major version is not. With 2.5 installed, 1.9 and 2.5 are
// dropped while 2.6 and 3.0 stay. Keys are gathered first and erased afterwards, because erasing
// during the range-for would invalidate its iterator.
void TUpdates::RemoveOutdatedUpdates() {
    std::vector<TUpdateIdentifier> outdated;
    for (const auto& [key, node] : FUpdateDictionary) {
        const TModulInformation& modul = Modul(key.ModulNr);
        if (key.Nebenversion < modul.LocalNebenversion ||
            (key.Nebenversion == modul.LocalNebenversion && key.Unterversion <= modul.LocalUnterversion)) {
            outdated.push_back(key);
        }
    }
    for (const TUpdateIdentifier& key : outdated) {
        FUpdateDictionary.erase(key);
    }
}

std::vector<TUpdateIdentifier> TUpdates::SortedUpdateKeys() const {
    std::vector<TUpdateIdentifier> keys;
    keys.reserve(FUpdateDictionary.size());
    for (const auto& entry : FUpdateDictionary) {
        keys.push_back(entry.first);
    }
    // The defaulted <=> orders by module, then minor, then patch, which gives a fixed order that
    // the unordered map itself does not provide.
    std::sort(keys.begin(), keys.end());
    return keys;
}

void TUpdates::CreateCommandLineParameters() {
    if (FUpdateDictionary.empty()) {
        return;
    }
    // The temporary folder is looked up once, and each description path is that folder joined with
    // the module's XMLFilename.
    const std::string tempDir = GetTempDir();
    for (auto& [key, node] : FUpdateDictionary) {
        const TModulInformation& modul = Modul(key.ModulNr);
        UpdateJobLine job;
        job.descriptionFile = tempDir + modul.XMLFilename;
        job.modulNr = key.ModulNr;
        job.hauptversion = modul.Hauptversion;
        job.nebenversion = key.Nebenversion;
        job.unterversion = key.Unterversion;
        job.silent = node->StillesUpdate();
        job.modulName = modul.Modulbezeichnung;
        node->SetCommandLineParam(FormatUpdateJobLine(job));
    }
}

// Returns without creating a TUserLog when nothing is pending.
void TUpdates::WriteRTFFiles() {
    const std::vector<TUpdateIdentifier> keys = SortedUpdateKeys();
    if (keys.empty()) {
        return;
    }
    TUserLog userLog;
    for (const TUpdateIdentifier& key : keys) {
        const TModulInformation& modul = Modul(key.ModulNr);
        userLog.SaveTempEntry(key.ModulNr, modul.Hauptversion, key.Nebenversion, key.Unterversion,
                              RtfToPlainText(Update(key).BeschreibungRTF()));
    }
}

std::vector<std::string> TUpdates::JobLines() const {
    std::vector<std::string> lines;
    // Yields empty lines for entries whose job line was never set.
    for (const TUpdateIdentifier& key : SortedUpdateKeys()) {
        lines.push_back(Update(key).CommandLineParam());
    }
    return lines;
}

void TUpdates::Clear() {
    FUpdateDictionary.clear();
    FModulDictionary.clear();
}

const TUpdateNode& TUpdates::Update(const TUpdateIdentifier& key) const {
    auto found = FUpdateDictionary.find(key);
    if (found == FUpdateDictionary.end()) {
        throw ArgumentError("Kein anstehendes Update für Modul " + std::to_string(key.ModulNr) +
                            ", Version " + std::to_string(key.Nebenversion) + "." +
                            std::to_string(key.Unterversion));
    }
    return *found->second;
}

const TModulInformation& TUpdates::Modul(std::int32_t modulNr) const {
    auto found = FModulDictionary.find(modulNr);
    if (found == FModulDictionary.end()) {
        throw ArgumentError("Keine Modulinformation für Modul " + std::to_string(modulNr));
    }
    return found->second;
}

} // namespace quorvel
