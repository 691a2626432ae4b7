#pragma once
// Connection address strings: which logger generation and which transport they select.
//
// An address is a COM port ("COM3"), a device path ("/dev/ttyUSB0"), a telephone number or a TCP
// address ("P10.0.0.7:4001", "R10.0.0.7:4001", "10.0.0.7:4001"), optionally prefixed by "G1" or "G2".

#include <QString>

#include <cstdint>

namespace tarvik::link {

constexpr int32_t lgUnknown = -1;
constexpr int32_t lgGen1 = 1;
constexpr int32_t lgGen2 = 2;

constexpr int32_t atUnknown = -1;
constexpr int32_t atDirect = 0;
constexpr int32_t atPhoneNumber = 1;
constexpr int32_t atPacket = 2;
constexpr int32_t atSocket = 3;

// 0 for an empty address, lgGen1 / lgGen2 for a "G1" / "G2" prefix (either case), else lgUnknown.
int32_t LoggerGeneration(const QString& Address);

// The transport an address selects; a bare dotted IP address is a packet relay when DefaultToPackets.
int32_t AddressType(const QString& AAddress, bool DefaultToPackets);

// The address without its "G1" / "G2" prefix.
QString StripGenerationPrefix(const QString& address);

// The device a direct address names: "/dev/..." as given, "COMn" through the [COM Ports] section of
// ports.ini in the configuration folder (default /dev/ttyS<n-1>). Empty when the address names no device.
QString ResolveDirectDevice(const QString& address);

} // namespace tarvik::link
