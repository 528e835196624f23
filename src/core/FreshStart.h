#pragma once

#include <functional>

// Shared objects that are built from this computer's settings and files say
// here how to read them again. The program never calls runAll(); the tests
// do before each test, which then finds every shared object as a program
// starting in that test's home would.
namespace FreshStart {

// Called once by a shared object, when it is built.
void add(std::function<void()> readAgain);
// Reads every registered object again, in the order they were built.
void runAll();

} // namespace FreshStart
