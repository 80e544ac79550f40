/*
 * Checks that ParseDevSimArgs turns a simulator command line into a DevSimConfig and that
 * DevSimUsage names every option. The config has two parts: the pty part holds the port name, line
 * rate, log and status paths and exit-after-finish. The sim part holds the module settings, fault
 * injection and timing. A value may follow its option as the next argument or after '='. Options
 * that take lists add to them each time they repeat. Any bad input must throw ArgError, and its
 * message must carry the option's name.
 */
#include <gtest/gtest.h>

#include "sim/DevSimArgs.h"

namespace qxr::sim {
namespace {

// With no arguments every setting falls back to its default: port COM7, module address 0 on any
// channel, no self-link timer and an empty image path.
TEST(DevSimArgsTest, DefaultsWithoutOptions) {
    const DevSimConfig config = ParseDevSimArgs({});
    EXPECT_FALSE(config.help);
    EXPECT_EQ(config.pty.portName, "COM7");
    // A product behind a UART: paced at the program's rate unless told otherwise.
    EXPECT_EQ(config.pty.lineRate, kAutoLineRate);
    EXPECT_EQ(config.sim.moduleAddress, 0);
    EXPECT_EQ(config.sim.moduleChannel, ModuleChannel::Any);
    EXPECT_FALSE(config.sim.selfLinkMs.has_value());
    EXPECT_TRUE(config.sim.imageOut.empty());
}

// Both spellings, '--opt value' and '--opt=value', are mixed here, and list options are repeated
// to show they append in order instead of replacing.
TEST(DevSimArgsTest, ReadsEveryOption) {
    const DevSimConfig config = ParseDevSimArgs({"--image-out",
                                                 "out.bin",
                                                 "--port-name=COM12",
                                                 "--module-address",
                                                 "5",
                                                 "--module-channel",
                                                 "wifi",
                                                 "--module-gate",
                                                 "--test-peer",
                                                 "--drop-ack",
                                                 "3,7",
                                                 "--drop-ack=9",
                                                 "--drop-packet",
                                                 "2:3",
                                                 "--drop-packet",
                                                 "5",
                                                 "--error-reply",
                                                 "4:data:2",
                                                 "--error-reply",
                                                 "7:0x80",
                                                 "--error-reply",
                                                 "3",
                                                 "--delay",
                                                 "250",
                                                 "--garbage",
                                                 "--split",
                                                 "--split-gap",
                                                 "120",
                                                 "--self-link",
                                                 "500",
                                                 "--line-rate",
                                                 "auto",
                                                 "--version-info",
                                                 "2024-2-29-23-59-58-3.12",
                                                 "--encryption-flag",
                                                 "1",
                                                 "--bad-frame-reply",
                                                 "3",
                                                 "--busy-ms",
                                                 "1500",
                                                 "--log",
                                                 "devsim.log",
                                                 "--status",
                                                 "status.txt",
                                                 "--exit-after-finish",
                                                 "--swap-after",
                                                 "4000",
                                                 "--stale-version"});
    const SimOptions& sim = config.sim;
    EXPECT_EQ(sim.imageOut, "out.bin");
    EXPECT_EQ(config.pty.portName, "COM12");
    EXPECT_EQ(sim.moduleAddress, 5);
    EXPECT_EQ(sim.moduleChannel, ModuleChannel::Wifi);
    EXPECT_TRUE(sim.moduleGate);
    EXPECT_TRUE(sim.testPeer);
    // The comma list 3,7 and the later --drop-ack=9 merge into one vector in argument order.
    EXPECT_EQ(sim.dropAcks, (std::vector<uint32_t>{3, 7, 9}));
    ASSERT_EQ(sim.dropPackets.size(), 2u);
    // '2:3' reads as packet 2 with 3 attempts, while the bare '5' leaves attempts at 0.
    EXPECT_EQ(sim.dropPackets[0].number, 2);
    EXPECT_EQ(sim.dropPackets[0].attempts, 3u);
    EXPECT_EQ(sim.dropPackets[1].number, 5);
    EXPECT_EQ(sim.dropPackets[1].attempts, 0u);
    ASSERT_EQ(sim.errorReplies.size(), 3u);
    // '4:data:2' reads as code:command:packet, with the word data mapped to command 0x82; '7:0x80'
    // gives the command in hex and leaves packet at 0.
    EXPECT_EQ(sim.errorReplies[0].code, 4);
    EXPECT_EQ(sim.errorReplies[0].command, 0x82);
    EXPECT_EQ(sim.errorReplies[0].packet, 2);
    EXPECT_EQ(sim.errorReplies[1].code, 7);
    EXPECT_EQ(sim.errorReplies[1].command, 0x80);
    EXPECT_EQ(sim.errorReplies[1].packet, 0);
    EXPECT_EQ(sim.errorReplies[2].command, 0x82);  // data packets unless told otherwise
    EXPECT_EQ(sim.replyDelayMs, 250u);
    EXPECT_TRUE(sim.garbage);
    EXPECT_TRUE(sim.split);
    EXPECT_EQ(sim.splitGapMs, 120u);
    EXPECT_EQ(sim.selfLinkMs, 500u);
    EXPECT_EQ(config.pty.lineRate, kAutoLineRate);
    // Each dash-separated field becomes one byte: the year keeps only its last two digits and the
    // final 'major.minor' supplies two bytes, eight in all.
    EXPECT_EQ(sim.versionInfo, (std::array<uint8_t, 8>{24, 2, 29, 23, 59, 58, 3, 12}));
    EXPECT_EQ(sim.encryptionFlag, 1);
    EXPECT_EQ(sim.badFrameReply, 3);
    EXPECT_EQ(sim.busyMs, 1500u);
    EXPECT_EQ(config.pty.logPath, "devsim.log");
    EXPECT_EQ(config.pty.statusPath, "status.txt");
    EXPECT_TRUE(config.pty.exitAfterFinish);
    EXPECT_EQ(sim.swapAfterMs, 4000u);
    EXPECT_TRUE(sim.staleVersion);
}

// --version is a plain flag, so a value attached with '=' must be refused rather than ignored.
TEST(DevSimArgsTest, VersionIsAFlag) {
    EXPECT_TRUE(ParseDevSimArgs({"--version"}).version);
    EXPECT_FALSE(ParseDevSimArgs({}).version);
    EXPECT_THROW(ParseDevSimArgs({"--version=2"}), ArgError);
}

// 'any' maps to kAnyAddress, a number sets a fixed rate, 'off' yields rate 0, and -h sets help.
TEST(DevSimArgsTest, ReadsAnyAddressAndAFixedLineRate) {
    const DevSimConfig config = ParseDevSimArgs({"--module-address", "any", "--line-rate", "9600", "-h"});
    EXPECT_EQ(config.sim.moduleAddress, kAnyAddress);
    EXPECT_EQ(config.pty.lineRate, 9600u);
    EXPECT_TRUE(config.help);
    EXPECT_EQ(ParseDevSimArgs({"--line-rate", "off"}).pty.lineRate, 0u);
}

// Each case must throw ArgError, and the message has to contain the option name, which is the
// first argument cut at any '='.
TEST(DevSimArgsTest, RefusesBadInputWithTheOptionNamed) {
    // The cases cover an unknown option, a missing value, non-numbers, negatives, an address past
    // 255, a zero drop or attempt count, too many fields, an unknown command word, an error code
    // past 255, a zero fixed rate, version strings with a field missing, a month of 13 or no minor
    // part, an encryption flag of 2, a port name holding a line break or '=', an empty image path,
    // values on flags, and busy or swap times above 600000 ms.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--delay"},
        {"--delay", "ten"},
        {"--delay", "-5"},
        {"--module-address", "256"},
        {"--module-channel", "radio"},
        {"--drop-ack", "0"},
        {"--drop-packet", "2:0"},
        {"--drop-packet", "1:2:3"},
        {"--error-reply", "4:jump"},
        {"--error-reply", "300"},
        {"--line-rate", "0"},
        {"--version-info", "2019-7-9-12-30-0"},
        {"--version-info", "2019-13-9-12-30-0-1.8"},
        {"--version-info", "2019-7-9-12-30-0-1"},
        {"--encryption-flag", "2"},
        {"--port-name", "COM7\n[com]"},
        {"--port-name", "A=B"},
        {"--image-out", ""},
        {"--garbage=1"},
        {"--swap-after", "soon"},
        {"--busy-ms", "-1"},
        {"--busy-ms", "600001"},
        {"--swap-after", "600001"},
        {"--stale-version=1"},
    };
    for (const std::vector<std::string>& args : cases) {
        // SCOPED_TRACE labels any failure with the option and its first value, since every case
        // runs through the same loop body.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        try {
            ParseDevSimArgs(args);
            // Reaching this line means the parser accepted input it should have refused.
            ADD_FAILURE() << "accepted";
        } catch (const ArgError& error) {
            // For '--garbage=1' this yields '--garbage', which is the name the message must hold.
            const std::string option = args[0].substr(0, args[0].find('='));
            EXPECT_NE(std::string(error.what()).find(option), std::string::npos) << error.what();
        }
    }
}

// Every option name in this list must appear somewhere in the usage text, so an option the parser
// reads cannot be missing from the help.
TEST(DevSimArgsTest, UsageDescribesEveryOption) {
    const std::string usage = DevSimUsage();
    for (const char* option : {"--image-out",
                               "--port-name",
                               "--module-address",
                               "--module-channel",
                               "--module-gate",
                               "--test-peer",
                               "--drop-ack",
                               "--drop-packet",
                               "--error-reply",
                               "--delay",
                               "--garbage",
                               "--split",
                               "--split-gap",
                               "--self-link",
                               "--line-rate",
                               "--version-info",
                               "--encryption-flag",
                               "--bad-frame-reply",
                               "--busy-ms",
                               "--log",
                               "--status",
                               "--exit-after-finish",
                               "--swap-after",
                               "--stale-version",
                               "--version",
                               "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace qxr::sim
