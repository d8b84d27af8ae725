// The application mode's process. `Vexlor` hands that mode over to this executable with the same
// arguments, so the GUI library is loaded here and never by the command line or the MCP server.
#include <cstdio>

int main() {
    std::fputs("The menu-bar application is not available in this build yet.\n", stderr);
    return 1;
}
