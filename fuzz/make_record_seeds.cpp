// SPDX-License-Identifier: MIT
// Writes a few downloads as the meter sends them (64-byte reports of 12-byte
// records, ended by zero bytes) into the directory given as the argument: the
// starting corpus of fuzz_record_codec.
#include "protocol/record_encoder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;

void appendRecord(Bytes &out, double volts, double amps, float joules, std::uint16_t time) {
    const auto bytes = RecordEncoder::encode(volts, amps, joules, time);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes records(int firstTime, int count, int step, double amps) {
    Bytes out;
    float energy = 0;
    for (int i = 0; i < count; ++i) {
        const double volts = 5.0 + 0.01 * (i % 9);
        energy += float(volts * amps * step);
        appendRecord(out, volts, amps, energy, std::uint16_t(firstTime + i * step));
    }
    return out;
}

// Pads to whole reports and adds one report of zeros: the end of the data.
Bytes download(Bytes data) {
    while (data.size() % 64 != 0)
        data.push_back(0);
    data.insert(data.end(), 64, 0);
    return data;
}

bool write(const std::string &dir, const char *name, const Bytes &bytes) {
    const std::string path = dir + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    Bytes junk5{0x91, 0x92, 0x93, 0x94, 0x95};
    Bytes shifted = junk5;
    const Bytes twenty = records(1, 20, 1, 0.2);
    shifted.insert(shifted.end(), twenty.begin(), twenty.end());

    Bytes padded = records(1, 8, 1, 0.5);
    padded.insert(padded.end(), 24, 0);
    padded.insert(padded.end(), 10, 0x33);

    Bytes withGap = records(100, 6, 4, -0.3);
    withGap.insert(withGap.end(), 14, 0); // a run one short of the end
    const Bytes more = records(200, 6, 4, 1.1);
    withGap.insert(withGap.end(), more.begin(), more.end());

    bool ok = write(dir, "one_second", download(records(1, 25, 1, 0.2))) &&
              write(dir, "four_seconds", download(records(4, 40, 4, 2.5))) &&
              write(dir, "junk_before_records", download(shifted)) &&
              write(dir, "empty_records_and_remainder", padded) && write(dir, "zero_run_of_14", download(withGap)) &&
              write(dir, "short", Bytes{0x0c, 0x13, 0x88, 0x00, 0x13});
    if (!ok) {
        std::perror(dir.c_str());
        return 1;
    }
    return 0;
}
