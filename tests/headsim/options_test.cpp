#include "headsim/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane::headsim::test {
namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::function<bool(const Options&)> check;  // on success, what must hold
};

class CommandLine : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLine, ParsesTheFixedContract) {
    const auto& c = GetParam();
    Options o;
    std::string error;
    EXPECT_EQ(ParseOptions(c.args, o, error), c.ok) << error;
    if (c.ok) {
        EXPECT_TRUE(c.check(o));
    } else {
        EXPECT_FALSE(error.empty()) << "a refusal says why";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        OptionsCase{"Defaults",
                    {},
                    true,
                    [](const Options& o) {
                        return o.bind == "127.0.0.1" && o.port == 4040 &&
                               o.closeMidPingEvery == 0 && o.foreignChunkEvery == 0 &&
                               o.stallEvery == 0 && o.splitBytes == 0 && o.refuseMs == 0 &&
                               !o.overTemperature && !o.quiet && !o.help && !o.version;
                    }},
        OptionsCase{"BindAndPort",
                    {"--bind", "127.0.0.1", "--port", "0"},
                    true,
                    [](const Options& o) { return o.bind == "127.0.0.1" && o.port == 0; }},
        OptionsCase{"EqualsForm",
                    {"--port=4100", "--split=512"},
                    true,
                    [](const Options& o) { return o.port == 4100 && o.splitBytes == 512; }},
        OptionsCase{"Faults",
                    {"--close-mid-ping", "5", "--foreign-chunk", "7", "--stall", "3:1500",
                     "--refuse", "2000", "--over-temperature", "--seed", "99", "--quiet"},
                    true,
                    [](const Options& o) {
                        return o.closeMidPingEvery == 5 && o.foreignChunkEvery == 7 &&
                               o.stallEvery == 3 && o.stallMs == 1500 && o.refuseMs == 2000 &&
                               o.overTemperature && o.seed == 99 && o.quiet;
                    }},
        OptionsCase{"Help", {"--help"}, true, [](const Options& o) { return o.help; }},
        OptionsCase{"Version", {"--version"}, true, [](const Options& o) { return o.version; }},
        OptionsCase{"UnknownOption", {"--frobnicate"}, false, nullptr},
        OptionsCase{"MissingValue", {"--port"}, false, nullptr},
        OptionsCase{"PortTooLarge", {"--port", "65536"}, false, nullptr},
        OptionsCase{"PortNotANumber", {"--port", "40x"}, false, nullptr},
        OptionsCase{"BindNotAnAddress", {"--bind", "localhost"}, false, nullptr},
        OptionsCase{"StallWithoutColon", {"--stall", "3"}, false, nullptr},
        OptionsCase{"StallZeroPings", {"--stall", "0:100"}, false, nullptr},
        OptionsCase{"CloseEveryZeroPings", {"--close-mid-ping", "0"}, false, nullptr},
        OptionsCase{"SplitZero", {"--split", "0"}, false, nullptr},
        OptionsCase{"NegativeRefuse", {"--refuse", "-5"}, false, nullptr},
        OptionsCase{"FlagWithValue", {"--quiet=1"}, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, UsageNamesEveryOption) {
    const std::string usage = UsageText();
    for (const char* name :
         {"--bind", "--port", "--close-mid-ping", "--foreign-chunk", "--stall", "--split",
          "--refuse", "--over-temperature", "--seed", "--quiet", "--help", "--version"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace korvane::headsim::test
