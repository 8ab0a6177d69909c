// SPDX-License-Identifier: MIT
// The reader of the TV post-auction technical parameters CSV: the input is the file.
#include "fuzz/dbbuild/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dbfuzz::readStations(dbbuild::InputForm::TvCsv, data, size);
    return 0;
}
