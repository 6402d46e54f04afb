// Shell completion (bash, zsh) and the man page, made from the command
// line's own tables: the commands and the options that CLI11 holds, so that
// they cannot drift from what the tool takes.
#ifndef MORVANE_TOOLS_COMPLETION_H
#define MORVANE_TOOLS_COMPLETION_H

#include <CLI/CLI.hpp>

#include <string>

namespace tool {

std::string bashCompletion(const CLI::App &app);
std::string zshCompletion(const CLI::App &app);
// roff for man(1); exitCodes is the paragraph on the exit status.
std::string manPage(const CLI::App &app, const std::string &version, const std::string &exitCodes);

} // namespace tool

#endif
