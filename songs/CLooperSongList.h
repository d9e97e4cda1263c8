#pragma once

class CUSBPort;

// Placeholder until the song stores land.
class CLooperSongList
{
public:
    explicit CLooperSongList(CUSBPort *port) : m_pUSBPort(port) {}

private:
    CUSBPort *m_pUSBPort;
};
