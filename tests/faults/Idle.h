#pragma once
// CPU seconds this process uses while its event loop runs for `ms`
// milliseconds: a spin detector, never a speed goal.
double Cpu_Seconds_In_Event_Loop(int ms);
