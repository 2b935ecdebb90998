#include <cstdio>

// The swap itself is not wired up yet: until then the tool explains how it is called.
int main(int, char**) {
    std::fputs("Usage: mavlet --velm <installed folder> --copy <prepared copy>\n"
               "              [--sentinel <file>] [--usagedata <file>] [--parentpid <pid>]\n"
               "              [--nowait] [--wait-forever]\n",
               stdout);
    return 2;
}
