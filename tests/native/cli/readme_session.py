#!/usr/bin/env python3
"""Runs the example sessions of the README as shown and compares the output.

Each ```console block after an "<!-- example session -->" line is a session:
"$ command" lines run in order in one bash, in a fresh folder where
scripts/ is the repository's; the lines up to the next command are what the
command must print (standard output and error together).
The kept saves go to ~/.local/share/brannox/history with ~ the session's
own temporary folder, and the output shows that folder as ~. In what the
README shows, YYYYMMDD-HHMMSS stands for the digits of a kept save's name
(which may carry _N when two writes fall in one second) and
YYYY-MM-DD HH:MM:SS for its time.
usage: readme_session.py README SIM_MANUFACTURER
"""
import os
import re
import subprocess
import sys
import tempfile

MARK = "<!-- example session -->"


def sessions(readme):
    lines = open(readme, encoding="utf-8").read().split("\n")
    found = []
    for i, line in enumerate(lines):
        if line.strip() != MARK:
            continue
        start = lines.index("```console", i) + 1
        end = lines.index("```", start)
        steps = []
        for line in lines[start:end]:
            if line.startswith("$ "):
                steps.append([line[2:], []])
            else:
                steps[-1][1].append(line)
        found.append(steps)
    return found


def run(steps, root, manufacturer):
    with tempfile.TemporaryDirectory(prefix="brannox-readme-") as folder:
        work = os.path.join(folder, "session")
        os.mkdir(work)
        os.symlink(os.path.join(root, "scripts"), os.path.join(work, "scripts"))
        script = "__rc=0\n"
        for n, (command, _) in enumerate(steps):
            script += f"(exit $__rc)\n{command}\n__rc=$?\nprintf '\\n@@@{n}\\n'\n"
        env = dict(os.environ, BRANNOX_SIM_STATE=os.path.join(folder, "cartridge.state"), LANG="C.UTF-8",
                   XDG_DATA_HOME=os.path.join(folder, ".local", "share"))
        for name in ("LC_ALL", "LC_MESSAGES", "BRANNOX_SIM_FAULT"):
            env.pop(name, None)
        result = subprocess.run(["bash", "-c", script], cwd=work, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=300)
        output = result.stdout.decode("utf-8", "replace").replace(folder, "~")
    failures = 0
    for n, (command, expected) in enumerate(steps):
        got, _, output = output.partition(f"\n@@@{n}\n")
        want = "\n".join(expected).replace("dumper.example", manufacturer)
        if not matches(want.rstrip("\n"), got.rstrip("\n")):
            failures += 1
            print(f"$ {command}\n--- README says:\n{want}\n--- it printed:\n{got}\n")
    return failures


def matches(want, got):
    """Exact, but for the placeholders of a kept save's time."""
    pattern = re.escape(want)
    pattern = pattern.replace(re.escape("YYYYMMDD-HHMMSS-before-write"), r"\d{8}-\d{6}-before-write(?:_\d+)?")
    pattern = pattern.replace(re.escape("YYYY-MM-DD HH:MM:SS"), r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")
    return re.fullmatch(pattern, got) is not None


def main():
    readme, manufacturer = sys.argv[1], sys.argv[2]
    root = os.path.dirname(os.path.abspath(readme))
    found = sessions(readme)
    failures = sum(run(steps, root, manufacturer) for steps in found)
    count = sum(len(steps) for steps in found)
    print(f"{len(found)} sessions, {count} commands, {failures} differ")
    return 1 if failures or not found else 0


if __name__ == "__main__":
    sys.exit(main())
