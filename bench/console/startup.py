#!/usr/bin/env python3
"""Start-up of the desktop program until its main window is ready, with an empty store
and with a large one (not part of CI or scripts/bench.sh).

The real executable is started in a run folder of its own (offscreen platform) with
the event-loop probe on (QUILLON_STALL_PROBE): the program's event loop begins turning
once the main window is shown (the store opened, the oldest 5000 rows reloaded into the
grid, the count read), and the probe then writes its first line. The time from the
process start to that line is the start-up; the process is then ended. Medians of
RUNS (5) starts each, after one start each to warm the file cache.

The large store is any dwz.db (e.g. the export bench's 1 000 000-row store,
QUILLON_BENCH_STORES=DIR bench_export keeps it as DIR/export-1000000.db).

usage: bench/console/startup.py STORE_DB [program (build/run/quillon)]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
store = sys.argv[1]
program = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build/run/quillon")
runs = int(os.environ.get("RUNS", "5"))


def run_folder(db):
    d = tempfile.mkdtemp(prefix="quillon-startup-")
    shutil.copy(program, os.path.join(d, "quillon"))
    shutil.copytree(os.path.join(os.path.dirname(program), "libs"), os.path.join(d, "libs"))
    os.makedirs(os.path.join(d, "app"))
    if db:
        shutil.copy(db, os.path.join(d, "dwz.db"))
    else:
        open(os.path.join(d, "dwz.db"), "wb").close()
    return d


def start_once(folder):
    probe = os.path.join(folder, "probe.txt")
    if os.path.exists(probe):
        os.remove(probe)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUILLON_STALL_PROBE=probe,
               XDG_CONFIG_HOME=os.path.join(folder, "config"))
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    t0 = time.monotonic()
    p = subprocess.Popen([os.path.join(folder, "quillon")], cwd=folder, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready = None
    while time.monotonic() - t0 < 120:
        if os.path.exists(probe) and open(probe).read().startswith("event loop turning"):
            ready = time.monotonic() - t0
            break
        if p.poll() is not None:
            break
        time.sleep(0.002)
    p.terminate()
    try:
        p.wait(20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    if ready is None:
        sys.exit("the program did not get ready (exit %s)" % p.returncode)
    return ready * 1000


results = {}
for name, db in (("empty store", None), ("large store", store)):
    folder = run_folder(db)
    start_once(folder)
    results[name] = statistics.median(start_once(folder) for _ in range(runs))
    shutil.rmtree(folder, ignore_errors=True)
rows = subprocess.run(["sqlite3", store, "select count(*) from ditudata"], capture_output=True, text=True).stdout.strip()
e, f = results["empty store"], results["large store"]
print(f"program start to main window ready (median of {runs}): empty store {e:.0f} ms, "
      f"{rows or '?'} stored rows {f:.0f} ms; ratio {f / e:.2f} (goal <= 1.5)")
