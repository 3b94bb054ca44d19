#!/usr/bin/env python3
"""make mutants' own promises: a command it runs ends with everything it started on every way out (a time-out,
an interrupt, a start after the interrupt), and each verdict leaves the copy with its original file, newer than
what the fault built, so that the next build rebuilds it."""
import importlib.machinery
import importlib.util
import os
import signal
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
_loader = importlib.machinery.SourceFileLoader('run_mutants', os.path.join(HERE, 'run-mutants'))
_spec = importlib.util.spec_from_loader('run_mutants', _loader)
rm = importlib.util.module_from_spec(_spec)
_loader.exec_module(rm)


def read(path):
    with open(path) as f:
        return f.read()


def group_members(pgid):
    """The live processes of process group pgid."""
    members = []
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open(f'/proc/{name}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if fields[0] != 'Z' and int(fields[2]) == pgid:
            members.append(int(name))
    return members


def gone_soon(pgid):
    deadline = time.monotonic() + 30
    while group_members(pgid) and time.monotonic() < deadline:
        time.sleep(0.1)
    return not group_members(pgid)


class CommandsEnd(unittest.TestCase):
    def tearDown(self):
        rm.ENDING.clear()

    def test_every_way_out_ends_the_whole_group(self):
        # Whatever the runner's own parent did with it, an interrupt here is Python's KeyboardInterrupt.
        signal.signal(signal.SIGINT, signal.default_int_handler)

        def interrupt_soon():
            threading.Timer(5.0, os.kill, (os.getpid(), signal.SIGINT)).start()

        # Each row: how the command is left, what is done first, what run() gives: its status, or the exception.
        rows = [
            ('a time-out', dict(timeout=5), None, None),
            ('an interrupt while it waits', dict(), interrupt_soon, KeyboardInterrupt),
            ('a start after the interrupt', dict(), rm.end_running, -signal.SIGKILL),
        ]
        for why, kwargs, before, expected in rows:
            with self.subTest(why), tempfile.TemporaryDirectory() as d:
                pidfile = os.path.join(d, 'pid')
                # The shell leads the group; the sleep it leaves in the background stands for a VM it started.
                cmd = ['sh', '-c', f'echo $$ > {pidfile}.new && mv {pidfile}.new {pidfile}; sleep 300 & sleep 301']
                if before:
                    before()
                try:
                    got = rm.run(cmd, **kwargs)[0]
                except KeyboardInterrupt as e:
                    got = type(e)
                finally:
                    rm.ENDING.clear()
                self.assertEqual(expected, got)
                if expected == -signal.SIGKILL:
                    continue  # ended before it could say who it is: its status says it was
                self.assertTrue(os.path.exists(pidfile), 'the command ran')
                pgid = int(read(pidfile))
                self.assertTrue(gone_soon(pgid), f'left running: {group_members(pgid)}')


class Verdicts(unittest.TestCase):
    """Worker.verdict with the build and the steps scripted: the fault is built and judged, and the original
    is back afterwards, on every path."""

    class Scripted(rm.Worker):
        def __init__(self, root, builds, steps):
            self.src = os.path.join(root, 'src')
            self.build = os.path.join(root, 'build')
            os.makedirs(self.src)
            os.makedirs(self.build)
            self.config = {}
            self.will_build, self.steps, self.limits = builds, list(steps), []

        def builds(self, jobs):
            # What the fault's build wrote, as late as it can be: just before the copy is written back.
            with open(os.path.join(self.build, 'fault.o'), 'w') as f:
                f.write(read(os.path.join(self.src, 'file.java')))
            return self.will_build

        def run_step(self, step, limit):
            self.limits.append(limit)
            result = self.steps.pop(0)
            if isinstance(result, BaseException):
                raise result
            return result, 0.0, ''

    def test_the_original_is_back_after_every_verdict(self):
        original, fault = 'original\n', 'fault\n'
        # Each row: whether the fault builds, what the step gives each time it runs, the verdict, the limits given.
        rows = [
            ('killed', True, ['fail'], 'killed', [10]),
            ('hung: out of time twice', True, ['timeout', 'timeout'], 'hung', [10, 20]),
            ('slow once, then passes', True, ['timeout', 'pass'], 'survived', [10, 20]),
            ('slow once, then fails', True, ['timeout', 'fail'], 'killed', [10, 20]),
            ('survived', True, ['pass'], 'survived', [10]),
            ('does not build', False, [], 'stillborn', []),
        ]
        for why, builds, steps, expected, limits in rows:
            with self.subTest(why), tempfile.TemporaryDirectory() as d:
                w = self.Scripted(d, builds, steps)
                path = os.path.join(w.src, 'file.java')
                with open(path, 'w') as f:
                    f.write(original)
                verdict, _ = w.verdict('file.java', fault, original, ['step'], {'step': 10}, 1, threading.Event())
                self.assertEqual((expected, limits), (verdict, w.limits))
                self.assertEqual(fault, read(os.path.join(w.build, 'fault.o')), 'the fault was built')
                self.assertEqual(original, read(path))
                self.assertGreater(os.stat(path).st_mtime_ns, os.stat(os.path.join(w.build, 'fault.o')).st_mtime_ns,
                                   'the next build rebuilds what the fault built')

    def test_an_interrupt_during_a_step_puts_the_original_back(self):
        with tempfile.TemporaryDirectory() as d:
            w = self.Scripted(d, True, [KeyboardInterrupt()])
            path = os.path.join(w.src, 'file.java')
            with open(path, 'w') as f:
                f.write('original\n')
            with self.assertRaises(KeyboardInterrupt):
                w.verdict('file.java', 'fault\n', 'original\n', ['step'], {'step': 10}, 1, threading.Event())
            self.assertEqual('original\n', read(path))


if __name__ == '__main__':
    unittest.main(verbosity=2)
