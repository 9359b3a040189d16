/*
 * Turns the simulator's command line into an Options value and holds the usage text that describes
 * it. ParseOptions walks the arguments once and accepts each option either as --name=value or as
 * --name followed by a separate value. It checks each value with the small parsers in the
 * anonymous namespace and stops at the first bad argument with a one-line reason. A later
 * repetition of an option overwrites the earlier one, except --target, which accumulates. The
 * scene is validated as a whole through SceneConfig::Check only after every argument has been
 * read.
 */
#include "headsim/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <climits>
#include <cmath>

namespace korvane::headsim {

namespace {

// A whole decimal number within [low, high]; nothing else on the text.
bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
    // std::from_chars accepts no leading space or plus sign and reports a value too large for long
    // long as an error, so "+5", " 5" and "99999999999999999999" all fail. The end == last test
    // rejects trailing text such as "5ms".
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && !text.empty() && value >= low && value <= high;
}

// A whole finite decimal number; nothing else on the text.
bool ParseReal(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars also accepts "inf" and "nan", which the isfinite test turns away, while "1e400"
    // is out of range and fails on the error code.
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && !text.empty() && std::isfinite(value);
}

// "A:B" as two numbers; "A" alone too when `single` is allowed, giving B = A.
bool ParsePair(const std::string& text, bool single, double& a, double& b) {
    // Splits at the first colon only, so "1:2:3" gives "1" and "2:3", and the second half then
    // fails ParseReal.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        // With single allowed, "1.5" sets both a and b to 1.5. Without it, a lone number is an
        // error.
        if (!single || !ParseReal(text, a)) return false;
        b = a;
        return true;
    }
    return ParseReal(text.substr(0, colon), a) && ParseReal(text.substr(colon + 1), b);
}

}  // namespace

bool ParseOptions(std::span<const std::string> args, Options& o, std::string& error) {
    bool targetsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Only arguments that begin with "--" are split at '=', so "-h=1" stays whole and ends as
        // an unknown option. The split is at the first '=', so "--dump=a=b" names the file "a=b".
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Uses the inline value if there was one, otherwise consumes the next argument whatever it
        // looks like. For example, "--port --quiet" takes "--quiet" as the port and fails as not a
        // number. Advancing i keeps the outer loop from reading the value again as an option.
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Checks the range in long long before narrowing, and every bound used below is at most
        // INT_MAX, so the int cast cannot overflow.
        auto number = [&](long long low, long long high, int& out) -> bool {
            if (!takeValue()) return false;
            long long v = 0;
            if (!ParseInt(value, low, high, v)) {
                error = name + ": \"" + value + "\" is not a number from " + std::to_string(low) +
                        " to " + std::to_string(high);
                return false;
            }
            out = int(v);
            return true;
        };
        // Flags take no value in either form. "--quiet=1" fails here, and "--quiet 1" leaves "1"
        // to be read as the next option, where it is unknown.
        auto flag = [&](bool& out) -> bool {
            if (hasValue) {
                error = name + " takes no value";
                return false;
            }
            out = true;
            return true;
        };

        bool ok = true;
        if (name == "--bind") {
            ok = takeValue();
            in_addr address{};
            // inet_pton with AF_INET accepts only dotted-quad IPv4 text, so host names and IPv6
            // addresses are refused here rather than at bind time.
            if (ok && inet_pton(AF_INET, value.c_str(), &address) != 1) {
                error = "--bind: \"" + value + "\" is not an IPv4 address";
                ok = false;
            }
            if (ok) o.bind = value;
        } else if (name == "--port") {
            ok = number(0, 65535, o.port);
        } else if (name == "--close-mid-ping") {
            ok = number(1, INT_MAX, o.closeMidPingEvery);
        } else if (name == "--foreign-chunk") {
            ok = number(1, INT_MAX, o.foreignChunkEvery);
        } else if (name == "--stall") {
            ok = takeValue();
            // Both halves go through ParseInt, so "3:250" gives stallEvery 3 and stallMs 250,
            // while "3" or "0:250" fails.
            const size_t colon = value.find(':');
            long long every = 0, ms = 0;
            if (ok && (colon == std::string::npos ||
                       !ParseInt(value.substr(0, colon), 1, INT_MAX, every) ||
                       !ParseInt(value.substr(colon + 1), 0, INT_MAX, ms))) {
                error = "--stall: \"" + value + "\" is not N:MS (N at least 1)";
                ok = false;
            }
            if (ok) {
                o.stallEvery = int(every);
                o.stallMs = int(ms);
            }
        } else if (name == "--split") {
            ok = number(1, INT_MAX, o.splitBytes);
        } else if (name == "--refuse") {
            ok = number(0, INT_MAX, o.refuseMs);
        } else if (name == "--ping-rate") {
            ok = number(0, 100000, o.pingRate);
        } else if (name == "--seed") {
            // The seed is read through an int, which limits it to 0..INT_MAX even though
            // Options::seed is unsigned.
            int seed = 0;
            ok = number(0, INT_MAX, seed);
            o.seed = uint32_t(seed);
        } else if (name == "--scene") {
            ok = takeValue();
            // Scene names are matched exactly, so case matters.
            if (ok && value == "pipe") {
                o.scene.kind = SceneConfig::Kind::Pipe;
            } else if (ok && value == "targets") {
                o.scene.kind = SceneConfig::Kind::Targets;
            } else if (ok && value == "noise") {
                o.scene.kind = SceneConfig::Kind::Noise;
            } else if (ok) {
                error = "--scene: \"" + value + "\" is not pipe, targets or noise";
                ok = false;
            }
        } else if (name == "--pipe-radius") {
            ok = takeValue();
            // A single radius sets both half-widths, so "1.25" gives 1.25 by 1.25, while "1.5:1.0"
            // gives 1.5 across and 1.0 up.
            if (ok && !ParsePair(value, true, o.scene.pipeRadiusX, o.scene.pipeRadiusY)) {
                error = "--pipe-radius: \"" + value + "\" is not R or RX:RY in metres";
                ok = false;
            }
        } else if (name == "--offset") {
            ok = takeValue();
            // Both coordinates are required here; a lone number fails because single is false.
            if (ok && !ParsePair(value, false, o.scene.offsetX, o.scene.offsetY)) {
                error = "--offset: \"" + value + "\" is not X:Y in metres";
                ok = false;
            }
        } else if (name == "--sediment") {
            ok = takeValue();
            // ParseReal only checks that the number is finite; no range is applied at this step.
            if (ok && !ParseReal(value, o.scene.sediment)) {
                error = "--sediment: \"" + value + "\" is not a depth in metres";
                ok = false;
            }
        } else if (name == "--target") {
            ok = takeValue();
            PointTarget t;
            // The text order is bearing first, then range.
            if (ok && !ParsePair(value, false, t.bearing, t.range)) {
                error = "--target: \"" + value + "\" is not BEARING:RANGE";
                ok = false;
            }
            if (ok) {
                // The first target given replaces the demonstration's targets.
                if (!targetsGiven) o.scene.targets.clear();
                // targetsGiven lives for the whole call, so only the first --target clears the
                // list and later ones append.
                targetsGiven = true;
                o.scene.targets.push_back(t);
            }
        } else if (name == "--dump") {
            ok = takeValue();
            // An empty value, as from "--dump=", is refused, so dumpPath is empty only when no
            // dump was asked for.
            if (ok && value.empty()) {
                error = "--dump needs a file name";
                ok = false;
            }
            if (ok) o.dumpPath = value;
        } else if (name == "--over-temperature") {
            ok = flag(o.overTemperature);
        } else if (name == "--quiet") {
            ok = flag(o.quiet);
        } else if (name == "--help" || name == "-h") {
            // -h is the only short form accepted.
            ok = flag(o.help);
        } else if (name == "--version") {
            ok = flag(o.version);
        } else {
            // The message quotes the argument as given, including any =value part.
            error = "unknown option \"" + args[i] + "\"";
            ok = false;
        }
        // The first failure ends parsing, and options already read stay in o.
        if (!ok) return false;
    }
    // The scene is checked only after all arguments, so scene options may come in any order, for
    // example --sediment before --pipe-radius.
    if (const std::string problem = o.scene.Check(); !problem.empty()) {
        error = "scene: " + problem;
        return false;
    }
    return true;
}

