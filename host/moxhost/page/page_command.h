#pragma once
// "moxhost page": the game's own page in headless Chromium, loaded through the caching proxy
// as the web view loads it, with the runtime's GL layer over it, driven by a moxhost script.

namespace moxhost::page {

// argv[0] is "page"; the rest are the command's options (see --help). Returns the exit status
// listed in the help text.
int runPageCommand(int argc, char** argv);

}  // namespace moxhost::page
