#pragma once

// The start-up sequence: every subsystem, then the default map. Result unused.
int Op_testmethod();
// Reads the command-line options in order: -s PORT, -c HOST PORT, -e, -n NAME.
int op_process_var(int argc, char** argv);
// Joins the server at address and port from the console: a client leaves its server in order
// first; a game alone becomes a client; a game that serves stays as it is (reported).
void op_join(const char* address, const char* port);
// Prints "travik version 3".
void op_version();
