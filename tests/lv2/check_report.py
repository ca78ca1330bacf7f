"""How the LV2 checks end: each problem on a line of its own, then one line for the verdict."""


def finish(problems, passed, failed):
    """Prints the problems and the verdict; answers the exit status."""
    for problem in problems:
        print(problem)
    print(failed if problems else passed)
    return 1 if problems else 0
