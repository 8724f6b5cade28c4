// POSIX: the launch lock, a lock on the bytes of the lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "WinDLL.h"

namespace WinDLL {
namespace {

// The lock is a write lock on the first two bytes of the lock file: kel.exe
// locks the first with LockFileEx and the keeper of its game the second,
// which Wine turns into record locks of the host, so that the two builds,
// and kel.exe from any Wine prefix, see one another's lock, and a game
// whose kel.exe was killed still holds it. An open-file-description lock
// belongs to the descriptor, not to the process, so that kel and the keeper
// of its game (see StartAndWait) hold it together.
bool LockFirstByte(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 2;
    for (;;) {
#ifdef F_OFD_SETLK
        int r = ::fcntl(fd, F_OFD_SETLK, &range);
#else
        int r = ::fcntl(fd, F_SETLK, &range);
        // A record lock belongs to the process; flock() also stops a second
        // launch from this process and passes on to a fork.
        if (r == 0 && type == F_WRLCK && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            range.l_type = F_UNLCK;
            ::fcntl(fd, F_SETLK, &range);
            errno = error;
            r = -1;
        }
#endif
        if (r == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool IsBusy(int error) { return error == EAGAIN || error == EACCES || error == EWOULDBLOCK; }

}  // namespace

LaunchLock LockLaunch(const std::filesystem::path& programFolder) {
    LaunchLock lock;
    const std::filesystem::path file = programFolder / kLaunchLockFileName;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Close-on-exec: the lock passes to no program kel starts (Wine's
        // server and services would keep it for good); the game's keeper, a
        // fork, holds it instead.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return lock;
        // The keeper of a game that has just ended takes a moment to see it
        // and let go.
        bool locked = LockFirstByte(fd, F_WRLCK);
        int error = errno;
        for (int wait = 0; !locked && IsBusy(error) && wait < 15; ++wait) {
            struct timespec pause {
                0, 20 * 1000 * 1000
            };
            ::nanosleep(&pause, nullptr);
            locked = LockFirstByte(fd, F_WRLCK);
            error = errno;
        }
        if (!locked) {
            ::close(fd);
            if (IsBusy(error)) lock.state = LockState::Busy;
            return lock;
        }
        // A launch that was releasing may have removed the file between our
        // open() and the lock; a lock on a removed file guards nothing.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock.state = LockState::Held;
            lock.handle = fd;
            lock.file = file;
            return lock;
        }
        ::close(fd);
    }
    return lock;
}

void ReleaseLaunchLock(LaunchLock& lock) {
    if (lock.handle >= 0) {
        // Removed while still locked, so that whoever opened it meanwhile sees
        // it gone once locked and starts over with a fresh file.
        if (lock.state == LockState::Held && !lock.file.empty()) ::unlink(lock.file.c_str());
        ::close(static_cast<int>(lock.handle));
    }
    lock.handle = -1;
    lock.state = LockState::Failed;
    lock.file.clear();
}

}  // namespace WinDLL
