#include "app/run.hpp"

int main(int argc, char** argv) { return pellark::run(argc, argv); }
