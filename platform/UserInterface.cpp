/*
 * Sends user-interface calls to the installed UserInterface or, when none is installed, to a
 * headless one that is created on first use. The headless implementation writes message texts to
 * stderr and answers with the first button's result. It keeps posted work in a mutex-guarded queue
 * that ProcessMessages drains.
 */
#include "platform/UserInterface.h"

#include <deque>
#include <iostream>
#include <mutex>

namespace quorvel {

namespace {
HeadlessUserInterface& HeadlessInstance() {
    static HeadlessUserInterface instance;
    return instance;
}
// This is a plain pointer, read and written without a lock, so installation has to happen before
// other threads start.
UserInterface* g_installed = nullptr;
} // namespace

UserInterface& CurrentUserInterface() {
    return g_installed ? *g_installed : HeadlessInstance();
}

UserInterface* InstallUserInterface(UserInterface* ui) {
    UserInterface* previous = g_installed;
    g_installed = ui;
    return previous;
}

// Scans the buttons in layout order, so mbYesNo gives mrYes and mbOKCancel gives mrOk; an empty
// set gives mrNone.
ModalResult FirstButtonResult(MsgDlgButtons buttons) {
    struct Pair {
        MsgDlgBtn button;
        ModalResult result;
    };
    // The order in which a message dialog lays out its buttons.
    static constexpr Pair order[] = {
        {mbYes, ModalResult::mrYes},       {mbNo, ModalResult::mrNo},
        {mbOK, ModalResult::mrOk},         {mbCancel, ModalResult::mrCancel},
        {mbAbort, ModalResult::mrAbort},   {mbRetry, ModalResult::mrRetry},
        {mbIgnore, ModalResult::mrIgnore}, {mbAll, ModalResult::mrAll},
        {mbNoToAll, ModalResult::mrNoToAll}, {mbYesToAll, ModalResult::mrYesToAll},
        {mbHelp, ModalResult::mrHelp},     {mbClose, ModalResult::mrClose},
    };
    for (const auto& p : order) {
        if (buttons & p.button) {
            return p.result;
        }
    }
    return ModalResult::mrNone;
}

struct HeadlessUserInterface::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
};

std::shared_ptr<HeadlessUserInterface::Queue> HeadlessUserInterface::MakeQueue() {
    return std::make_shared<Queue>();
}

ModalResult HeadlessUserInterface::MessageBox(const std::string& text, MsgDlgType, MsgDlgButtons buttons, int) {
    std::cerr << text << '\n';
    return FirstButtonResult(buttons);
}

// The queue is swapped out under the lock and run outside it. Work can therefore post more work
// without blocking on the mutex, and that new work runs on the next call.
void HeadlessUserInterface::ProcessMessages() {
    std::deque<std::function<void()>> pending;
    {
        std::lock_guard lock(queue_->mutex);
        pending.swap(queue_->work);
    }
    for (auto& work : pending) {
        work();
    }
}

void HeadlessUserInterface::PostToUiThread(std::function<void()> work) {
    std::lock_guard lock(queue_->mutex);
    queue_->work.push_back(std::move(work));
}

} // namespace quorvel
