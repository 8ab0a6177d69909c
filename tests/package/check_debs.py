#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Debian packages, built as a packager builds them and tried unpacked.

    check_debs.py [--source .] [--jobs N] [--keep DIR]

A copy of the source tree (the files git knows, or every file but the build
trees) is built with dpkg-buildpackage -us -uc, DEB_BUILD_OPTIONS
'nocheck parallel=N' (the suite has run already); lintian --pedantic on the
.changes must report no error and no warning. Then each package's files and
dependencies are checked (qarn and gpssim pull in nothing graphical, however
deep), the packages are unpacked with dpkg -x into one folder and
debian/tests/programs runs the programs there. --keep DIR keeps the built
packages in DIR.
"""

import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What each package holds, besides its /usr/share/doc folder.
CONTENTS = {
    "qarn": {"usr/bin/qarn", "usr/share/man/man1/qarn.1.gz", "lib/udev/rules.d/60-qarn.rules",
             "usr/share/lintian/overrides/qarn",
             "usr/share/metainfo/qarn.metainfo.xml"},
    "veltrano": {"usr/bin/veltrano", "usr/bin/veltrano-dbbuild", "usr/share/man/man1/veltrano.1.gz",
                 "usr/share/man/man1/veltrano-dbbuild.1.gz", "usr/share/applications/veltrano.desktop",
                 "usr/share/icons/hicolor/scalable/apps/veltrano.svg"},
    "veltrano-data": {"usr/share/veltrano/db/" + f for f in (
        "TVFMDATA.DTA", "CALL.IDX", "FREQ.IDX", "STATE.IDX", "GEO.IDX", "FMCMNTS.DAT", "FMFXDA.DAT",
        "TVDADB.DAT", "nad2783.dat")},
    "gpssim": {"usr/bin/gpssim", "usr/share/man/man1/gpssim.1.gz"},
}
# Packages a package must depend on directly.
NEEDED = {
    "veltrano": {"hershey-fonts-data", "proj-data", "libsdl2-2.0-0", "libpng16-16"},
    "qarn": {"libexpat1"},
}
# Packages that are nothing a command-line program should pull in.
GRAPHICAL = re.compile(r"^(libsdl2|libpng|hershey-fonts|fonts-|libx11|libxext|libwayland|libgl1|libglx|libglvnd|libgles|libopengl|libegl|"
                       r"libdrm|libfontconfig|libfreetype|libgbm|libpulse|libasound)")
TEXT_ONLY = ["qarn", "gpssim"]

failures = []


def fail(what):
    failures.append(what)
    print("FAIL " + what, flush=True)


def run(argv, **kw):
    kw.setdefault("capture_output", True)
    return subprocess.run(argv, text=True, **kw)


def copy_source(source, dest):
    r = run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"])
    if r.returncode == 0:
        names = [n for n in r.stdout.split("\0") if n and os.path.lexists(os.path.join(source, n))]
        for n in names:
            os.makedirs(os.path.join(dest, os.path.dirname(n)), exist_ok=True)
            shutil.copy2(os.path.join(source, n), os.path.join(dest, n), follow_symlinks=False)
    else:
        def ignore(folder, entries):
            return [e for e in entries if e == ".git" or
                    os.path.exists(os.path.join(folder, e, "CMakeCache.txt"))]
        shutil.copytree(source, dest, symlinks=True, ignore=ignore, dirs_exist_ok=True)


def closure(packages):
    """Every package that installing these pulls in (Depends and Pre-Depends, however deep)."""
    r = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
             "--no-breaks", "--no-replaces", "--no-enhances"] + sorted(packages))
    names = set()
    for line in r.stdout.splitlines():
        line = line.strip()
        m = re.match(r"^\|?(?:Pre)?Depends: <?([^>\s]+)>?$", line)
        if m:
            names.add(m.group(1))
        elif line and not line.startswith(("|", "Depends", "PreDepends")) and ":" not in line:
            names.add(line)
    return names


def depends(deb):
    field = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
    return {d.strip().split(" ")[0].split(":")[0] for alt in field.split(",") for d in alt.split("|")
            if d.strip()}


def check_package(name, deb, root):
    files = set()
    for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines():
        path = line.split(" -> ")[0].split()[-1]
        if not path.endswith("/"):
            files.add(path[2:] if path.startswith("./") else path)
    files = {f for f in files if not f.startswith("usr/share/doc/")}
    if files != CONTENTS[name]:
        fail("%s: files not as expected: %s" % (name, sorted(files ^ CONTENTS[name])))
    deps = depends(deb)
    for needed in NEEDED.get(name, ()):
        if needed not in deps:
            fail("%s does not depend on %s: %s" % (name, needed, sorted(deps)))
    if name in TEXT_ONLY:
        pulled = closure(deps)
        graphical = sorted(p for p in pulled | deps if GRAPHICAL.match(p))
        if graphical or not pulled:
            fail("%s pulls in %s (of %d packages)" % (name, graphical or "nothing", len(pulled)))
        else:
            print("%s: Depends %s; %d packages in all, none graphical" % (name, ", ".join(sorted(deps)),
                                                                          len(pulled)))
    r = run(["dpkg", "-x", deb, root])
    if r.returncode != 0:
        fail("dpkg -x %s: %s" % (deb, r.stderr))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--keep")
    args = ap.parse_args()
    for tool in ("dpkg-buildpackage", "dpkg-deb", "lintian", "apt-cache"):
        if not shutil.which(tool):
            print("%s is not installed" % tool)
            return 1

    with open(os.path.join(args.source, "debian/changelog")) as fh:
        version = re.match(r"veltrano-qarn \(([^)]+)\)", fh.readline()).group(1)
    scratch = tempfile.mkdtemp(prefix="veltrano-debs-")
    try:
        os.chmod(scratch, 0o755)   # the programs run as nobody when we are root
        tree = os.path.join(scratch, "veltrano-qarn-" + version)
        copy_source(args.source, tree)
        env = dict(os.environ, DEB_BUILD_OPTIONS="nocheck parallel=%d" % args.jobs)
        r = run(["dpkg-buildpackage", "-us", "-uc"], cwd=tree, env=env,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, capture_output=False)
        if r.returncode != 0:
            fail("dpkg-buildpackage (exit %d):\n%s" % (r.returncode, r.stdout[-5000:]))
            return 1
        changes = glob.glob(os.path.join(scratch, "*.changes"))
        r = run(["lintian", "--pedantic", "--fail-on", "error,warning", "--display-info"] + changes)
        print("lintian --pedantic: %s" % (r.stdout.strip() or "nothing to report"))
        if r.returncode != 0 or re.search(r"^[EW]: ", r.stdout, re.M):
            fail("lintian (exit %d): %s %s" % (r.returncode, r.stdout, r.stderr))

        root = os.path.join(scratch, "root")
        os.mkdir(root)
        os.chmod(root, 0o755)
        for name in CONTENTS:
            debs = glob.glob(os.path.join(scratch, "%s_%s_*.deb" % (name, version)))
            if len(debs) != 1:
                fail("no package %s: %s" % (name, os.listdir(scratch)))
                continue
            check_package(name, debs[0], root)

        for page in glob.glob(os.path.join(root, "usr/share/man/man1/*.1.gz")):
            r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=gzip.open(page).read(),
                               capture_output=True)
            if r.returncode != 0 or r.stderr:
                fail("%s: %s" % (os.path.basename(page), r.stderr.decode(errors="replace")))
        entry = os.path.join(root, "usr/share/applications/veltrano.desktop")
        keys = dict(re.findall(r"^([A-Za-z]+)=(.*)$", open(entry).read(), re.M)) if os.path.exists(entry) else {}
        if (keys.get("Exec"), keys.get("Path"), keys.get("Icon")) != ("veltrano", "/usr/share/veltrano/db",
                                                                      "veltrano"):
            fail("desktop entry: %r" % keys)
        if shutil.which("desktop-file-validate"):
            r = run(["desktop-file-validate", entry])
            if r.returncode != 0 or r.stdout or r.stderr:
                fail("desktop-file-validate: %s%s" % (r.stdout, r.stderr))

        env = dict(os.environ, PATH=os.path.join(root, "usr/bin") + ":" + os.environ.get("PATH", ""),
                   VELTRANO_DB=os.path.join(root, "usr/share/veltrano/db"), TMPDIR=scratch)
        r = run([os.path.join(tree, "debian/tests/programs")], cwd=tree, env=env, timeout=600)
        print(r.stdout.strip())
        if r.returncode != 0:
            fail("debian/tests/programs (exit %d): %s" % (r.returncode, r.stderr[-2000:]))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for f in glob.glob(os.path.join(scratch, "*_%s*" % version)):
                if os.path.isfile(f):
                    shutil.copy2(f, args.keep)
    finally:
        for folder, dirs, _ in os.walk(scratch):
            for d in dirs:
                if not os.path.islink(os.path.join(folder, d)):
                    os.chmod(os.path.join(folder, d), 0o755)
        shutil.rmtree(scratch)
    print("packages: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