// The text lists each option that ParseOptions accepts, so a change to one belongs in the other.
std::string UsageText() {
    return R"(usage: korvane-headsim [--bind ADDRESS] [--port N] [options]

A simulated sonar head: answers the program's commands on TCP with ping chunks.

  --bind ADDRESS        address to listen on (default 127.0.0.1)
  --port N              port to listen on (default 4040; 0 picks a free port)
  --close-mid-ping N    after every N complete pings, close the connection half way
                        through the next ping
  --foreign-chunk N     every Nth ping, answer one command with a chunk that does not
                        begin with "KVR" 'U'
  --stall N:MS          after every N complete pings, hold the next answer back for MS
                        milliseconds (a new connection is served at once)
  --split BYTES         send every chunk in pieces of at most BYTES bytes, with a short
                        pause between pieces
  --refuse MS           refuse connections for the first MS milliseconds, and again
                        after every close of --close-mid-ping
  --ping-rate N         start at most N pings a second, as a real head does (default
                        0: answer every command as fast as asked)
  --scene KIND          what the head looks at: pipe (default), targets (point
                        targets in open water) or noise (noise and one echo band)
  --pipe-radius R[:RY]  the pipe's radius, or its half-widths across and up, in
                        metres (default 1.25)
  --offset X:Y          where the head sits from the pipe's centre, in metres, X
                        towards the Port face and Y up (default 0.2:0.3)
  --sediment H          depth of sediment over the pipe's lowest point, in metres;
                        0 for none (default 0.35)
  --target B:R          a point target at bearing B degrees and range R metres;
                        repeat for more (the first replaces the default two).
                        Bearings run around the head from the Port face's axis (0)
                        through Up (90), Stbd (180) and Down (270)
  --dump FILE           write every byte received and every byte sent to FILE, in
                        the order they crossed the wire (commands and chunks
                        alternate, as a raw data file keeps them)
  --over-temperature    report a processor temperature above 55 C
  --seed N              random seed (default 1)
  --quiet               no messages about connections on stderr
  --help                this text
  --version             the version

Once the port is bound the simulator prints "korvane-headsim: listening on ADDRESS:PORT"
on stdout (with --refuse, connections are refused until the time is up). Protocol
violations are reported on stderr; SIGINT or SIGTERM prints a summary and exits.
)";
}

}  // namespace korvane::headsim
