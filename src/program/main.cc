#include "execution/loop.h"

int main(int argc, char** argv) { CommandLoop(argc, argv); }
