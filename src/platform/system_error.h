// The text the operating system gives for the last failed call.
#pragma once

#include <string>

// The message of the current errno, or empty when errno is 0.
std::string ZLastSystemErrorText();
