#pragma once
// A user interface for tests: records every message box and answers it from a script of
// results (the first button's result once the script is used up). Installed while it lives.

#include <deque>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

namespace quorvel::test {

struct RecordedMessage {
    std::string text;
    MsgDlgType type;
    MsgDlgButtons buttons;
    int helpContext;
};

class ScriptedUserInterface : public HeadlessUserInterface {
public:
    ScriptedUserInterface() : previous_(InstallUserInterface(this)) {}
    ~ScriptedUserInterface() override { InstallUserInterface(previous_); }

    void Answer(ModalResult result) { answers_.push_back(result); }
    const std::vector<RecordedMessage>& Messages() const { return messages_; }
    int BusyCursorChanges() const { return busyChanges_; }
    bool Busy() const { return busy_; }
    int ProcessMessagesCalls() const { return processCalls_; }

    ModalResult MessageBox(const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                           int helpContext) override {
        messages_.push_back({text, type, buttons, helpContext});
        if (answers_.empty()) {
            return FirstButtonResult(buttons);
        }
        ModalResult result = answers_.front();
        answers_.pop_front();
        return result;
    }
    void ProcessMessages() override {
        ++processCalls_;
        HeadlessUserInterface::ProcessMessages();
    }
    void SetBusyCursor(bool busy) override {
        busy_ = busy;
        ++busyChanges_;
    }

private:
    UserInterface* previous_;
    std::deque<ModalResult> answers_;
    std::vector<RecordedMessage> messages_;
    int busyChanges_ = 0;
    int processCalls_ = 0;
    bool busy_ = false;
};

} // namespace quorvel::test
