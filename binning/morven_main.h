// The MORVEN procedure main.
#pragma once

int morVen_Main(void* a, void* b);
