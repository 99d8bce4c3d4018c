/*
 * Defines the record of received messages, one separate vector per thread.
 */
#include "recording_window.h"

thread_local std::vector<Recorded> t_recorded;
