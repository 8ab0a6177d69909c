// veltrano-dbbuild: builds the station viewer's database from the FCC's records.
#include <cstdio>
#include <string>

#include "tools/dbbuild/builder.h"

int main(int argc, char** argv)
{
    dbbuild::Options options;
    std::string out, err;
    int code = dbbuild::parseOptions(argc, argv, options, err);
    if (code != dbbuild::kExitOk) {
        std::fprintf(stderr, "veltrano-dbbuild: %s\n%s", err.c_str(), dbbuild::kUsage);
        return code;
    }
    if (options.help) {
        std::fputs(dbbuild::kUsage, stdout);
        return dbbuild::kExitOk;
    }
    if (options.version) {
        std::printf("veltrano-dbbuild %s\n", PACKAGE_VERSION_TEXT);
        return dbbuild::kExitOk;
    }
    code = dbbuild::runBuild(options, out, err);
    std::fputs(err.c_str(), stderr);
    std::fputs(out.c_str(), stdout);
    return code;
}
