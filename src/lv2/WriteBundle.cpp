// Writes the LV2 bundle's Turtle files at build time:
//   tessaly_lv2_turtle BUNDLE-DIRECTORY BINARY-FILE-NAME UI-BINARY-FILE-NAME

#include "TurtleBundle.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BUNDLE-DIRECTORY BINARY-FILE-NAME UI-BINARY-FILE-NAME\n",
                     argv[0]);
        return 2;
    }
    return TurtleBundle(argv[2], argv[3]).write(argv[1]) ? 0 : 1;
}
