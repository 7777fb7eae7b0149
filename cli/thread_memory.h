#pragma once
// Worker threads keep little memory of their own. Each band of a stage runs on a fresh thread;
// with the C library's defaults every such thread would hold an 8 MB stack, and a malloc arena
// that reserves 64 MB of address space. An address-space limit counts both, at the cost of the
// spheres a run can store under it. The bands need neither: they take a few kilobytes of stack
// (Windows runs the same code on its default stacks) and allocate next to nothing.

// Call once at start-up, before any thread is started.
void KeepThreadMemorySmall();
