// Small .zip archives made in the tests, entries deflated by zlib or stored,
// with the lies and damage a downloaded archive may carry: a declared size
// or CRC that is not the data's, flags, another method, a zip64 mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ZipItem {
    std::string path;  // as the archive names it; "a/" is a folder entry
    std::string bytes;
    bool deflate = true;
    bool utf8 = true;  // the flag that says the name is UTF-8
    // In both headers instead of the true value.
    std::optional<std::uint32_t> declaredSize;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint16_t> method;
    std::uint16_t moreFlags = 0;  // e.g. 1: encrypted
    // As a streaming packer writes it: the local header without the CRC and
    // sizes, which follow the data in a descriptor.
    bool dataDescriptor = false;
};

struct ZipShape {
    std::uint16_t disk = 0;  // the end record's disk numbers (not 0: a split archive)
    bool zip64Locator = false;
    std::string comment;
};

// The archive of `items`, in order, local headers then the central directory.
std::string MakeZip(const std::vector<ZipItem>& items, const ZipShape& shape = {});

// `bytes` as zlib's raw deflate packs them.
std::string RawDeflate(const std::string& bytes);

}  // namespace testsupport
