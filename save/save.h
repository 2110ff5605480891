// The save transfer: the connection to the dumper, the storage test, the
// whole-image transfer and the two commands behind the "执行" buttons.
#pragma once

#include "dumper/dumper.h"

// Byte k is the cartridge byte at SAVE_BASE_ADDRESS + k, and byte k of a .sav file.
typedef unsigned char SaveImage[SAVE_SIZE];

// Connects unless a connection is open, and sends the start request with
// each new one. False: no dumper (ConnectDumper has said so on stderr).
bool EnsureConnected();

// The same without the line on stderr, for a front end that explains the
// failure itself: DUMPER_OK when connected, otherwise why not. report hears
// of the devices looked at (FindDumper).
DumperStatus EnsureConnectedQuietly(DumperCandidateFn report = nullptr, void *context = nullptr);

// Closes the connection, if one is open. On Windows both drivers let only one
// program have the dumper open at a time, so every command gives it up at its
// end, before its lock: the next command, of this program or another, finds
// and starts the dumper afresh (and finds it again after a re-plug).
void ReleaseDumper();

// Outcome of the storage test.
enum SaveMemoryTest {
  SAVE_MEMORY_WRITABLE,      // the test byte changed and was put back
  SAVE_MEMORY_NOT_WRITABLE,  // the cartridge kept its byte: no save memory
  SAVE_MEMORY_LINK_ERROR,    // a transfer failed or came short: nothing is known
};

enum {
  // The storage test reads this much of the save's start, twice: enough to
  // know the cartridge again at the keeping reads, at one request each.
  TEST_READ_SIZE = 256,
  // Tries at putting the test's byte back, each a write and its read-back,
  // while the dumper answers; a pause of TEST_BYTE_RETRY_PAUSE_MS between.
  TEST_BYTE_TRIES = 3,
  TEST_BYTE_RETRY_PAUSE_MS = 100,
  // -ENODEV: what libusb 0.1 on Linux, and the WinUSB way, return for a
  // device that has gone away; no try after it can reach the cartridge.
  USB_DEVICE_GONE = -19,
};

// The byte at SAVE_BASE_ADDRESS as the storage test saw and changed it.
struct TestByte {
  unsigned char first[TEST_READ_SIZE];  // the save's start, read twice alike
  unsigned char before;   // the save's own byte (first[0])
  unsigned char written;  // what the test wrote there: before + 1
  // The dumper went away after the change may have been stored, before a
  // restore read back: the cartridge may now hold nowReads in place of
  // `before`.
  bool inDoubt;
  // The byte reads back nowReads after every try at putting it back: the
  // cartridge's save differs in that byte.
  bool changed;
  unsigned char nowReads;  // the last read-back that got through, else `written`
};

// Reads the save's first TEST_READ_SIZE bytes twice (a first read that came
// back wrong would otherwise be "restored" into the player's save), changes
// the byte at SAVE_BASE_ADDRESS, reads it back and restores it, also when a
// transfer fails after the change. The restore is read back too, and tried
// again while it does not read back right and the dumper answers
// (RestoreTestByte), so no later step has to look at the byte again. Six
// requests on a healthy dumper. SAVE_MEMORY_LINK_ERROR with inDoubt or
// changed set: the player's byte may be, or is, wrong.
SaveMemoryTest TestSaveMemory(TestByte *byte);

// Writes own to SAVE_BASE_ADDRESS and reads it back, up to TEST_BYTE_TRIES
// times, until it reads back right; a read-back that finds the dumper gone
// (USB_DEVICE_GONE) ends the tries at once. True when it read back right.
// *nowReads: what the last read-back that got through showed (untouched
// when none did); *known: whether the last try's did; *failed set when a
// request failed or came short on the way.
bool RestoreTestByte(unsigned char own, unsigned char *nowReads, bool *known, bool *failed);

// The pause between two tries (per platform).
void PauseBeforeRetry(int ms);

// Fills image from the cartridge, stopping at the first read that does not
// bring its whole chunk; returns the bytes of the whole chunks received
// (SAVE_SIZE when the whole image arrived).
int ReadSaveImage(SaveImage image, const TransferProgress *progress = nullptr);

// Outcome of reading the whole save twice.
enum SaveReadTwice {
  SAVE_READS_AGREE,   // both reads whole and equal: image holds the save
  SAVE_READ_CUT,      // a read did not bring its whole chunk
  SAVE_READS_DIFFER,  // both whole, but they differ (again holds the second)
};

// Reads the whole save into image, then again into again, and compares them:
// a dirty contact shows up as two different images. progress (when given)
// hears of the first read's chunks, then of the second's.
SaveReadTwice ReadSaveTwice(SaveImage image, SaveImage again, const TransferProgress *first = nullptr,
                            const TransferProgress *second = nullptr);

// Outcome of checking the test byte in an agreed image.
enum TestByteCheck {
  TEST_BYTE_AS_BEFORE,  // image[0] is the test's `before`: nothing to do
  TEST_BYTE_REPAIRED,   // it was not; written again, it reads back right
  TEST_BYTE_CHANGED,    // it was not, and the repair did not read back right
};

// The storage test's restoring write can arrive garbled: then the agreed
// image's byte 0 is not what the test read. (A write's keep step calls this
// only for the cartridge tested, with the test's own written byte there.)
// Puts test.before back (RestoreTestByte, only then); when it reads back
// right, image[0] is set to it and the cartridge is as it was. *nowReads:
// what byte 0 read last (a repair's read-back when one got through, else
// image[0]).
TestByteCheck CheckTestByte(SaveImage image, const TestByte &test, unsigned char *nowReads);
