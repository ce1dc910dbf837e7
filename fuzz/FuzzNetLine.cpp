// The server line protocol: lines split into percent-encoded fields; every line that parses is
// composed again and must parse to the same fields, and numeric fields are read as integers.
#include "FuzzInput.h"
#include "netbroker/LineProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    if (!netbroker::parseLine(line, fields)) return 0;
    for (const std::string& f : fields) {
        int value = 0;
        netbroker::parseInt(f, value);
        netbroker::fromUtf8(f);
    }
    std::string again = netbroker::composeLine(fields);
    if (again.empty() || again.back() != '\n') __builtin_trap();
    again.pop_back();
    std::vector<std::string> back;
    if (!netbroker::parseLine(again, back) || back != fields) __builtin_trap();
    return 0;
}
