// The save transfer: the connection to the dumper, the storage test, the
// whole-image transfer and the two commands behind the "执行" buttons.
#pragma once

#include "dumper/dumper.h"

// Byte k is the cartridge byte at SAVE_BASE_ADDRESS + k, and byte k of a .sav file.
typedef unsigned char SaveImage[SAVE_SIZE];

// Connects on first use and sends the start request once. False: no dumper
// (ConnectDumper has said so on stderr).
bool EnsureConnected();

// The same without the line on stderr, for a front end that explains the
// failure itself: DUMPER_OK when connected, otherwise why not. report hears
// of the devices looked at (FindDumper).
DumperStatus EnsureConnectedQuietly(DumperCandidateFn report = nullptr, void *context = nullptr);

// Outcome of the storage test.
enum SaveMemoryTest {
  SAVE_MEMORY_WRITABLE,      // the test byte changed and was put back
  SAVE_MEMORY_NOT_WRITABLE,  // the cartridge kept its byte: no save memory
  SAVE_MEMORY_LINK_ERROR,    // a transfer failed or came short: nothing is known
};

// Changes the byte at SAVE_BASE_ADDRESS, reads it back and restores it, also
// when a transfer fails after the change. Uses image[0..2] as scratch.
SaveMemoryTest TestSaveMemory(SaveImage image);

// The same test, but the byte is read a second time before it is changed:
// a first read that came back wrong would otherwise be "restored" into the
// player's save. One request more, for a front end whose traffic is its own.
// Uses image[0..3] as scratch.
SaveMemoryTest TestSaveMemoryConfirmed(SaveImage image);

// Fills image from the cartridge, stopping at the first read that does not
// bring its whole chunk; returns the bytes of the whole chunks received
// (SAVE_SIZE when the whole image arrived).
int ReadSaveImage(SaveImage image, const TransferProgress *progress = nullptr);
