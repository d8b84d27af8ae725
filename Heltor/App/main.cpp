#include <cstdio>

int main() {
    std::fputs("usage: Vexlor [--cli <command> [options]] [--mcp]\n", stdout);
    return 0;
}
