#pragma once
// The installed-updates log "QK_Userlog.txt" in the working folder (newest entry first) and
// the update text files "QK_UpdateTXT_<module>_<major>_<minor>_<patch>.tmp" in the temporary
// folder, through which the frontend hands each update's plain description to the executor.
// Single-threaded use; files are replaced whole, never left half-written.

#include <string>

namespace quorvel {

class TUserLog {
public:
    // Reads the installed-updates log; Content() is empty when there is none.
    // Throws FileIoError when the log exists but cannot be read.
    TUserLog();

    // The whole log as it was when this object was created: its lines, each ended by CR LF.
    const std::string& Content() const { return FContent; }

    // Writes one update text file, replacing an older one. Throws QuorvelError
    // "<path> konnte nicht gelöscht werden." when the older one cannot be removed, and
    // FileIoError when the new one cannot be written.
    void SaveTempEntry(int ModulNr, int Hauptversion, int Nebenversion, int Unterversion,
                       const std::string& LogText) const;

    // Puts a new entry at the top of the log, with today's date and the text of the update's
    // text file (empty when there is none). Throws FileIoError when the log cannot be read or
    // written; the log then stays as it was.
    static void AddLastTempEntry(const std::string& ModulBez, int ModulNr, int Hauptversion, int Nebenversion,
                                 int Unterversion);

    // The full path of an update's text file in the temporary folder.
    static std::string UpdateTextFile(int ModulNr, int Hauptversion, int Nebenversion, int Unterversion);
    // The full path of the installed-updates log.
    static std::string LogFile();

private:
    std::string FContent;
};

} // namespace quorvel
