// SPDX-License-Identifier: MIT
// veltrano-dbbuild: builds the station viewer's database from the FCC's records.
#include <cstdio>
#include <new>
#include <string>

#include "tools/dbbuild/builder.h"

namespace {

// Writes the messages and the report, every write checked: a text that did
// not reach its reader ends the run with exit 1 and a word on the other stream.
int finish(const std::string& out, const std::string& err, int code)
{
    bool errOk = std::fwrite(err.data(), 1, err.size(), stderr) == err.size() &&
                 std::fflush(stderr) == 0 && !std::ferror(stderr);
    bool outOk = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    if (!errOk)
        outOk = std::fputs("veltrano-dbbuild: error: cannot write to standard error\n", stdout) >= 0 &&
                outOk;
    outOk = std::fclose(stdout) == 0 && outOk;
    if (!outOk) {
        std::fputs("veltrano-dbbuild: error: cannot write to standard output\n", stderr);
        return dbbuild::kExitRefused;
    }
    if (!errOk)
        return dbbuild::kExitRefused;
    return code;
}

int run(int argc, char** argv)
{
    dbbuild::Options options;
    std::string out, err;
    int code = dbbuild::parseOptions(argc, argv, options, err);
    if (code != dbbuild::kExitOk)
        return finish("", "veltrano-dbbuild: " + err + "\n" + dbbuild::kUsage, code);
    if (options.help)
        return finish(dbbuild::kUsage, "", dbbuild::kExitOk);
    if (options.version)
        return finish(std::string("veltrano-dbbuild ") + PACKAGE_VERSION_TEXT + "\n", "",
                      dbbuild::kExitOk);
    code = dbbuild::runBuild(options, out, err);
    return finish(out, err, code);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        static const char text[] = "veltrano-dbbuild: error: out of memory\n";
        std::fputs(text, stderr);
        return dbbuild::kExitRefused;
    }
}
