#pragma once

// Placeholder until the package reader lands.
class CFirmwarePackage
{
public:
    CFirmwarePackage() = default;
};
