#pragma once
// The update checker: for one module at a time it tests the check interval, fetches the module's
// update description file from the update source (the local folder "LocalSource" when set, else
// the server at "UpdateURL") into the temporary folder, and hands every version it lists to the
// pending-update collection. Which versions are newer than the installed one the collection
// decides afterwards.
//
// All operations run on the user-interface thread. A download keeps the windows alive while it
// runs (the call itself blocks until it is done); the hourglass shows meanwhile.

#include <cstdint>
#include <string>

#include "frontend/discovery/Klasse_Updates.h"
#include "platform/XmlDocument.h"

namespace quorvel {

class TUpdateCheck {
public:
    // Create: bound to the collection it fills (not owned; it must outlive the checker).
    explicit TUpdateCheck(TUpdates& Updates);
    TUpdateCheck(const TUpdateCheck&) = delete;
    TUpdateCheck& operator=(const TUpdateCheck&) = delete;

    // Fetches and reads the module's description file into the collection. False when the
    // check interval has not passed (unless ignored), the file could not be fetched or loaded,
    // or a version element could not be read (versions read before stay in the collection).
    // Throws only what the temporary folder throws when it cannot be made.
    bool ReadVersionTree(const std::string& ModulBez, std::int32_t ModulID, std::int32_t ModulHauptversion,
                         bool IgnoreCheckInterval);

    // True when "IntervalInHours" hours have passed since "LastCheckDateTime". A stored time
    // that cannot be read (neither in the user's locale format nor in the German form of the
    // default) counts as long ago, so that it cannot stop every automatic search for good.
    bool CheckInterval();

    // Fetches "update_<module>_<major>.xml" into the temporary folder and loads it. False when
    // the copy or download fails, the copy holds the unavailability marker or is not
    // well-formed XML. Shows nothing.
    bool DownloadUpdateXML(std::int32_t ModulID, std::int32_t ModulHauptversion);

    // Hands every version of the loaded file to the collection. False, with a log line and a
    // warning box naming the file, when the target folder cannot be resolved or a version
    // element cannot be read; the versions read before stay in the collection. A version whose
    // "filename" is not a plain file name is left out with a log line; the others go on.
    bool GetVersionInfos(const std::string& ModulBez, std::int32_t ModulNr, std::int32_t Hauptversion);

    // Stores the current time, in the user's locale format, as "LastCheckDateTime". Throws
    // RegistryError when the store cannot be written.
    void WriteCheckDateTime();

    // The temporary copy of the description file fetched last.
    const std::string& xmlVersionenFilename() const { return FxmlVersionenFilename; }
    const XmlDocument& xmlVersionen() const { return FxmlVersionen; }

    // The news check (news file, reminders, news window) joins this class with the news window.

private:
    XmlDocument FxmlVersionen;
    XmlDocument FxmlNews;
    std::string FxmlVersionenFilename;
    TUpdates& FUpdates;
};

} // namespace quorvel
