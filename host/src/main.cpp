#include <cstdlib>

#include "app/run.hpp"

int main() { return velmor::app::run(); }
