/*
 * Passes the message box on to the installed user interface and returns its answer unchanged.
 */
#include "common/MessageBox.h"

namespace quorvel {

ModalResult ShowMsgDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext) {
    return CurrentUserInterface().MessageBox(text, type, buttons, helpContext);
}

} // namespace quorvel
