"""What the benchmarks of the real program print: a line for each measure, its median against its goal."""
import statistics


def report(measures, counted):
    """Prints each (name, times in ms, goal in ms) with its median and maximum over the `counted` (what one
    time is of) and its goal; true when every median met its goal."""
    met = True
    for name, times, goal in measures:
        median = statistics.median(times)
        print(f"{name}: median {median:.1f} ms, max {max(times):.1f} ms over {len(times)} {counted} "
              f"(goal under {goal} ms)")
        met = met and median < goal
    return met
