// The recording neighbours (post window, task manager) for this test program.
#include "support/controls_fakes.cpp"
