// POSIX: reading, copying, renaming, writing and removing files, and why
// such a call failed.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "WinDLL.h"
#include "internal_posix.h"

namespace WinDLL {
namespace {

// A regular file opened for reading, -1 (errno set) for anything else: a FIFO
// would block the open itself, so it is opened without waiting and looked
// at before any read; ENODEV stands for "not a file".
int OpenRegular(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// rename() and unlink() ask only for a writable folder, and root passes even
// that; Windows refuses a read-only file, so both look at the file itself.
bool IsReadOnlyEntry(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && ModeIsReadOnly(st.st_mode);
}

// The kernel copies the bytes itself where it can, as cp does, instead of
// passing them through this process; where it cannot, a buffer does.
bool CopyBytes(int in, int out) {
    bool inKernel = true;
    static thread_local std::vector<char> buffer(1 << 17);
    for (;;) {
        if (inKernel) {
            ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
            if (n > 0) continue;
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            inKernel = false;  // the offsets stay where the kernel left them
        }
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// fsync() and close(), both of which must succeed for the data to count as
// written.
bool SyncAndClose(Fd& file, bool sync) {
    bool synced = !sync || ::fsync(file.fd) == 0;
    int fd = std::exchange(file.fd, -1);
    return ::close(fd) == 0 && synced;
}

std::filesystem::path ParentOf(const std::filesystem::path& path) {
    auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

FileFailure FailureOfErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileFailure::DiskFull;
        case ENAMETOOLONG:
            return FileFailure::NameTooLong;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileFailure::NoPermission;
        case EBUSY:
        case ETXTBSY:
            return FileFailure::InUse;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return FileFailure::NotFound;
        case EISDIR:
            return FileFailure::FolderInTheWay;
        case ENODEV:
        case ENXIO:
            return FileFailure::NotAFile;
        default:
            return FileFailure::Other;
    }
}

thread_local FileFailure lastFailure = FileFailure::None;

// Passes a call's result on; a failure is recorded with errno's reason.
bool Track(bool succeeded) {
    if (!succeeded) lastFailure = FailureOfErrno(errno);
    return succeeded;
}

}  // namespace

FileFailure LastFailure() { return lastFailure; }

FileFailure FailureOf(const std::error_code& error) {
    return error ? FailureOfErrno(error.value()) : FileFailure::None;
}

bool FolderRefusesWrites(const std::filesystem::path& folder) {
    auto refused = [] { return errno == EACCES || errno == EPERM || errno == EROFS; };
    int fd = -1;
#ifdef O_TMPFILE
    // A file without a name: a kel killed meanwhile leaves nothing behind.
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return refused();
#endif
    // A name the next launch clears away as a cut-off copy.
    const std::filesystem::path probe = folder / (".kel-part-probe-" + RandomToken());
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }
    return refused();
}

FileReader::FileReader(const std::filesystem::path& file) {
    const int fd = OpenRegular(file);
    if (fd < 0) lastFailure = FailureOfErrno(errno);
    handle_ = fd;
}

FileReader::~FileReader() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::int64_t FileReader::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::int64_t FileReader::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(static_cast<int>(handle_), buffer + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

namespace {

bool CopyFileKeepTimeOnce(const std::filesystem::path& from, const std::filesystem::path& to,
                          WriteFlags flags) {
    Fd in(OpenRegular(from));
    if (in.fd < 0) return false;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return false;
    // A new file (the usual case: a temporary name) is made in one call; an
    // existing one is replaced only when it is writable.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.fd < 0 && errno == EEXIST) {
        if (IsReadOnly(to)) {
            errno = EACCES;
            return false;
        }
        // Never through a link into another folder.
        out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    }
    if (out.fd < 0) return false;
    if (!CopyBytes(in.fd, out.fd)) return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0) return false;
    ::fchmod(out.fd, (st.st_mode & 07777) | (flags.dropReadOnly ? S_IWUSR : 0));
    return SyncAndClose(out, flags.durable);
}

}  // namespace

bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to,
                      WriteFlags flags) {
    return Track(CopyFileKeepTimeOnce(from, to, flags));
}

bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                           WriteFlags flags) {
    if (!flags.replaceReadOnly && IsReadOnlyEntry(to)) {
        lastFailure = FileFailure::NoPermission;
        return false;
    }
    if (flags.dropReadOnly && IsReadOnlyEntry(from)) {
        struct stat st {};
        if (::stat(from.c_str(), &st) != 0 || ::chmod(from.c_str(), st.st_mode | S_IWUSR) != 0)
            return Track(false);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return Track(false);
    return Track(!flags.durable || FlushFolder(ParentOf(to)));
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return Track(false);
    // A file system without RENAME_NOREPLACE: look first, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) errno = EEXIST;
    if (errno != ENOENT) return Track(false);
    return Track(::rename(from.c_str(), to.c_str()) == 0);
}

bool WriteNewFile(const std::filesystem::path& file, std::string_view bytes, WriteFlags flags) {
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (out.fd < 0) return Track(false);
    if (WriteAll(out.fd, bytes.data(), bytes.size()) && SyncAndClose(out, flags.durable))
        return true;
    Track(false);
    ::unlink(file.c_str());
    return false;
}

bool AppendToFile(const std::filesystem::path& file, std::string_view bytes,
                  std::uintmax_t sizeNow) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the open.
    Fd out(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (out.fd < 0) return Track(false);
    struct stat st {};
    if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) != sizeNow)
        return false;
    return Track(WriteAll(out.fd, bytes.data(), bytes.size()) &&
                 ::close(std::exchange(out.fd, -1)) == 0);
}

bool FlushFolder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.fd >= 0 && ::fsync(dir.fd) == 0;
}

bool RemoveFile(const std::filesystem::path& file) {
    if (IsReadOnlyEntry(file)) {
        lastFailure = FileFailure::NoPermission;
        return false;
    }
    return Track(::unlink(file.c_str()) == 0);
}

bool RemoveFileEvenReadOnly(const std::filesystem::path& file) {
    // unlink() asks only for a writable folder, not a writable file, and
    // takes one name: a link's target and a file's other names stay as they
    // are.
    return Track(::unlink(file.c_str()) == 0);
}

std::string RandomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        Fd urandom(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
        for (got = 0; urandom.fd >= 0 && got < sizeof bytes;) {
            ssize_t n = ::read(urandom.fd, bytes + got, sizeof bytes - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < sizeof bytes) return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

}  // namespace WinDLL
