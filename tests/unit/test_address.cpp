// Connection addresses: generation prefix, transport kind and the device of a direct address.
#include "link/Address.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::link;

namespace {

TEST(Address, GenerationAndType) {
    struct Case {
        const char* address;
        int generation;
        int typeDirectDefault;  // DefaultToPackets false
        int typePacketDefault;  // DefaultToPackets true
    };
    const Case cases[] = {
        {"", 0, atDirect, atDirect},
        {"COM1", lgUnknown, atDirect, atDirect},
        {"G1COM3", lgGen1, atDirect, atDirect},
        {"g2COM12", lgGen2, atDirect, atDirect},
        {"com3", lgUnknown, atUnknown, atUnknown},  // only upper-case COM names a port
        {"/dev/ttyUSB0", lgUnknown, atDirect, atDirect},
        {"G1/dev/pts/3", lgGen1, atDirect, atDirect},
        {"g1/dev/serial/by-id/usb-FTDI", lgGen1, atDirect, atDirect},
        {"5551234", lgUnknown, atPhoneNumber, atPhoneNumber},
        {"1.555.123.4567.1", lgUnknown, atPhoneNumber, atPhoneNumber},
        {"G2", lgGen2, atPhoneNumber, atPhoneNumber},
        {"10.0.0.7", lgUnknown, atSocket, atPacket},
        {"G2127.0.0.1:4001", lgGen2, atSocket, atPacket},
        {"G2P10.0.0.7", lgGen2, atPacket, atPacket},
        {"G1P127.0.0.1:5000", lgGen1, atPacket, atPacket},
        {"R10.0.0.7:4001", lgUnknown, atSocket, atSocket},
        {"logger.example.org", lgUnknown, atUnknown, atUnknown},
        {"p10.0.0.7", lgUnknown, atUnknown, atUnknown},
        {"G3COM1", lgUnknown, atUnknown, atUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(LoggerGeneration(c.address), c.generation);
        EXPECT_EQ(AddressType(c.address, false), c.typeDirectDefault);
        EXPECT_EQ(AddressType(c.address, true), c.typePacketDefault);
    }
}

// Points the configuration folder at a temporary one for the life of the object.
class ConfigDirOverride {
public:
    explicit ConfigDirOverride(const QString& dir) : old_(qgetenv("TARVIK_CONFIG_DIR")), had_(qEnvironmentVariableIsSet("TARVIK_CONFIG_DIR")) {
        qputenv("TARVIK_CONFIG_DIR", dir.toLocal8Bit());
    }
    ~ConfigDirOverride() {
        if (had_) qputenv("TARVIK_CONFIG_DIR", old_);
        else qunsetenv("TARVIK_CONFIG_DIR");
    }

private:
    QByteArray old_;
    bool had_;
};

TEST(Address, ResolveDirectDevice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConfigDirOverride config(dir.path());
    QFile ini(dir.filePath("ports.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Other]\r\nCOM4=/dev/wrong\r\n; a comment\r\n[com ports]\r\ncom3 = /dev/ttyUSB0\r\nCOM4=/dev/serial/by-id/usb-x\r\n");
    ini.close();

    struct Case {
        const char* address;
        const char* device;
    };
    const Case cases[] = {
        {"COM3", "/dev/ttyUSB0"},
        {"G1COM3", "/dev/ttyUSB0"},
        {"COM4", "/dev/serial/by-id/usb-x"},
        {"COM1", "/dev/ttyS0"},
        {"g2COM12", "/dev/ttyS11"},
        {"/dev/pts/4", "/dev/pts/4"},
        {"G2/dev/ttyACM0", "/dev/ttyACM0"},
        {"COM0", ""},
        {"10.0.0.7", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveDirectDevice(c.address), QString(c.device)) << c.address;
}

TEST(Address, ResolveWithoutPortsIni) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConfigDirOverride config(dir.path());
    EXPECT_EQ(ResolveDirectDevice("COM3"), "/dev/ttyS2");
}

}  // namespace
