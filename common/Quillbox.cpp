#include "common/Quillbox.h"

#include "common/MessageBox.h"
#include "common/SettingKeys.h"
#include "common/SiteInfo.h"
#include "platform/SharedLibrary.h"

namespace quorvel {

namespace {

// The start function of the feedback tool: the product's name as zero-terminated UTF-16 and
// a second argument that this program always passes as 0. Its result is of no interest.
using InitFeedbackInclProduct = int(const char16_t* product, int reserved);

constexpr char16_t kProductName[] = u"Online-Updater";

} // namespace

std::string QuillboxLibraryPath(const std::string& installFolder) {
    // The file name carries its own separator, so even without an installation folder the
    // result is a path and never a bare name that the loader would look up elsewhere.
    return installFolder + "/Quillbox.so";
}

void StartQuillbox() {
    SharedLibrary library(QuillboxLibraryPath(GetModulPfad(std::string(keys::StdEinstellungenName))));
    if (!library.IsLoaded()) {
        ShowMsgDlg("Quillbox.DLL konnte nicht geladen werden.", MsgDlgType::Error, mbOK, 0);
        return;
    }
    // The tool may keep windows and threads of its own running after its start function
    // returns, so its library is never unloaded; a second start finds it loaded already.
    library.KeepLoaded();
    auto* start = library.Function<InitFeedbackInclProduct>("initFeedbackInclProduct");
    if (start == nullptr) {
        ShowMsgDlg("Startfunktion konnte in DLL nicht gefunden werden.", MsgDlgType::Error, mbOK, 0);
        return;
    }
    start(kProductName, 0);
}

} // namespace quorvel
