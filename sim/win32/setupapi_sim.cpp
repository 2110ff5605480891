// setupapi.dll for the Windows tests: only forwards (setupapi_sim.def) to
// the simulated winusb.dll, which lists the simulated bus's USB devices.
