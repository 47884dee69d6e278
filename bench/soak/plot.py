#!/usr/bin/env python3
"""Plot of a soak run's samples (soak.sh) and its summary on standard output.

usage: plot.py SAMPLES.csv OUT.png [WARMUP_SECONDS]

Memory after the warm-up counts as flat when the median RSS of the last minute is within
10% of the median of the first minute after the warm-up (the process tree's RSS moves by
some MiB with every page the browser loads, so single samples are not compared).
"""
import csv
import statistics
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    path, png = sys.argv[1], sys.argv[2]
    warmup = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    rows = [{k: int(v) for k, v in r.items()} for r in csv.DictReader(open(path))]
    if not rows:
        sys.exit("no samples")
    t = [r["seconds"] / 60 for r in rows]
    tree = [r["tree_rss_kib"] / 1024 for r in rows]
    prog = [r["program_rss_kib"] / 1024 for r in rows]
    threads = [r["tree_threads"] for r in rows]
    prog_threads = [r["program_threads"] for r in rows]
    stored = [r["rows"] for r in rows]

    after = [r for r in rows if r["seconds"] >= warmup]
    first_minute = [r["tree_rss_kib"] / 1024 for r in after if r["seconds"] < warmup + 60]
    last = rows[-1]["seconds"]
    last_minute = [r["tree_rss_kib"] / 1024 for r in rows if r["seconds"] > last - 60]

    fig, (ax1, ax2) = plt.subplots(2, 1, sharex=True, figsize=(10, 7))
    ax1.plot(t, tree, label="process tree RSS")
    ax1.plot(t, prog, label="program RSS (without its QtWebEngineProcess children)")
    ax1.axvspan(0, warmup / 60, color="0.9", label="warm-up")
    ax1.set_ylabel("MiB")
    ax1.set_ylim(bottom=0)
    ax1.grid(True, alpha=0.3)
    ax1b = ax1.twinx()
    ax1b.plot(t, stored, color="tab:green", linestyle=":", label="rows stored")
    ax1b.set_ylabel("rows stored")
    h1, l1 = ax1.get_legend_handles_labels()
    h2, l2 = ax1b.get_legend_handles_labels()
    ax1.legend(h1 + h2, l1 + l2, loc="lower right", fontsize="small")
    ax1.set_title("Soak crawl of the local site (misbehaving, through proxies): memory and threads")
    ax2.plot(t, threads, label="process tree threads")
    ax2.plot(t, prog_threads, label="program threads")
    ax2.set_ylabel("threads")
    ax2.set_xlabel("minutes")
    ax2.set_ylim(bottom=0)
    ax2.grid(True, alpha=0.3)
    ax2.legend(loc="lower right", fontsize="small")
    fig.tight_layout()
    fig.savefig(png, dpi=100)

    # "Start" is the first sample with the browser up (its render processes running): the
    # sample taken as the program is launched shows a few MiB and says nothing.
    up = next((i for i, r in enumerate(rows) if r["processes"] > 1), 0)
    print(f"samples: {len(rows)} over {last / 60:.1f} min, rows stored: {rows[-1]['rows']}")
    print(f"tree RSS: start {tree[up]:.0f} MiB (at {rows[up]['seconds']} s), end {tree[-1]:.0f} MiB, "
          f"peak {max(tree):.0f} MiB")
    print(f"program RSS: start {prog[up]:.0f} MiB, end {prog[-1]:.0f} MiB, peak {max(prog):.0f} MiB")
    print(f"threads after start: tree {min(threads[up:])}..{max(threads[up:])}, "
          f"program {min(prog_threads[up:])}..{max(prog_threads[up:])}")
    if first_minute and last_minute:
        base = statistics.median(first_minute)
        end = statistics.median(last_minute)
        peak = max(r["tree_rss_kib"] / 1024 for r in after)
        change = (end - base) / base * 100
        print(f"after warm-up ({warmup / 60:.0f} min): median {base:.0f} MiB in its first minute, "
              f"{end:.0f} MiB in the last minute ({change:+.1f}%), peak {peak:.0f} MiB "
              f"({(peak - base) / base * 100:+.1f}%)")
        prog_base = statistics.median(r["program_rss_kib"] / 1024 for r in after if r["seconds"] < warmup + 60)
        prog_end = statistics.median(r["program_rss_kib"] / 1024 for r in rows if r["seconds"] > last - 60)
        print(f"program alone after warm-up: {prog_base:.0f} MiB, last minute {prog_end:.0f} MiB "
              f"({(prog_end - prog_base) / prog_base * 100:+.1f}%)")
        print("flat within 10%" if abs(change) <= 10 else "NOT flat within 10%")
    print(f"plot: {png}")


if __name__ == "__main__":
    main()
