#pragma once

// The start-up sequence: every subsystem, then the default map. Result unused.
int Op_testmethod();
// Reads the command-line options in order: -s PORT, -c HOST PORT, -e, -n NAME.
int op_process_var(int argc, char** argv);
// Prints "travik version 3".
void op_version();
