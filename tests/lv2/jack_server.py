"""A private JACK server with the dummy driver for the tests that run jalv, and the stop of
whatever a test started."""

import subprocess

GIVE_UP_SECONDS = 120


def start_jack(env, server, started):
    """Starts the JACK server named `server` and returns once it takes clients."""
    jackd = subprocess.Popen(["jackd", "--no-realtime", "-n", server, "-d", "dummy",
                              "-r", "48000", "-p", "256"], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(jackd)
    subprocess.run(["jack_wait", "-w", "-s", server, "-t", str(GIVE_UP_SECONDS)], env=env,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
