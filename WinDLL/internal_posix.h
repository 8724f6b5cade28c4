// What several parts of the POSIX implementation of this layer share; for
// those files only.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WinDLL {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct Dir {
    DIR* dir;
    explicit Dir(DIR* d) : dir(d) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (dir) ::closedir(dir);
    }
};

inline bool ModeIsReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

}  // namespace WinDLL
