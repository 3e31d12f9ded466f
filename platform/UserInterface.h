#pragma once
// The one seam through which the logic reaches the windows: message boxes, keeping windows
// alive while it waits, the hourglass, progress displays, and work handed from a worker
// thread to the user-interface thread. Each program's entry installs its Qt implementation;
// tests install a scripted one. Without an installed implementation a headless one answers
// (message boxes go to stderr and return the first button's result).

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

// The standard dialog buttons, combinable as a set.
enum MsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
using MsgDlgButtons = unsigned;
inline constexpr MsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr MsgDlgButtons mbOKCancel = mbOK | mbCancel;
inline constexpr MsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// The standard modal results, numbered as the platform numbers them.
enum class ModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

// A label and a progress bar that a long operation reports to. Called on the UI thread only.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetMaximum(long long maximum) = 0;
    virtual long long Maximum() const = 0;
    virtual void SetPosition(long long position) = 0; // redrawn at once
};

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Modal message box, centred over the main window. UI thread only; blocks until answered.
    virtual ModalResult MessageBox(const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                                   int helpContext) = 0;
    // Serve the windows once (draw, input, work posted from workers). UI thread only.
    virtual void ProcessMessages() = 0;
    // Show or end the hourglass cursor. UI thread only.
    virtual void SetBusyCursor(bool busy) = 0;
    // Hand work to the UI thread; it runs during the next ProcessMessages. Any thread.
    virtual void PostToUiThread(std::function<void()> work) = 0;
};

// The installed implementation (never null). Install before any other thread starts.
UserInterface& CurrentUserInterface();
// Installs `ui` (not owned; nullptr restores the headless one) and returns the previous one.
UserInterface* InstallUserInterface(UserInterface* ui);

// The headless implementation (also the base of scripted ones in tests).
class HeadlessUserInterface : public UserInterface {
public:
    ModalResult MessageBox(const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                           int helpContext) override;
    void ProcessMessages() override;
    void SetBusyCursor(bool) override {}
    void PostToUiThread(std::function<void()> work) override;

private:
    struct Queue;
    std::shared_ptr<Queue> queue_ = MakeQueue();
    static std::shared_ptr<Queue> MakeQueue();
};

// The result a box with these buttons gives when its first button is pressed.
ModalResult FirstButtonResult(MsgDlgButtons buttons);

} // namespace quorvel
