// The replays of a .zip pack, as replay sites hand them out: the central
// directory and the local headers are read here, each entry's data is
// inflated by zlib and checked against its CRC-32. An entry that is not a
// replay, or is not safe to unpack, is left out with its cause.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "WinDLL.h"

// Why an archive or one of its entries was left out.
enum class ZipProblem {
    None,
    NotAZip,        // no end of a central directory: not a zip, or cut short
    Damaged,        // a header or the data is cut short or does not agree with itself
    Zip64,          // the zip64 form (past 4 GiB or 65,535 entries), which is not read
    Split,          // one part of an archive spread over several files
    TooLarge,       // the archive file, or an entry unpacked, past the limits
    Unreadable,     // the archive file could not be read (`cause` says why)
    Empty,          // an archive with no file in it
    NotAReplay,     // the entry's name does not end in ".rpy"
    ClimbsOut,      // the entry's path leads out of its folder (.., /, a drive)
    Encrypted,      // needs a password
    UnknownMethod,  // compressed other than stored or deflated
    BadCrc,         // unpacked, but not the bytes that were packed
};

// A replay is far below 1 MiB; these leave room and still stop a zip bomb.
struct ZipLimits {
    std::uint64_t entry = 16u << 20;    // one entry unpacked
    std::uint64_t entries = 64u << 20;  // all the entries taken, unpacked
    std::uint64_t file = 128u << 20;    // the archive file itself
};

struct ZipEntry {
    std::string path;   // as the archive names it, in UTF-8
    std::string name;   // its last part: the replay's file name
    std::string bytes;  // the unpacked data, when `problem` is None
    ZipProblem problem = ZipProblem::None;
};

struct ZipReplays {
    // Of the archive as a whole; then there are no entries.
    ZipProblem problem = ZipProblem::None;
    WinDLL::FileFailure cause = WinDLL::FileFailure::None;  // for Unreadable
    // Every file entry in the order of the central directory (folders are
    // no entries of their own).
    std::vector<ZipEntry> entries;
};

// The replays of the archive `bytes`.
ZipReplays ReadZipReplays(std::string_view bytes, const ZipLimits& limits = {});

// The same for the archive file `file`.
ZipReplays ReadZipFile(const std::filesystem::path& file, const ZipLimits& limits = {});
