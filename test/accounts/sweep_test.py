#!/usr/bin/env python3
"""test-accounts sweep, as a test that makes accounts runs it when it starts: it removes what a run that is gone
left, and nothing else. Makes local accounts and groups, so as root only (skipped otherwise).

Usage: sweep_test.py <the test-accounts tool>
"""
import grp
import os
import pwd
import subprocess
import sys
import unittest

TOOL = None


def exists(name, group=False):
    try:
        (grp.getgrnam if group else pwd.getpwnam)(name)
        return True
    except KeyError:
        return False


def tool(*args):
    return subprocess.run([TOOL, *args], check=True, capture_output=True, text=True).stdout


class Run:
    """A stand-in for a test run: a process of its own, whose tag its accounts carry, that can be killed."""

    def __init__(self):
        self.process = subprocess.Popen(['sleep', '600'])
        self.tag = tool('tag', str(self.process.pid)).strip()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


@unittest.skipUnless(os.geteuid() == 0, 'making local accounts takes root')
class Sweep(unittest.TestCase):
    def setUp(self):
        self.made = []  # (name, is a group)
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.kill()
        for name, group in self.made:
            subprocess.run(['groupdel' if group else 'userdel', name], capture_output=True)

    def run_alive(self):
        r = Run()
        self.runs.append(r)
        return r

    def make(self, name, group=False):
        self.made.append((name, group))
        cmd = ['groupadd', name] if group else ['useradd', '-M', '-N', '-s', '/usr/sbin/nologin', name]
        subprocess.run(cmd, check=True, capture_output=True)
        return name

    def test_removes_only_what_runs_that_are_gone_left(self):
        # Each row: what made the names, the names (an account and a group), whether the sweep removes them.
        def dead_run():
            r = self.run_alive()
            r.kill()
            return r.tag

        def pid_taken_again():
            # The id of a live process with another start time: the run that had the id is gone.
            r = self.run_alive()
            pid36, start36 = r.tag[3:-1].split('_')
            return f'zvt{pid36}_{start36}1_'

        def not_tagged():
            # The same characters, one short of the form (no end to the tag), of a run that is gone.
            return dead_run()[:-1]

        rows = [
            ('a run that was killed', dead_run, True),
            ('a run alive', lambda: self.run_alive().tag, False),
            ("a later process with the run's id", pid_taken_again, True),
            ('not made by the tests: no end to the tag', not_tagged, False),
            ('not made by the tests: another prefix', lambda: 'zvl' + dead_run()[3:], False),
        ]
        for why, tag_of, removed in rows:
            with self.subTest(why):
                tag = tag_of()
                user, group = self.make(tag + 'u'), self.make(tag + 'g', group=True)
                out = tool('sweep')
                self.assertEqual(not removed, exists(user), out)
                self.assertEqual(not removed, exists(group, group=True), out)

    def test_the_second_start_after_a_kill_removes_what_the_first_run_left(self):
        run = self.run_alive()
        user = self.make(run.tag + 'a1')
        group = self.make(run.tag + 'g1', group=True)
        # Its own group, as a run's user and attacker share one: the account goes first, then the group.
        subprocess.run(['usermod', '-a', '-G', group, user], check=True, capture_output=True)
        tool('sweep')  # another run's start while this one is alive
        self.assertTrue(exists(user) and exists(group, group=True), 'a run alive keeps its accounts')
        run.kill()
        out = tool('sweep')
        self.assertFalse(exists(user) or exists(group, group=True), out)
        self.assertNotIn(run.tag, tool('sweep'), 'nothing left for a third')

    def test_a_tag_names_the_process_and_fits_the_account_tools(self):
        r = self.run_alive()
        pid36, start36 = r.tag[3:-1].split('_')
        self.assertEqual((r.process.pid, 'zvt', '_'), (int(pid36, 36), r.tag[:3], r.tag[-1]))
        self.assertEqual(r.tag, tool('tag', str(r.process.pid)).strip(), 'the same process, the same tag')
        # The longest role the tests give leaves the name within the tools' limit.
        self.make(r.tag + 'g' * (32 - len(r.tag)))
        r.kill()
        self.assertNotEqual(0, subprocess.run([TOOL, 'tag', str(r.process.pid)], capture_output=True).returncode,
                            'no tag for a process that is gone')


if __name__ == '__main__':
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
