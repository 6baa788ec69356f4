#!/usr/bin/env python3
"""Staging and its commit against what came before it: a fresh installation of this tree against the previous
main (the last commit before installations were staged), an upgrade (every file replaced) against a fresh
installation, and what flushing the stage costs, one flush of the whole volume against a flush of each file.

bench/bench.py calls it: prepare_staging (scratch builds and inputs, cached), measure_staging (the paired rounds,
after the main ones), staging_section (results.md). Its peers, built by it under BUILD_DIR:

  - bench-prev/: the previous main (PREV_COMMIT, from `git archive`), native mkinstaller and the installer image
    with the mingw toolchain of the architecture that runs under wine here, as the Makefile builds them;
  - bench-fileflush/: this tree's sources copied with one line added (FILE_FLUSH_PATCH: os_open_volume_flush
    returns null, as it does where the process may not flush the volume), so that every staged file is flushed on
    its own; native mkinstaller only. Never committed: the copy is patched with sed each time it is refreshed.

The flushes are timed inside the extraction by bench/flush_times.c (LD_PRELOAD), which adds the wall time of every
fsync and syncfs call.
"""
import json
import os
import random
import shutil
import subprocess
import time

from benchlib import Timer, clean, log, med, quick_tree_check, ram_dir, restub, sha256_file, tree_stats
import winlab  # noqa: E402 (benchlib puts scripts/ on the path)
from splits import pack_with

# The last commit whose installations wrote each file beside its name and moved it over the old one (an fsync
# only where a file was replaced), before every installation was staged and committed.
PREV_COMMIT = "6ae57be"
# The one line the per-file scratch build adds, at the top of os_open_volume_flush in folder_posix.cpp.
FILE_FLUSH_FILE = "src/platform/folder_posix.cpp"
FILE_FLUSH_SED = r"/^VolumeFlush\* os_open_volume_flush(const char\* path) {$/a\    return nullptr;  // bench-fileflush"
# Paired rounds of the staging rows; the previous main's upgrade and the per-file build on the 100,000-file tree
# take a minute or more each on a disk, so they run in the first HEAVY_ROUNDS rounds only.
STAGING_ROUNDS = int(os.environ.get("BENCH_STAGING_ROUNDS", "5"))
HEAVY_ROUNDS = int(os.environ.get("BENCH_HEAVY_ROUNDS", "1"))
# The many-small-files tree: SMALL_DIRS folders of SMALL_PER_DIR files of SMALL_MIN..SMALL_MAX bytes of text.
SMALL_DIRS, SMALL_PER_DIR, SMALL_MIN, SMALL_MAX = 100, 1000, 64, 1024
SMALL_SEED = 20261213
# Bars: a fresh installation within 5 % of the previous main's; an upgrade within 1.3 × a fresh installation.
FRESH_BAR, UPGRADE_BAR = 1.05, 1.3


