// SPDX-License-Identifier: MIT
// The profile VELTRANO.PRF read at start-up, then written back and read
// again.
#include "fuzz/viewer/fuzz_common.h"
#include "viewer/export/profile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::reset();
    std::string name = profileReadName();
    fuzzsupport::writeFile(name.c_str(), std::string(reinterpret_cast<const char*>(data), size));
    loadProfile();
    saveProfile();
    // The saved profile read again (a setting holding a zero byte or a line
    // end does not come back the same, so the two are not compared).
    viewerState = ViewerState{};
    loadProfile();
    profileText();
    std::remove(profileWriteName().c_str());
    std::remove(name.c_str());
    closeAllFiles();
    return 0;
}
