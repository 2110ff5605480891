// The one table both command benchmarks print.
//   measured  the command's own time (outside its message boxes)
//   model     what the latency model charges for the requests it sent
//   replay    the same requests sent again straight through libusb: the
//             device time plus the library's and the simulator's plumbing
//   vs-model  (measured - model) / model
//   host      (measured - replay) / model: what the program's own code adds
#pragma once

#include <stdio.h>

inline void PrintHeader() {
  printf("%-13s %8s %6s %7s %11s %9s %10s %9s %7s\n", "path", "requests", "vendor", "minimum",
         "measured-ms", "model-ms", "replay-ms", "vs-model", "host");
}

inline void PrintRow(const char *path, int requests, int vendor, int minimum, double measured,
                     double model, double replay) {
  double vsModel = model > 0 ? 100.0 * (measured - model) / model : 0;
  double host = model > 0 ? 100.0 * (measured - replay) / model : 0;
  printf("%-13s %8d %6d %7d %11.1f %9.1f %10.1f %8.2f%% %6.2f%%\n", path, requests, vendor, minimum,
         measured, model, replay, vsModel, host);
}
