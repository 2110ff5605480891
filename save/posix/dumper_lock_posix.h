// The rule that picks the dumper lock's file on Linux, apart so that tests
// can try it on folders of their own.
#pragma once

// The lock file's path for every user of the machine, whoever asks:
// /run/lock/brannox-dumper.lock when runLockFolder (/run/lock itself outside
// the tests) is a real folder that every user may make files in and only
// their owners remove (world-writable and sticky), else
// /tmp/brannox-dumper.lock. Never one path for some users and the other for
// the rest: the two would not exclude each other.
const char *ChooseDumperLockPath(const char *runLockFolder);
