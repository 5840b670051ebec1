#pragma once

// Fills the task factory with the interface task classes (TCP, RFC 1006, AK LAN, files). The
// engine knows none of them: the program's start-up, each benchmark and each test that builds
// flows with interface tasks calls this once. Calling it again changes nothing.
void RegisterInterfaceTaskClasses();
