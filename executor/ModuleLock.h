#pragma once
// Who holds the lock of a module. The lock itself is the value "gesperrt" of the module's site
// information file ("1" locked, "0" free), which the frontend and older files know. Beside it the
// executor records its holder under "gesperrt_von": process id, the process's start time and the
// machine's boot id. A lock whose holder no longer runs (killed, crashed, or the machine was
// restarted) is free again, so a module is never locked for good.
//
// Safe from any thread; reads /proc.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The name beside "gesperrt" that records the holder.
inline constexpr std::string_view LockHolderName = "gesperrt_von";

// "<pid>;<start time in clock ticks since boot>;<boot id>" of this process.
std::string CurrentLockHolder();

enum class LockHolderState {
    Unknown, // no holder recorded, or a record that cannot be read
    Running, // the recorded process runs (this process included)
    Gone,    // the recorded process has ended, or the machine was restarted since
};

LockHolderState GetLockHolderState(std::string_view holder);

// The process id of a holder record; nullopt when the record cannot be read.
std::optional<long> LockHolderPid(std::string_view holder);

// An exclusive advisory lock (flock) on a folder, held while the object lives, so that two
// executors check and set a module's lock one after the other. Released by the kernel when the
// process ends, however it ends. A folder that cannot be opened gives no lock (Held() false):
// the writes to it will fail on their own.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace quorvel
