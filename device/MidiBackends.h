#pragma once

#include "device/MidiBackend.h"

#include <memory>
#include <string>

// The concrete backends behind the MidiBackend seam; MidiBackend() picks one of them from
// the environment. Tools and tests may create them directly.

// The system's MIDI service through RtMidi (API from PENDREL_MIDI_API, else RtMidi's own
// choice).
std::unique_ptr<CMidiBackend> NewRtMidiBackend();

// A Unix-domain stream socket at `path` standing in for the pedal: while a socket file
// exists there, one input and one output port named "Virtual Pedal" are offered. Opening
// them connects to the socket; one connection serves both directions. The peer closing
// the connection is the pedal being unplugged: sends fail, and the ports stay away until a
// new socket file appears at `path`.
std::unique_ptr<CMidiBackend> NewSocketMidiBackend(const std::string &path);

// The name both ports of the socket backend carry.
extern const char *const kVirtualPedalPortName;
