#pragma once

// Placeholder until the device link lands: the window only needs the type.
class CUSBPort
{
public:
    CUSBPort() = default;
};
