#pragma once
// The launcher of the suite's feedback tool, a library of the suite outside this program.

#include <string>

namespace quorvel {

// The library file of the feedback tool for an installation folder: the folder followed by
// "/Quillbox.so", joined as it is (an empty folder gives "/Quillbox.so").
std::string QuillboxLibraryPath(const std::string& installFolder);

// Loads the feedback tool from the suite's installation folder and calls its start function
// "initFeedbackInclProduct" with the product name "Online-Updater" and 0. A library that
// cannot be loaded, or lacks the function, is reported in an error box; nothing is thrown.
// The library stays loaded for the rest of the process. UI thread only; blocks while the
// tool's start function runs.
void StartQuillbox();

} // namespace quorvel
