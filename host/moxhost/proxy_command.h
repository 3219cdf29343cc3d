#pragma once
// "moxhost proxy": runs the caching proxy alone, in front of a real web server, until SIGINT
// or SIGTERM, and prints the host's progress words (download total and done, the
// cache-updated flag, requests in progress) on stdout whenever they change.

namespace moxhost {

// argv[0] is "proxy"; the rest are the command's options (see --help). Returns the process
// exit status: 0 after a signal, 2 for a bad command line, 4 when the proxy cannot start.
int runProxyCommand(int argc, char** argv);

}  // namespace moxhost
