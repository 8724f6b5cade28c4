/*
 * Builds a .zip archive in memory as one byte string. MakeZip walks the items once and grows two
 * buffers side by side: the archive itself, with each local header and its data, and the central
 * directory, which is appended after the last item and closed by the end record. RawDeflate packs
 * the data, and Put16 and Put32 write the number fields. Values an item overrides go into the
 * headers unchecked, so an archive can contradict its own data.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace testsupport {

namespace {

// Low byte first, as zip wants it: 0x0314 is written as 14 03. Bits above the sixteenth are
// dropped, so a length of 65536 would be written as 0.
void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

}  // namespace

std::string RawDeflate(const std::string& bytes) {
    z_stream stream{};
    // Negative window bits leave out zlib's own header and checksum, which a zip entry must not
    // have.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound covers the worst case, so a single Z_FINISH call is enough and there is no
    // output loop.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd, so that zlib's state is freed even when this throws.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string MakeZip(const std::vector<ZipItem>& items, const ZipShape& shape) {
    std::string out, central;
    for (const auto& item : items) {
        const std::string packed = item.deflate ? RawDeflate(item.bytes) : item.bytes;
        // An overriding method changes the number in the headers, while `packed` stays as
        // `deflate` made it.
        const std::uint16_t method = item.method.value_or(item.deflate ? 8 : 0);
        const std::uint16_t flags = static_cast<std::uint16_t>(
            (item.utf8 ? 0x0800 : 0) | (item.dataDescriptor ? 0x0008 : 0) | item.moreFlags);
        const auto crc = item.crc.value_or(
            static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(item.bytes.data()),
                                             static_cast<uInt>(item.bytes.size()))));
        const auto size = item.declaredSize.value_or(static_cast<std::uint32_t>(item.bytes.size()));
        // Taken before the local header is appended, because the central record must point at that
        // header's signature.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // The fields both headers share, from the version needed on.
        std::string common;
        Put16(common, 20);
        Put16(common, flags);
        Put16(common, method);
        Put16(common, 0x6000);  // 12:00:00
        Put16(common, 0x5a21);  // 2025-01-01
        Put32(common, crc);
        Put32(common, static_cast<std::uint32_t>(packed.size()));
        Put32(common, size);
        Put16(common, static_cast<std::uint32_t>(item.path.size()));
        Put16(common, 0);  // extra field

        Put32(out, 0x04034b50);
        if (item.dataDescriptor) {
            // CRC and both sizes zero here, given after the data.
            std::string local = common;
            // The CRC starts at byte 10, after five 16-bit fields, and three 32-bit fields make
            // the 12 bytes.
            local.replace(10, 12, std::string(12, '\0'));
            out += local;
        } else {
            out += common;
        }
        out += item.path;
        out += packed;
        if (item.dataDescriptor) {
            Put32(out, 0x08074b50);
            Put32(out, crc);
            Put32(out, static_cast<std::uint32_t>(packed.size()));
            Put32(out, size);
        }

        Put32(central, 0x02014b50);
        Put16(central, 0x0314);  // made on Unix, version 2.0
        central += common;
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        // The upper half is the Unix mode, 040755 for a folder and 0100644 for a file; 0x10 is the
        // DOS folder bit.
        Put32(central, item.path.ends_with('/') ? 0x41ed0010 : 0x81a40000);
        Put32(central, offset);
        central += item.path;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    if (shape.zip64Locator) {
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put32(out, static_cast<std::uint32_t>(out.size()));
        Put32(out, 0);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, shape.disk);
    Put16(out, shape.disk);
    Put16(out, static_cast<std::uint32_t>(items.size()));
    Put16(out, static_cast<std::uint32_t>(items.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, static_cast<std::uint32_t>(shape.comment.size()));
    out += shape.comment;
    return out;
}

}  // namespace testsupport
