#pragma once
// The pending-update collection: for the length of one search run it holds every version that
// the modules' update description files offer, drops what is not newer than the installed
// version, prepares each remaining entry's job line and its plain-text description for the
// installed-updates log, and hands out the pending updates in one fixed order.
//
// All operations run on the frontend's main thread; the collection has no locks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

enum class TUpdateTyp { utNone, utExecute, utExec_on_restart };

// The key of a pending update. Ordered by module number, then minor, then patch version.
struct TUpdateIdentifier {
    std::int32_t ModulNr = 0;
    std::int32_t Nebenversion = 0;
    std::int32_t Unterversion = 0;

    bool operator==(const TUpdateIdentifier&) const = default;
    auto operator<=>(const TUpdateIdentifier&) const = default;
};

struct TUpdateIdentifierHash {
    std::size_t operator()(const TUpdateIdentifier& key) const noexcept;
};

// What the collection knows about one module during a run.
struct TModulInformation {
    std::string Modulbezeichnung; // display name, after the "ZORT" replacement
    std::string XMLFilename;      // "update_<module>_<major>.xml"
    std::int32_t Hauptversion = 0;
    std::int32_t LocalHauptversion = 0; // installed version from the site information file,
    std::int32_t LocalNebenversion = 0; // 0 where missing
    std::int32_t LocalUnterversion = 0;
    std::string Zielverzeichnis; // the module's target folder, ending in '/'
};

// One pending update.
class TUpdateNode {
public:
    const std::string& Dateiname() const { return FDateiname; }
    void SetDateiname(std::string value) { FDateiname = std::move(value); }
    bool StillesUpdate() const { return FStillesUpdate; }
    void SetStillesUpdate(bool value) { FStillesUpdate = value; }
    TUpdateTyp Typ() const { return FTyp; }
    void SetTyp(TUpdateTyp value) { FTyp = value; }
    const std::string& LizenzURL() const { return FLizenzURL; }
    void SetLizenzURL(std::string value) { FLizenzURL = std::move(value); }
    std::int32_t UpdaterVersion() const { return FUpdaterVersion; }
    void SetUpdaterVersion(std::int32_t value) { FUpdaterVersion = value; }
    const std::string& BeschreibungRTF() const { return FBeschreibungRTF; }
    void SetBeschreibungRTF(std::string value) { FBeschreibungRTF = std::move(value); }
    // The entry's job line; empty until CreateCommandLineParameters has run.
    const std::string& CommandLineParam() const { return FCommandLineParam; }
    void SetCommandLineParam(std::string value) { FCommandLineParam = std::move(value); }

private:
    std::string FDateiname;
    bool FStillesUpdate = false;
    TUpdateTyp FTyp = TUpdateTyp::utNone;
    std::string FLizenzURL;
    std::int32_t FUpdaterVersion = -1;
    std::string FBeschreibungRTF;
    std::string FCommandLineParam;
};

// "execute" / "exec_on_restart" (exactly so) or utNone for any other text.
TUpdateTyp UpdateTypFromText(const std::string& text);

class TUpdates {
public:
    using UpdateMap =
        std::unordered_map<TUpdateIdentifier, std::unique_ptr<TUpdateNode>, TUpdateIdentifierHash>;
    using ModulMap = std::unordered_map<std::int32_t, TModulInformation>;

    TUpdates() = default;
    TUpdates(const TUpdates&) = delete;
    TUpdates& operator=(const TUpdates&) = delete;

    // Adds or replaces one offered version (the later of two equal versions wins). Replaces
    // every "ZORT" in the name by "Klevantor", and reads the module's installed version from
    // its site information file in `Zielverzeichnis` anew at every call. Throws FileIoError when
    // a site information file exists but cannot be read.
    void AddUpdate(const std::string& ModulName, std::int32_t ModulNr, std::int32_t Hauptversion,
                   std::int32_t Nebenversion, std::int32_t Unterversion, const std::string& Dateiname,
                   const std::string& StillesUpdate, const std::string& Typ, const std::string& LizenzURL,
                   const std::string& UpdaterVersion, const std::string& BeschreibungRTF,
                   const std::string& Zielverzeichnis);

    // Drops every entry whose (minor, patch) is not greater than the installed (minor, patch).
    void RemoveOutdatedUpdates();

    // All keys, ascending by module number, minor and patch version.
    std::vector<TUpdateIdentifier> SortedUpdateKeys() const;

    // Sets every entry's job line. Throws what GetTempDir or the job line throw.
    void CreateCommandLineParameters();

    // Writes the plain text of every entry's description as its update text file, in the order
    // of SortedUpdateKeys. Stops at the first error (files already written stay) and passes it on.
    void WriteRTFFiles();

    // The job lines of all entries in the order of SortedUpdateKeys: the lines of the job file.
    std::vector<std::string> JobLines() const;

    void Clear();

    std::size_t Count() const { return FUpdateDictionary.size(); }
    // The entry / module information; throws ArgumentError when it is not present.
    const TUpdateNode& Update(const TUpdateIdentifier& key) const;
    const TModulInformation& Modul(std::int32_t modulNr) const;

    const UpdateMap& UpdateDictionary() const { return FUpdateDictionary; }
    const ModulMap& ModulDictionary() const { return FModulDictionary; }

private:
    void ReadLocalVersion(std::int32_t ModulNr, TModulInformation& info) const;

    UpdateMap FUpdateDictionary;
    ModulMap FModulDictionary;
};

} // namespace quorvel
