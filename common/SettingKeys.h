/*
 * Names the settings keys, value names and defaults that the programs share, as compile-time
 * constants grouped by key. Key paths carry no root: the comment above each group says which
 * RegRoot a caller must pass with them. Value names are only meaningful together with their
 * group's key, and integer defaults are std::int32_t, the type the integer settings readers take
 * and return.
 */
#pragma once
// Every settings key and value name the system reads or writes, with its default.
// Roots: per user (RegRoot::CurrentUser) or machine-wide (RegRoot::LocalMachine).

#include <cstdint>
#include <string_view>

namespace quorvel::keys {

// --- Software\Tarnwick\OnlineUpdate (per user) ---
inline constexpr std::string_view OnlineUpdate = "Software\\Tarnwick\\OnlineUpdate";
// Value names inside the OnlineUpdate key; a read gets the matching Default constant below as its
// fallback only when the caller passes it.
inline constexpr std::string_view UpdateURL = "UpdateURL";
inline constexpr std::string_view LocalSource = "LocalSource";
inline constexpr std::string_view LastLocalSource = "LastLocalSource";
inline constexpr std::string_view LastCheckDateTime = "LastCheckDateTime";
inline constexpr std::string_view IntervalInHours = "IntervalInHours";
inline constexpr std::string_view Disable = "Disable";
inline constexpr std::string_view NewsAktiv = "NewsAktiv";
inline constexpr std::string_view LastNewsID = "LastNewsID";
inline constexpr std::string_view UpdateStartDelay = "UpdateStartDelay";
inline constexpr std::string_view DeleteDelay = "DeleteDelay";

inline constexpr std::string_view DefaultUpdateHost = "https://updates.tarnwick.de";
inline constexpr std::string_view DefaultUpdateURL = "https://updates.tarnwick.de/Desktop-Software/OnlineUpdates/Updates/";
inline constexpr std::string_view DefaultNewsURL = "https://updates.tarnwick.de/Desktop-Software/OnlineUpdates/News/";
inline constexpr std::string_view DefaultLastCheckDateTime = "01.01.2012 00:00:00";
// Integer defaults are std::int32_t so they can be passed straight as ReadInteger's default
// without conversion.
inline constexpr std::int32_t DefaultIntervalInHours = 48;
inline constexpr std::int32_t DefaultLastNewsID = -1;
inline constexpr std::int32_t DefaultUpdateStartDelay = 1000;
inline constexpr std::int32_t DefaultDeleteDelay = 1500;

// --- Software\Tarnwick\Standardeinstellungen\Log (per user) ---
inline constexpr std::string_view Log = "Software\\Tarnwick\\Standardeinstellungen\\Log";
// Same value name as ProxyAktiv; the two settings differ only by the key they are read under.
inline constexpr std::string_view LogAktiv = "Aktiv";

// --- Software\Tarnwick\Standardeinstellungen\Proxy (per user) ---
inline constexpr std::string_view Proxy = "Software\\Tarnwick\\Standardeinstellungen\\Proxy";
// Value names inside the Proxy key; UserAgent is read there as well.
inline constexpr std::string_view ProxyAktiv = "Aktiv";
inline constexpr std::string_view ProxyServer = "Server";
inline constexpr std::string_view ProxyPort = "Port";
inline constexpr std::string_view ProxyUsername = "Username";
inline constexpr std::string_view ProxyPassword = "Password";
inline constexpr std::string_view UserAgent = "UserAgent";
inline constexpr std::string_view DefaultProxyServer = "localhost";
inline constexpr std::int32_t DefaultProxyPort = 80;
inline constexpr std::string_view DefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// The fixed key with which the proxy password is scrambled in the store (0..31).
inline constexpr int ProxyPasswordScrambleKey = 23;

// --- Software\Tarnwick\Standardeinstellungen (per user, usage tracking) ---
inline constexpr std::string_view Standardeinstellungen = "Software\\Tarnwick\\Standardeinstellungen";
// Value names inside the Standardeinstellungen key itself, not in its Log or Proxy subkeys.
inline constexpr std::string_view TrackingHost = "TrackingHost";
inline constexpr std::string_view TrackingOk = "TrackingOk";
inline constexpr std::string_view TrackingLastQuery = "TrackingLastQuery";
inline constexpr std::string_view DefaultTrackingHost = "tracking.tarnwick.de";
inline constexpr std::string_view DefaultTrackingLastQuery = "01.01.1980";

// --- Software\Tarnwick\Module\STD_EINSTELLUNGEN (machine-wide) ---
inline constexpr std::string_view ModuleRoot = "Software\\Tarnwick\\Module\\";
// StdEinstellungen spells out ModuleRoot followed by this name, so a change to one of the three
// needs the other two changed alike.
inline constexpr std::string_view StdEinstellungenName = "STD_EINSTELLUNGEN";
inline constexpr std::string_view StdEinstellungen = "Software\\Tarnwick\\Module\\STD_EINSTELLUNGEN";
inline constexpr std::string_view Pfad = "Pfad";

// --- Software\Tarnwick\Module\OnlineUpdateModule\<module> (machine-wide) ---
inline constexpr std::string_view OnlineUpdateModule = "Software\\Tarnwick\\Module\\OnlineUpdateModule";
// Value names inside each module's subkey below OnlineUpdateModule, not in that key itself.
inline constexpr std::string_view Disabled = "Disabled";
inline constexpr std::string_view UpdateHauptversion = "Update_Hauptversion";
inline constexpr std::string_view UpdateID = "Update_ID";
inline constexpr std::string_view UpdateModulbezeichnung = "Update_Modulbezeichnung";
inline constexpr std::string_view DefaultModulbezeichnung = "unbekannt";

// --- Start-up keys ---
inline constexpr std::string_view Run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";       // per user
// RunValue and RunOnceValue are value names, not keys; each belongs to the key on the line before
// it.
inline constexpr std::string_view RunValue = "QuorvelUpdate";
inline constexpr std::string_view RunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"; // machine-wide
inline constexpr std::string_view RunOnceValue = "QK_OnlineUpdate";

} // namespace quorvel::keys
