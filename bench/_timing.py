"""The timing loop the benchmarks share, and the one form their verdicts are printed in.

Both sides of a comparison are measured in turn, round after round. Each round runs both sides once, the
order alternating from one round to the next, so that a change in the machine's load meets both alike and
neither side always runs on the other's leftovers (a warm cache, a heap to collect). The figures kept are
the medians: of each side's times, and of the rounds' ratios, which one disturbed round does not move.
BENCH_ROUNDS sets the rounds (default 5, or the benchmark's own default; at least 5).

Every figure a benchmark holds to a target, whether a time ratio, a peak of memory, a growth over sizes
or a time a call, is printed by `report`, on one line of one form, so that `make bench` reads alike
throughout and a missed target is found by its word.
"""
import gc
import operator
import os
import statistics
import time


def rounds(default=5):
    """The rounds a comparison runs: BENCH_ROUNDS, else `default`; at least 5."""
    return max(5, int(os.environ.get("BENCH_ROUNDS", str(default))))


ROUNDS = rounds()


def _timed(fn, clock):
    """The time by `clock` of one call of fn, started from a collected heap; its result is dropped after."""
    gc.collect()
    start = clock()
    result = fn()
    elapsed = clock() - start
    del result
    return elapsed


def wall(fn):
    """The wall time of one call of fn."""
    return _timed(fn, time.perf_counter)


def cpu(fn):
    """The CPU time of one call of fn (other work on the machine does not count)."""
    return _timed(fn, time.process_time)


def itself(side):
    """The figure of a side that measures itself (a child process reporting its CPU time and peak)."""
    return side()


class Comparison:
    """The figures of both sides, one per round; a figure may be a time or anything measured (peak bytes)."""

    def __init__(self, kit, base):
        self.kit_runs, self.base_runs = kit, base

    @property
    def rounds(self):
        return len(self.kit_runs)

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

    @property
    def speedup(self):
        """The median of the rounds' ratios baseline / kit: for times, the kit's throughput over the
        baseline's."""
        return statistics.median(b / k for k, b in zip(self.kit_runs, self.base_runs))

    @property
    def kit_highest(self):
        return max(self.kit_runs)

    @property
    def base_highest(self):
        return max(self.base_runs)

    def figure(self, i):
        """The comparison of the i-th figure, or of the one named i, when a run gives several (time and peak
        memory, as a tuple or a dict); a side whose runs give one figure is compared with each of the other
        side's as it is."""
        def pick(run):
            return run[i] if isinstance(run, (tuple, dict)) else run
        return Comparison([pick(r) for r in self.kit_runs], [pick(r) for r in self.base_runs])


def compare(kit, baseline, rounds=ROUNDS, measure=wall):
    """Runs kit and baseline once a round for `rounds` rounds, in alternating order.

    measure(side) gives one run's figure: by default the wall time of side(); a side that measures itself
    (a child process reporting its CPU time) is passed with measure=itself.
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


BOUNDS = {"at most": operator.le, "under": operator.lt, "at least": operator.ge}


def verdict(figure, target, bound="at most"):
    """'ok' when the figure keeps its bound to the target, 'MISSED' when it does not."""
    return "ok" if BOUNDS[bound](figure, target) else "MISSED"


def report(label, figure, target=None, *, bound="at most", unit="", digits=2, rounds=None, taken="median"):
    """Prints one figure on the one line every benchmark's verdicts take:

        <label>: <figure><unit> (<taken> of <rounds> rounds; target <bound> <target><unit>): ok

    and returns whether the figure keeps its bound. `rounds` is left out for a figure not taken over the
    rounds (one derived from two comparisons' medians); a figure without a target is printed for
    information and keeps no bound.
    """
    over = [f"{taken} of {rounds} rounds"] if rounds is not None else []
    if target is None:
        print(f"{label}: {figure:.{digits}f}{unit} ({'; '.join(over + ['for information'])})")
        return True
    word = verdict(figure, target, bound)
    print(f"{label}: {figure:.{digits}f}{unit} ({'; '.join(over + [f'target {bound} {target:g}{unit}'])}): {word}")
    return word == "ok"
