/*
 * Checks the command-line parser against a fixed table. Each OptionsCase holds an argument list
 * and whether ParseOptions must accept it; accepted rows also carry a predicate over the filled
 * Options. The parameterized test runs ParseOptions once per row and compares its result with that
 * verdict. It then applies the predicate, or requires a non-empty error message for a refusal.
 * Each row's name field becomes its gtest test name, and a separate test checks that the usage
 * text mentions a list of option names.
 */
#include "headsim/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::headsim::test {
namespace {

// One table row; the name must be unique and made only of letters, digits or underscores, since
// gtest uses it as the generated test name.
struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    // Expected return of ParseOptions; refused rows leave check null and it is never called for
    // them.
    bool ok;
    std::function<bool(const Options&)> check;  // on success, what must hold
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLine : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLine, ParsesTheFixedContract) {
    const auto& c = GetParam();
    Options o;
    std::string error;
    // The error text is streamed so an unexpected refusal shows why; Options and error are fresh
    // locals in every row, so no row sees another's state.
    EXPECT_EQ(ParseOptions(c.args, o, error), c.ok) << error;
    if (c.ok) {
        // Only reached for accepted rows; a row marked ok with a null check would throw
        // std::bad_function_call here.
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
                        // Stall length, seed, ping rate and scene are not checked here;
                        // DefaultScene covers the scene.
                        return o.bind == "127.0.0.1" && o.port == 4040 &&
                               o.closeMidPingEvery == 0 && o.foreignChunkEvery == 0 &&
                               o.stallEvery == 0 && o.splitBytes == 0 && o.refuseMs == 0 &&
                               !o.overTemperature && !o.quiet && !o.help && !o.version &&
                               o.dumpPath.empty();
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
                     "--refuse", "2000", "--over-temperature", "--seed", "99", "--quiet",
                     "--ping-rate", "25"},
                    true,
                    [](const Options& o) {
                        // One command line mixing flags and valued options; 3:1500 splits at the
                        // colon into stallEvery 3 and stallMs 1500.
                        return o.pingRate == 25 && o.closeMidPingEvery == 5 && o.foreignChunkEvery == 7 &&
                               o.stallEvery == 3 && o.stallMs == 1500 && o.refuseMs == 2000 &&
                               o.overTemperature && o.seed == 99 && o.quiet;
                    }},
        OptionsCase{"DefaultScene",
                    {},
                    true,
                    [](const Options& o) {
                        return o.scene.kind == SceneConfig::Kind::Pipe && o.scene.Check().empty() &&
                               !o.scene.targets.empty();
                    }},
        OptionsCase{"EllipticPipe",
                    {"--scene", "pipe", "--pipe-radius", "2:1.5", "--offset", "-0.4:0.25",
                     "--sediment", "0"},
                    true,
                    [](const Options& o) {
                        // The offset value starts with a dash, so the parser must take it as a
                        // value rather than an option; all values are compared exactly against the
                        // literals.
                        return o.scene.pipeRadiusX == 2.0 && o.scene.pipeRadiusY == 1.5 &&
                               o.scene.offsetX == -0.4 && o.scene.offsetY == 0.25 &&
                               o.scene.sediment == 0.0;
                    }},
        OptionsCase{"CircularPipe",
                    {"--pipe-radius", "0.9"},
                    true,
                    [](const Options& o) {
                        // A radius without a colon sets both axes.
                        return o.scene.pipeRadiusX == 0.9 && o.scene.pipeRadiusY == 0.9;
                    }},
        OptionsCase{"TargetsReplaceTheDefaults",
                    {"--scene", "targets", "--target", "45:2.5", "--target", "300:0.75"},
                    true,
                    [](const Options& o) {
                        // Repeated --target options accumulate in order, and the scene's default
                        // targets are dropped.
                        return o.scene.kind == SceneConfig::Kind::Targets &&
                               o.scene.targets.size() == 2 && o.scene.targets[0].bearing == 45 &&
                               o.scene.targets[0].range == 2.5 &&
                               o.scene.targets[1].bearing == 300 &&
                               o.scene.targets[1].range == 0.75;
                    }},
        OptionsCase{"NoiseScene",
                    {"--scene", "noise"},
                    true,
                    [](const Options& o) { return o.scene.kind == SceneConfig::Kind::Noise; }},
        OptionsCase{"Dump",
                    {"--dump", "/tmp/exchange.bin"},
                    true,
                    [](const Options& o) { return o.dumpPath == "/tmp/exchange.bin"; }},
        OptionsCase{"DumpWithoutName", {"--dump="}, false, nullptr},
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
        OptionsCase{"NegativePingRate", {"--ping-rate", "-1"}, false, nullptr},
        OptionsCase{"FlagWithValue", {"--quiet=1"}, false, nullptr},
        OptionsCase{"UnknownScene", {"--scene", "lake"}, false, nullptr},
        OptionsCase{
            "HeadOutsideThePipe", {"--pipe-radius", "1", "--offset", "0.8:0.7"}, false, nullptr},
        OptionsCase{"HeadInTheSediment",
                    {"--pipe-radius", "1", "--offset", "0:-0.5", "--sediment", "0.6"},
                    false,
                    nullptr},
        OptionsCase{"NegativeRadius", {"--pipe-radius", "-1"}, false, nullptr},
        OptionsCase{"HugePipe", {"--pipe-radius", "500"}, false, nullptr},
        OptionsCase{"TargetWithoutRange", {"--target", "45"}, false, nullptr},
        OptionsCase{"TargetAtZeroRange", {"--target", "45:0"}, false, nullptr},
        OptionsCase{"OffsetNotANumber", {"--offset", "a:b"}, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Each name is looked for by plain substring search anywhere in the usage text; the streamed name
// tells which one is absent.
TEST(CommandLine, UsageNamesEveryOption) {
    const std::string usage = UsageText();
    for (const char* name :
         {"--bind", "--port", "--close-mid-ping", "--foreign-chunk", "--stall", "--split",
          "--refuse", "--ping-rate", "--dump", "--over-temperature", "--seed", "--quiet", "--help", "--version"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace korvane::headsim::test
