"""The timing loop the benchmarks share: both sides of a comparison measured in turn, round after round.

Each round runs both sides once, the order alternating from one round to the next, so that a change in the
machine's load meets both alike and neither side always runs on the other's leftovers (a warm cache, a
heap to collect). The figures kept are the medians: of each side's times, and of the rounds' ratios, which
one disturbed round does not move. BENCH_ROUNDS sets the rounds (default and least 5).
"""
import gc
import os
import statistics
import time

ROUNDS = max(5, int(os.environ.get("BENCH_ROUNDS", "5")))


def wall(fn):
    """The wall time of one call of fn, started from a collected heap; its result is dropped after."""
    gc.collect()
    start = time.perf_counter()
    result = fn()
    elapsed = time.perf_counter() - start
    del result
    return elapsed


class Comparison:
    """The figures of both sides, one per round; a figure may be a time or anything measured (peak bytes)."""

    def __init__(self, kit, base):
        self.kit_runs, self.base_runs = kit, base

    @property
    def kit(self):
        return statistics.median(self.kit_runs)

    @property
    def base(self):
        return statistics.median(self.base_runs)

    @property
    def ratio(self):
        """The median of the rounds' ratios kit / baseline."""
        return statistics.median(k / b for k, b in zip(self.kit_runs, self.base_runs))

    def figure(self, i):
        """The comparison of the i-th figure, when each run gives several (time and peak memory)."""
        return Comparison([r[i] for r in self.kit_runs], [r[i] for r in self.base_runs])


def compare(kit, baseline, rounds=ROUNDS, measure=wall):
    """Runs kit and baseline once a round for `rounds` rounds, in alternating order.

    measure(side) gives one run's figure: by default the wall time of side(); a side that measures itself
    (a child process reporting its CPU time) is passed with measure=lambda side: side().
    """
    kit_runs, base_runs = [], []
    for r in range(max(5, rounds)):
        sides = [(kit, kit_runs), (baseline, base_runs)]
        for side, runs in (sides if r % 2 == 0 else sides[::-1]):
            runs.append(measure(side))
    return Comparison(kit_runs, base_runs)


def as_json(value):
    """The value as json.loads gives it back after json.dumps: tuples as lists (for a floor's result check)."""
    if isinstance(value, dict):
        return {k: as_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [as_json(v) for v in value]
    return value


def verdict(ratio, target):
    """'ok' when the ratio is at most the target."""
    return "ok" if ratio <= target else f"ABOVE the target of {target}"
