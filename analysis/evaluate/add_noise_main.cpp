// corvane_add_noise IN OUT SIGMA SEED: adds seeded Gaussian noise of
// deviation SIGMA to every colour value of the BGRA frames in IN (alpha is
// kept) and writes them to OUT.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: corvane_add_noise IN.bgra OUT.bgra SIGMA SEED\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "corvane_add_noise: cannot read %s\n", argv[1]);
        return 1;
    }
    std::mt19937 random(uint32_t(std::strtoul(argv[4], nullptr, 10)));
    std::normal_distribution<double> normal(0.0, std::strtod(argv[3], nullptr));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 4 != 3) bytes[i] = uint8_t(std::clamp(std::lround(bytes[i] + normal(random)), 0L, 255L));
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}
