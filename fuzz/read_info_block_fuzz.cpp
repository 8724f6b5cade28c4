// ReadInfoBlock and ReadReplayFields on any file: no crash, no read outside
// the file, a block only for tagged files, whole lines only, and fields that
// hold no line end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReplayFields.h"
#include "ReplayInfoBlock.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = fuzz::ScratchFolder() / "th08_01.rpy";
    fuzz::WriteFile(file, bytes);

    if (const auto block = ReadInfoBlock(file)) {
        fuzz::Require(bytes.starts_with("T8RP"), "a block only for tagged files");
        fuzz::Require(block->empty() || block->ends_with("\r\n"), "whole lines only");
        fuzz::Require(block->find('\0') == block->npos, "no NUL in the block");
        // Each byte decodes to at most three of UTF-8.
        fuzz::Require(block->size() <= 3 * kMaxInfoBlock, "the block bounded");
        fuzz::Require(FieldsOfBlock(*block).text == *block, "the whole block kept");
    }
    for (const std::string& value : ReadReplayFields(file).values)
        fuzz::Require(value.find_first_of("\r\n") == value.npos, "no line end in a field");
    return 0;
}
