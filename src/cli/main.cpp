// quire-stamp: one copy per list subscriber into the mail server's Submitted
// folder. Every path of the helper run ends with exit status 0: the server
// runs us from a rule and has no use for another status; failures go to the
// log. Only the administrator's commands (check, preview) report a status of
// their own; running out of memory ends any command with 0.
#include <exception>
#include <new>

#include "cli/commands.hpp"
#include "platform/platform.hpp"
#include "run/progress.hpp"

int main(int argc, char** argv) {
  try {
    platform::set_binary_stdio();
    const std::vector<std::string> args = platform::command_line(argc, argv);
    return cli::dispatch(args);
  } catch (const std::bad_alloc&) {
    // The copies already renamed into place are whole; the one being made
    // never got its final name. The line says where the run stopped.
    run::run_progress().log_out_of_memory();
    return 0;
  } catch (...) {
    return 0;
  }
}
