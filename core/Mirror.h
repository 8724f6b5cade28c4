// The transfer of two folders the caller has listed already: the launch
// lists them once and mirrors from its own listings.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "CopyRecord.h"
#include "OwnFiles.h"
#include "mains.h"

// TransferReplays of `source` into `target` as `sourceListing` and
// `targetListing` found them. With a `record`, a pair it vouches for is not
// read, and what is copied or compared equal is recorded.
TransferResult MirrorListed(const std::filesystem::path& source, const ReplayListing& sourceListing,
                            const std::filesystem::path& target, const ReplayListing& targetListing,
                            TransferMode mode, const std::set<std::string>& keep,
                            TransferTarget targetHolds, CopyRecord* record);