def sh(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def top_dir():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cmake_build(src, out, targets, toolchain=None):
    """Configures (once) and builds targets of src in out, Release, as the Makefile does; quiet."""
    args = ["cmake", "-S", src, "-B", out, "-DCMAKE_BUILD_TYPE=Release"]
    if toolchain:
        args.append("-DCMAKE_TOOLCHAIN_FILE=%s" % os.path.join(src, "cmake", toolchain))
    if not os.path.exists(os.path.join(out, "CMakeCache.txt")):
        sh(args, stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", out, "-j%d" % (os.cpu_count() or 1), "--target"] + targets, stdout=subprocess.DEVNULL)


def prev_build(build_dir):
    """The previous main's native mkinstaller and installer image (for the architecture run under wine)."""
    top = top_dir()
    base = os.path.join(build_dir, "bench-prev")
    src, stamp = os.path.join(base, "src"), os.path.join(base, "src.commit")
    commit = subprocess.run(["git", "-C", top, "rev-parse", PREV_COMMIT], check=True, capture_output=True,
                            text=True).stdout.strip()
    if not (os.path.exists(stamp) and open(stamp).read() == commit):
        log("extracting %s (the previous main) into %s" % (PREV_COMMIT, src))
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(src)
        archive = subprocess.Popen(["git", "-C", top, "archive", "--format=tar", commit], stdout=subprocess.PIPE)
        sh(["tar", "-x", "-C", src], stdin=archive.stdout)
        if archive.wait() != 0:
            raise SystemExit("bench: git archive %s failed" % commit)
        with open(stamp, "w") as f:
            f.write(commit)
    log("building the previous main's mkinstaller and installer image (%s)" % winlab.RUN_TREE)
    cmake_build(src, os.path.join(base, "native"), ["mkinstaller"])
    toolchain = "toolchain-i686-mingw.cmake" if winlab.RUN_ARCH == "i686" else "toolchain-x86_64-mingw.cmake"
    cmake_build(src, os.path.join(base, winlab.RUN_TREE), ["setup-stub"], toolchain)
    return {"commit": commit, "mk": os.path.join(base, "native", "mkinstaller"),
            "stub": os.path.join(base, winlab.RUN_TREE, "setup-stub.exe")}


def fileflush_build(build_dir):
    """This tree's sources (the working tree's tracked files) copied, with FILE_FLUSH_SED applied, built native."""
    top = top_dir()
    base = os.path.join(build_dir, "bench-fileflush")
    src = os.path.join(base, "src")
    names = subprocess.run(["git", "-C", top, "ls-files", "-z"], check=True, capture_output=True).stdout
    for rel in names.decode().split("\0"):
        a, b = os.path.join(top, rel), os.path.join(src, rel)
        if not rel or not os.path.isfile(a) or rel == FILE_FLUSH_FILE:
            continue
        sa = os.stat(a)
        if os.path.exists(b):
            sb = os.stat(b)
            if sb.st_size == sa.st_size and int(sb.st_mtime) == int(sa.st_mtime):
                continue
        os.makedirs(os.path.dirname(b), exist_ok=True)
        shutil.copy2(a, b)
    # The patched file, replaced only when its patched bytes change (so that a warm run compiles nothing).
    patched = os.path.join(src, FILE_FLUSH_FILE)
    tmp = patched + ".new"
    shutil.copyfile(os.path.join(top, FILE_FLUSH_FILE), tmp)
    sh(["sed", "-i", FILE_FLUSH_SED, tmp])
    if "return nullptr;  // bench-fileflush" not in open(tmp).read():
        raise SystemExit("bench: the per-file flush patch no longer applies to %s" % FILE_FLUSH_FILE)
    if os.path.exists(patched) and open(patched, "rb").read() == open(tmp, "rb").read():
        os.remove(tmp)
    else:
        os.replace(tmp, patched)
    log("building this tree's mkinstaller with each staged file flushed on its own (%s)" % base)
    cmake_build(src, os.path.join(base, "native"), ["mkinstaller"])
    return {"mk": os.path.join(base, "native", "mkinstaller")}


def flush_shim(cache_dir):
    """bench/flush_times.c built as a preloadable library in the cache."""
    c = os.path.join(os.path.dirname(os.path.abspath(__file__)), "flush_times.c")
    so = os.path.join(cache_dir, "flush_times.so")
    if not os.path.exists(so) or os.path.getmtime(so) < os.path.getmtime(c):
        sh(["cc", "-O2", "-shared", "-fPIC", "-o", so, c, "-ldl"])
    return so


def small_files_tree(cache, programs):
    """The tree of SMALL_DIRS × SMALL_PER_DIR small text files (same bytes everywhere) with the sample's two
    programs at its top, as pack wants them; with its tree_stats."""
    tree = os.path.join(cache.dir, "small-files")
    key = "small files %d %d %d %d %d %s" % (SMALL_DIRS, SMALL_PER_DIR, SMALL_MIN, SMALL_MAX, SMALL_SEED, " ".join(
        sha256_file(os.path.join(programs, n)) for n in winlab.SAMPLE_PROGRAMS))
    stats_path = os.path.join(cache.dir, "small-files.json")
    if not (cache.fresh("small-files", key) and os.path.exists(stats_path)):
        log("generating %d small files in %s (once)" % (SMALL_DIRS * SMALL_PER_DIR, tree))
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(tree)
        rng = random.Random(SMALL_SEED)
        words = ["order", "table", "cashier", "member", "discount", "printer", "kitchen", "delivery", "settle",
                 "refund", "coupon", "shift", "stock", "supplier", "report", "backup", "waiter", "amount", "status"]
        pool = " ".join(rng.choice(words) + ("\n" if rng.random() < 0.1 else "") for _ in range(400000)).encode()
        for d in range(SMALL_DIRS):
            folder = os.path.join(tree, "data", "d%03d" % d)
            os.makedirs(folder)
            for i in range(SMALL_PER_DIR):
                size = rng.randint(SMALL_MIN, SMALL_MAX)
                at = rng.randrange(len(pool) - size)
                with open(os.path.join(folder, "f%04d.txt" % i), "wb") as f:
                    f.write(pool[at:at + size])
        for n in winlab.SAMPLE_PROGRAMS:
            shutil.copyfile(os.path.join(programs, n), os.path.join(tree, n))
        with open(stats_path, "w") as f:
            json.dump(tree_stats(tree), f)
        cache.done("small-files", key)
    return tree, json.load(open(stats_path))


def checked_installer(packed, stub, mk, out):
    """packed's manifest and blocks behind stub as out, verified by mk (the tool of the same source as stub)."""
    restub(packed, stub, out)
    r = subprocess.run([mk, "verify", out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise SystemExit("bench: %s verify %s failed:\n%s" % (mk, out, r.stdout))
    return out


def prepare_staging(cache, build, split_installer, split_path):
    """The peers' builds and the inputs of the staging rows, cached in the build tree."""
    prev = prev_build(build.dir)
    fileflush = fileflush_build(build.dir)
    small_tree, small_stats = small_files_tree(cache, build.programs)
    small = pack_with(cache, small_tree, small_stats["sha256"], build, "small-files", [], Timer())
    return {
        "prev": prev, "fileflush": fileflush, "shim": flush_shim(cache.dir),
        "installer": split_installer,
        "prev_installer": checked_installer(split_path, prev["stub"], prev["mk"],
                                            os.path.join(cache.dir, "setup-split-default-prev.exe")),
        "small_installer": checked_installer(small["path"], build.stub, build.mkinstaller,
                                             os.path.join(cache.dir, "setup-small-files.exe")),
        "small_stats": small_stats, "small_bytes": small["bytes"], "small_blocks": small["blocks"],
    }


def read_flushes(path):
    """Calls and seconds of fsync (fdatasync counted with it) and syncfs, summed over the lines of flush_times.c."""
    got = {"fsync_calls": 0, "fsync": 0.0, "syncfs_calls": 0, "syncfs": 0.0}
    if os.path.exists(path):
        for line in open(path):
            _, fc, fns, dc, dns, sc, sns = map(int, line.split())
            got["fsync_calls"] += fc + dc
            got["fsync"] += (fns + dns) / 1e9
            got["syncfs_calls"] += sc
            got["syncfs"] += sns / 1e9
    return got


class StagingRuns:
    """The staging rows' runs: native extractions into RAM and into a folder on the build tree's disk (flushes
    timed), and the installer under wine through bench.py's own run (gui_run(installer))."""

    def __init__(self, inp, st, gui_run):
        self.inp, self.st, self.gui_run = inp, st, gui_run
        self.ram = ram_dir()
        self.disk = os.path.join(os.path.dirname(inp["installer"]), "out-staging")
        os.makedirs(self.disk, exist_ok=True)
        self.flush_log = os.path.join(self.disk, "flush-times.txt")
        env = dict(os.environ, LD_PRELOAD=st["shim"], BENCH_FLUSH_TIMES=self.flush_log)
        self.timer = Timer(env)
        self.mk = {"new": inp["mk"], "prev": st["prev"]["mk"], "fileflush": st["fileflush"]["mk"]}

    def extract(self, tool, installer, d, stats):
        """One native extraction by tool into d (as it is: fresh or over a tree), checked, flushes timed."""
        if os.path.exists(self.flush_log):
            os.remove(self.flush_log)
        r = self.timer([self.mk[tool], "extract", installer, d])
        quick_tree_check(d, stats)
        r.update(read_flushes(self.flush_log))
        return r

    def fresh(self, tool, where, installer, stats, name):
        d = os.path.join(where, name)
        clean(d)
        os.makedirs(d)
        return self.extract(tool, installer, d, stats)

    def upgrade(self, tool, where, installer, stats, name):
        """A fresh extraction, everything put on the disk (untimed), then the same payload again over it; then the
        tree removed and the removal put on the disk (`rm -r` and `sync`, timed): what freeing as many files as the
        upgrade replaced costs on this disk, whoever frees them."""
        fresh = self.fresh(tool, where, installer, stats, name)
        os.sync()
        up = self.extract(tool, installer, os.path.join(where, name), stats)
        free = self.timer(["sh", "-c", 'rm -r "$1" && sync', "sh", os.path.join(where, name)])
        return fresh, up, free

    def close(self):
        for d in (self.ram, self.disk):
            if d:
                shutil.rmtree(d, ignore_errors=True)


def measure_staging(inp, gui_run, rounds=STAGING_ROUNDS, heavy_rounds=HEAVY_ROUNDS):
    """The paired rounds: every pair's order swapped from round to round, the groups' order rotated."""
    st = inp["staging"]
    runs = StagingRuns(inp, st, gui_run)
    stats, small = inp["stats"], st["small_stats"]
    bench_inst, prev_inst, small_inst = st["installer"], st["prev_installer"], st["small_installer"]
    res = {}

    def put(key, r):
        res.setdefault(key, []).append(r)

    def pair(rnd, a, b):
        for f in ((a, b) if rnd % 2 == 0 else (b, a)):
            f()

    ram = runs.ram or runs.disk

    def gui():
        pair(rnd, lambda: put("gui_new", gui_run(bench_inst)), lambda: put("gui_prev", gui_run(prev_inst)))

    def native_ram():
        pair(rnd, lambda: put("ram_new", runs.fresh("new", ram, inp["split_installer"], stats, "new")),
             lambda: put("ram_prev", runs.fresh("prev", ram, inp["split_installer"], stats, "prev")))

    def bench_disk():
        # Fresh then upgrade, by this tree, the previous main and the per-file build, on the disk.
        # The per-file build's fresh installation only (its upgrade is this tree's but for the flush).
        order = [("new", "disk"), ("prev", "disk_prev"), ("fileflush", "disk_ff")]
        k = rnd % len(order)
        for tool, key in order[k:] + order[:k]:
            if tool == "fileflush":
                put(key, runs.fresh(tool, runs.disk, inp["split_installer"], stats, tool))
                clean(os.path.join(runs.disk, tool))
                continue
            f, u, r = runs.upgrade(tool, runs.disk, inp["split_installer"], stats, tool)
            put(key, f)
            put(key + "_up", u)
            put(key + "_free", r)

    def small_disk():
        f, u, r = runs.upgrade("new", runs.disk, small_inst, small, "small")
        put("small", f)
        put("small_up", u)
        put("small_free", r)

    def heavy():
        if rnd >= heavy_rounds:
            return
        log("staging: the previous main's upgrade and the per-file flush on %d small files (minutes)"
            % small["files"])
        f, u, _ = runs.upgrade("prev", runs.disk, small_inst, small, "small-prev")
        put("small_prev", f)
        put("small_prev_up", u)
        put("small_ff", runs.fresh("fileflush", runs.disk, small_inst, small, "small-ff"))
        clean(os.path.join(runs.disk, "small-ff"))

    for path in (bench_inst, prev_inst, small_inst, inp["split_installer"]):
        with open(path, "rb") as fh:
            while fh.read(1 << 20):
                pass
    groups = [gui, native_ram, bench_disk, small_disk, heavy]
    try:
        for rnd in range(rounds):
            log("staging: round %d of %d" % (rnd + 1, rounds))
            k = rnd % len(groups)
            for g in groups[k:] + groups[:k]:
                g()
    finally:
        runs.close()
    return {"runs": res, "rounds": rounds, "heavy_rounds": heavy_rounds, "ram": runs.ram is not None,
            "disk_fs": file_system_of(os.path.dirname(inp["installer"]))}


def file_system_of(path):
    """The type of the file system that holds path, from /proc/mounts (the longest mount point that holds it)."""
    best, kind = "", "?"
    real = os.path.realpath(path)
    for line in open("/proc/mounts"):
        parts = line.split()
        mnt = parts[1]
        if (real == mnt or real.startswith(mnt.rstrip("/") + "/")) and len(mnt) >= len(best):
            best, kind = mnt, parts[2]
    return kind


def staging_section(result, inp):
    """The staging rows as results.md lines."""
    R, st = result["runs"], inp["staging"]
    M = {k: {f: med([r[f] for r in v]) for f in v[0]} for k, v in R.items()}
    small = st["small_stats"]
    ram_where = "RAM (tmpfs)" if result["ram"] else "the build tree's disk"
    disk_where = "the build tree's disk (%s)" % result["disk_fs"]
    lines = ["## Staging and commit: fresh installations, upgrades, the flush", ""]
    lines.append("Every installation now stages its files in `~jt$stage.N` under the install folder, puts them on "
                 "the disk (native: each staged file's writing started as it is closed, `sync_file_range`, then one "
                 "`syncfs` of the volume; under wine, where the volume cannot be flushed whole, "
                 "each staged file on its own) and only then moves them into place. The peers: the previous main "
                 "(%s, each file written beside its name and renamed over it, flushed only when it replaced one), "
                 "built by the benchmark from `git archive` into BUILD/bench-prev (native `mkinstaller`, and the "
                 "%s installer image with the same payload behind it), and this tree built again into "
                 "BUILD/bench-fileflush with `os_open_volume_flush` made to return null, so that each staged file is "
                 "flushed on its own (native). %d paired rounds after the main ones, each pair's order swapped from "
                 "round to round; the previous main's upgrade and the per-file build on the many-files tree in the "
                 "first %d round(s) only (a minute or more each). Flush times come from bench/flush_times.c "
                 "(preloaded: the wall time of every `fsync` and `syncfs` call of the extraction)."
                 % (PREV_COMMIT, winlab.RUN_ARCH, result["rounds"], result["heavy_rounds"]))
    lines.append("")
    lines.append("The many-files tree: %d files (%d folders of %d text files of %d–%d bytes, and the two programs), "
                 "%d bytes, packed by this tree's `mkinstaller pack` (its defaults, %s): %d blocks, %d bytes."
                 % (small["files"], SMALL_DIRS, SMALL_PER_DIR, SMALL_MIN, SMALL_MAX, small["bytes"],
                    "--dict 128M --level 9", st["small_blocks"], st["small_bytes"]))
    lines.append("")
    lines.append("Where they install: the installer under wine into its default folder in the wine prefix, on %s; "
                 "native extractions into %s for the fresh pair that compares the engines (as in the main rounds), "
                 "and into a folder under the build tree on its disk for everything that flushes, where a flush "
                 "costs what it costs (on a tmpfs `fsync` and `syncfs` return at once). Each fresh installation "
                 "goes into an empty folder, synced before; an upgrade is the same payload extracted again over the "
                 "fresh installation once `sync` has put it on the disk." % (disk_where, ram_where))
    lines += ["", "| Comparison | where | ours (median) | peer (median) | ratio of medians | per-round ratios | "
              "target | |", "|---|---|---|---|---|---|---|---|"]

    def row(label, where, a, b, target=None):
        pr = [x["wall"] / y["wall"] for x, y in zip(R[a], R[b])]
        r = M[a]["wall"] / M[b]["wall"]
        verdict = "" if target is None else ("holds" if r <= target else "MISSED")
        lines.append("| %s | %s | %.2f s | %.2f s | **%.3f** | %.3f–%.3f (%d) | %s | %s |"
                     % (label, where, M[a]["wall"], M[b]["wall"], r, min(pr), max(pr), len(pr),
                        "≤ %.2f" % target if target else "(information)", verdict))

    prev = "previous main (%s)" % PREV_COMMIT
    row("the installer under wine, fresh, click → process end: this tree / %s" % prev, "wine prefix (disk)",
        "gui_new", "gui_prev", FRESH_BAR)
    row("native `mkinstaller extract`, fresh, bench product: this tree / %s" % prev, ram_where, "ram_new", "ram_prev",
        FRESH_BAR)
    row("native `mkinstaller extract`, fresh, bench product: this tree / %s" % prev, "disk", "disk", "disk_prev",
        FRESH_BAR)
    row("upgrade / fresh, bench product, this tree", "disk", "disk_up", "disk", UPGRADE_BAR)
    row("upgrade / fresh, %d small files, this tree" % small["files"], "disk", "small_up", "small", UPGRADE_BAR)
    row("upgrade / fresh, bench product, %s" % prev, "disk", "disk_prev_up", "disk_prev")
    row("upgrade / fresh, %d small files, %s" % (small["files"], prev), "disk", "small_prev_up", "small_prev")
    row("upgrade, bench product: this tree / %s" % prev, "disk", "disk_up", "disk_prev_up")
    row("fresh, %d small files: this tree / %s" % (small["files"], prev), "disk", "small", "small_prev")
    row("upgrade, %d small files: this tree / %s" % (small["files"], prev), "disk", "small_up", "small_prev_up")
    lines.append("")
    lines.append("What an upgrade pays beyond a fresh installation: every old file is freed (the previous main freed "
                 "each as its new file was renamed over it; this tree frees them as it removes its stage after the "
                 "commit). On this disk freeing a file costs more than writing a small one: the rows below time "
                 "`rm -r` of the installed tree and `sync` (the same number of files freed, by the system's own "
                 "tool), and what the upgrade costs beyond that floor.")
    lines += ["", "| Product | fresh | upgrade | freeing the files alone (`rm -r`, `sync`) | freeing / fresh | "
              "(upgrade − freeing) / fresh |", "|---|---|---|---|---|---|"]
    for label, a in (("bench product (%d files)" % inp["stats"]["files"], "disk"),
                     ("%d small files" % small["files"], "small")):
        fresh, up, free = M[a]["wall"], M[a + "_up"]["wall"], M[a + "_free"]["wall"]
        lines.append("| %s | %.2f s | %.2f s | %.2f s | **%.2f** | **%.3f** |"
                     % (label, fresh, up, free, free / fresh, (up - free) / fresh))
    lines.append("")
    lines.append("The flush both ways, fresh installations on the disk: this tree (one `syncfs` of the volume after "
                 "the last staged file, the journal flushed on its own before and after) against the per-file build "
                 "(an `fsync` of each staged file before its close, and the journal's). Times are the flush calls' "
                 "own wall time, medians; the last column is the whole extraction's.")
    lines += ["", "| Product | one volume flush (`syncfs`) | the journal's `fsync`s | each file flushed on its own "
              "(`fsync`s) | per-file / volume flush (with the journal) | extraction: this tree | extraction: per-file "
              "build | per-file / this tree |", "|---|---|---|---|---|---|---|---|"]
    for label, a, b in (("bench product (%d files)" % inp["stats"]["files"], "disk", "disk_ff"),
                        ("%d small files" % small["files"], "small", "small_ff")):
        A, B = M[a], M[b]
        ours = A["syncfs"] + A["fsync"]
        lines.append("| %s | %.3f s (%d call) | %.3f s (%d) | %.3f s (%d) | **%.1f ×** | %.2f s | %.2f s | **%.3f** |"
                     % (label, A["syncfs"], A["syncfs_calls"], A["fsync"], A["fsync_calls"], B["fsync"],
                        B["fsync_calls"], B["fsync"] / ours if ours else float("inf"), A["wall"], B["wall"],
                        B["wall"] / A["wall"]))
    lines.append("")
    return lines
