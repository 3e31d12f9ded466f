#pragma once
// The modal message box that most messages of both programs use. It goes through the
// installed user interface, so the logic never touches a window: the programs show a real
// dialog, tests answer from a script.

#include <string>

#include "platform/UserInterface.h"

namespace quorvel {

// Shows `text` with the kind's icon and caption and the given buttons, centred over the main
// window, and returns the result of the button pressed (mrCancel when the box is closed
// otherwise). UI thread only; blocks until the user answers.
ModalResult ShowMsgDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext);

} // namespace quorvel
