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

// The byte at SAVE_BASE_ADDRESS as the storage test saw and changed it.
struct TestByte {
  unsigned char before;   // the save's own byte, read twice alike
  unsigned char written;  // what the test wrote there: before + 1
  // A link error after the change may have been stored, with no restoring
  // write taken: the cartridge may now hold `written` in place of `before`.
  bool inDoubt;
  // The restoring write was taken but the byte reads back nowReads, also
  // after one repair: the cartridge's save differs in that byte.
  bool changed;
  unsigned char nowReads;
};

// Reads the byte at SAVE_BASE_ADDRESS twice (a first read that came back
// wrong would otherwise be "restored" into the player's save), changes it,
// reads it back and restores it, also when a transfer fails after the
// change. The restore is read back too, and written once more when it
// arrived garbled, so no later step has to look at the byte again. Six
// requests on a healthy dumper. SAVE_MEMORY_LINK_ERROR with inDoubt or
// changed set: the player's byte may be, or is, wrong.
SaveMemoryTest TestSaveMemory(TestByte *byte);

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
// only for the test's own written byte: any other is another cartridge's.)
// Writes test.before again and reads it back (two requests, only then); when
// it reads back right, image[0] is set to it and the cartridge is as it was.
// *nowReads: what byte 0 read last (the repair's read-back when it got
// through, else image[0]).
TestByteCheck CheckTestByte(SaveImage image, const TestByte &test, unsigned char *nowReads);
