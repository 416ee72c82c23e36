// Writes the simulated unit's firmware and DSP loader files into a folder.
#include "sim/sim_images.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorv_make_unit_images FOLDER\n");
        return 2;
    }
    std::string why;
    if (!zorv::sim::WriteUnitImages(argv[1], why)) {
        std::fprintf(stderr, "zorv_make_unit_images: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
