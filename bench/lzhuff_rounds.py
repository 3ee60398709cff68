#!/usr/bin/env python3
"""Interleaved rounds of bench_lzhuff builds, for before/after comparisons.

Runs each given bench_lzhuff binary in turn, round after round, and prints
for every benchmark and binary the median CPU time with its minimum and
maximum, then the plain C codec's time over LzHuff's, taken within each run
so that a drift of the machine's speed cancels out.

Usage: lzhuff_rounds.py [--rounds 7] [--filter REGEX] BENCH [BENCH ...]
e.g.   lzhuff_rounds.py --filter 'kind:2' old/bench_lzhuff build/bench/bench_lzhuff
"""
import argparse
import csv
import io
import os
import statistics
import subprocess
import sys


def run(binary, pattern, min_time):
    out = subprocess.run([binary, '--benchmark_filter=' + pattern, '--benchmark_format=csv',
                          '--benchmark_min_time=%g' % min_time],
                         check=True, capture_output=True, text=True).stdout
    rows = csv.DictReader(io.StringIO(out[out.index('name,'):]))
    return {row['name']: float(row['cpu_time']) for row in rows if not row['error_occurred']}


def spread(values, unit=''):
    return '%.3g%s [%.3g, %.3g]' % (statistics.median(values), unit, min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--rounds', type=int, default=7)
    parser.add_argument('--filter', default='.')
    parser.add_argument('--min-time', type=float, default=0.3, help='seconds per benchmark and run')
    parser.add_argument('benches', nargs='+')
    args = parser.parse_args()

    times = {bench: {} for bench in args.benches}
    for round_ in range(args.rounds):
        for bench in args.benches:
            for name, cpu in run(bench, args.filter, args.min_time).items():
                times[bench].setdefault(name, []).append(cpu)
        print('round %d of %d done' % (round_ + 1, args.rounds), file=sys.stderr)

    print('load average at the end: %.2f %.2f %.2f' % os.getloadavg())
    for bench in args.benches:
        print('\n' + bench)
        for name, values in sorted(times[bench].items()):
            print('  %-42s %s' % (name, spread(values, ' ms')))
        for direction in ('Compress', 'Expand'):
            for name, ours in sorted(times[bench].items()):
                if not name.startswith('BM_' + direction + '/'):
                    continue
                plain = times[bench].get(name.replace('BM_', 'BM_Plain', 1))
                if plain:
                    ratios = [p / o for p, o in zip(plain, ours)]
                    print('  plain C / LzHuff  %-24s %s' % (name, spread(ratios, 'x')))


if __name__ == '__main__':
    main()
