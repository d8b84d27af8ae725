/*
 * Passes the arguments to the entry class and returns its result as the exit status.
 */
#include "Heltor/App/HeltorAppEntry.h"

int main(int argc, char** argv) { return heltor::HeltorAppEntry::main(argc, argv); }
