/*
 * Runs the application with the program's plug-in list and returns its exit code.
 */
#include "app/run.hpp"
#include "plugins/plugins.hpp"

int main() { return velmor::app::run(velmor::plugins::program_plugins()); }
