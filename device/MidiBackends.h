// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/MidiBackend.h"

#include <QString>

#include <memory>
#include <string>

// The concrete backends behind the MidiBackend seam; MidiBackend() picks one of them from
// the environment. Tools and tests may create them directly.

// The system's MIDI service through RtMidi (API from PENDREL_MIDI_API, else RtMidi's own
// choice).
std::unique_ptr<CMidiBackend> NewRtMidiBackend();

// What the RtMidi backend says when no client of the MIDI service `api` (RtMidi's name:
// "alsa", "jack", ...) can be made: that the service is not available and what to check.
// `library`: the library's own text; `seqDeviceExists`: whether /dev/snd/seq is there.
QString MidiServiceErrorText(const QString &api, const QString &library, bool seqDeviceExists);

// Unix-domain stream sockets standing in for pedals, at the paths of `paths` separated by
// ":" (empty parts are skipped). While a socket file exists at a path, one input and one
// output port are offered for it, in the order given: named "Virtual Pedal" when one path
// is given, "Virtual Pedal 1", "Virtual Pedal 2", ... (by position in the list) otherwise.
// Opening a pair connects to its socket; one connection serves both directions. The peer
// closing the connection is the pedal being unplugged: sends fail, the input reports the
// link lost, and the ports stay away until a new socket file appears at the path. The thread
// that waits for a reply reads the socket itself (CMidiInput::pull); a thread of the link's
// own delivers what comes while nobody waits.
std::unique_ptr<CMidiBackend> NewSocketMidiBackend(const std::string &paths);

// The name both ports of a single socket carry.
extern const char *const kVirtualPedalPortName;
