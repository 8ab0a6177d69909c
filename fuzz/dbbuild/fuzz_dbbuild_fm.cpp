// SPDX-License-Identifier: MIT
// The FM readers: byte 0 bit 0 picks the pipe-delimited output (set) or the
// query text output (clear: 400-byte records, with or without line ends); the
// rest is the file.
#include "fuzz/dbbuild/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    dbfuzz::readStations((data[0] & 1) ? dbbuild::InputForm::FmPipe : dbbuild::InputForm::FmText,
                         data + 1, size - 1);
    return 0;
}
