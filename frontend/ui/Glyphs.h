#pragma once
// The pictures of the frontend's buttons, window and tray icon, drawn at run time.
// Needs a QGuiApplication; UI thread only.

#include <QIcon>

namespace quorvel::glyphs {

QIcon UpdaterIcon();    // the program: a blue disc with a white circular arrow
QIcon SearchGlyph();    // a magnifying glass
QIcon SettingsGlyph();  // a cog wheel
QIcon InstalledGlyph(); // a sheet with a check mark
QIcon FeedbackGlyph();  // a speech bubble

} // namespace quorvel::glyphs
